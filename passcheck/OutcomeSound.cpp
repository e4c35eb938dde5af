// The outcome's sound: a chime right after the arm is released for a grant, two low tones after
// a refusal's light, nothing for an error the guest cannot act on. The sound plays while the pass
// goes on; a missing or busy sound card is for the journal and the commissioning check, never for
// the guest's error line.
#include "app/MainForm.h"

#include "platform/SoundPlayer.h"

#include <QStringList>

void TfMain::startOutcomeSounds()
{
    QStringList sources;
    for (const OutcomeSound sound : {OutcomeSound::Granted, OutcomeSound::Refused}) {
        const OutcomeSounds::Found found = OutcomeSounds::find(sound, platform.configDir);
        if (!found.problem.isEmpty())
            laneReport.soundFileUnusable(found.problem);
        m_outcomeSounds[size_t(sound)] = found.sound;
        sources += QStringLiteral("%1 (%2)").arg(OutcomeSounds::fileName(sound), found.source);
    }
    laneReport.soundOn(sources);
    m_soundPlayer = platform.newSoundPlayer();
    m_soundPlayer->onPlayed = [this](const QString& failure) { laneReport.soundPlayed(failure); };
}

void TfMain::playOutcomeSound(OutcomeSound sound)
{
    if (m_soundPlayer)
        m_soundPlayer->play(m_outcomeSounds[size_t(sound)]);
}
