/*
 * Turns the sound setting into a single check line. A setting that is off passes at once;
 * otherwise each outcome's sound is looked up and then put to the sound device, and the line
 * passes only when both get through.
 */
#include "ops/SoundCheck.h"

#include "platform/SoundPlayer.h"
#include "site/OutcomeSounds.h"
#include "site/SettingsTable.h"

#include <QStringList>

namespace {

QString described(OutcomeSound sound, const OutcomeSounds::Found& found)
{
    // One arg call fills all three places, so a "%1" inside a path is not taken for a placeholder.
    // A length of 0.5 reads "0.50 s".
    return QStringLiteral("%1 (%2 s, %3)")
        .arg(OutcomeSounds::fileName(sound), QString::number(found.sound.seconds(), 'f', 2),
             found.source);
}

} // namespace

CheckLine soundCheck(const QString& configDir, const QString& soundSetting)
{
    const QString subject = QStringLiteral("sound");
    // Text that is no number gives no flag and counts as off here; SettingChecks::sound reports
    // such text.
    if (!Settings::flag(soundSetting).value_or(false))
        return passed(subject, QStringLiteral("off, nothing is played"));

    QStringList sounds;
    // The first problem returns, so a fault in the refusal's sound shows only after the grant's
    // passes.
    for (const OutcomeSound sound : {OutcomeSound::Granted, OutcomeSound::Refused}) {
        const OutcomeSounds::Found found = OutcomeSounds::find(sound, configDir);
        if (!found.problem.isEmpty())
            return failed(subject,
                          found.problem + QStringLiteral("; the kiosk would play its built-in "
                                                         "sound instead"));
        const QString problem = soundDeviceProblem(found.sound);
        if (!problem.isEmpty())
            return failed(subject, problem + QStringLiteral("; is there a sound card (`aplay -l` "
                                                            "lists them), and is the kiosk's user "
                                                            "in the group audio?"));
        sounds += described(sound, found);
    }
    return passed(subject, QStringLiteral("ALSA's default device takes both sounds: ") +
                               sounds.join(QStringLiteral(", ")));
}
