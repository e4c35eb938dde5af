// The real machine: the platform facilities the kiosk runs on outside tests.
#pragma once

#include "platform/Platform.h"

Platform makeRealPlatform();

// Config.ini's folder: KELVORA_CONFIG_DIR when set, else the installation's fixed folder.
QString settingsFolder();

// The name the program was started by, as given (a symbolic link keeps its own name here, while
// the executable's path is the link's target).
QString startedAs();
