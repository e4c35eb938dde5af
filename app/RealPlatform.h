// The real machine: the platform facilities the kiosk runs on outside tests.
#pragma once

#include "platform/Platform.h"

Platform makeRealPlatform();

// Config.ini's folder: KELVORA_CONFIG_DIR when set, else the installation's fixed folder.
QString settingsFolder();
