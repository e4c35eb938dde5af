// The two sounds of an outcome: a rising chime when the arm is released for a grant, two low
// tones for a refusal. Each is the program's own unless the site put a file of the same name into
// the settings folder. The kiosk and the commissioning check find them by this one rule.
#pragma once

#include "platform/PcmSound.h"

#include <QString>

enum class OutcomeSound
{
    Granted = 0,
    Refused = 1,
};

namespace OutcomeSounds {

// "onay.wav" and "ret.wav"
QString fileName(OutcomeSound sound);

struct Found
{
    PcmSound sound;
    QString source;  // the site's file, or "built in"
    QString problem; // why the site's file cannot be played; the built-in sound is then used
};

// The site's file in the settings folder (its name's letter case does not count), else the
// program's own.
Found find(OutcomeSound sound, const QString& configDir);

} // namespace OutcomeSounds
