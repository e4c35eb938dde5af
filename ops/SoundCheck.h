// The commissioning check's look at the outcome's sounds: when the site turned them on, both
// files can be played and the sound card takes them, as the kiosk's user. Nothing is played.
#pragma once

#include "ops/CheckLine.h"

// soundSetting: [Ses] Acik as the file holds it.
CheckLine soundCheck(const QString& configDir, const QString& soundSetting);
