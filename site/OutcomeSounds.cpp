/*
 * Picks the sound for an outcome by trying the site's file first and falling back to the copy
 * compiled in as a Qt resource.
 */
#include "site/OutcomeSounds.h"

#include "platform/CaseInsensitiveFile.h"
#include "platform/KioskError.h"
#include "platform/WavFile.h"

#include <QFileInfo>

// The sounds live in the core library, which the linker would otherwise leave out.
static void loadStoredSounds()
{
    // The macro declares a global function, so this helper has to stay outside the namespace.
    Q_INIT_RESOURCE(sounds);
}

namespace OutcomeSounds {

QString fileName(OutcomeSound sound)
{
    return sound == OutcomeSound::Granted ? QStringLiteral("onay.wav") : QStringLiteral("ret.wav");
}

Found find(OutcomeSound sound, const QString& configDir)
{
    loadStoredSounds();
    Found found;
    const QString sitePath = CaseInsensitiveFile::find(configDir + u'/', fileName(sound));
    if (QFileInfo::exists(sitePath)) {
        try {
            found.sound = WavFile::load(sitePath);
            found.source = sitePath;
            return found;
        } catch (const KioskError& error) {
            // No return here: the reason is kept and control falls through to the built-in sound.
            found.problem = error.message();
        }
    }
    found.sound = WavFile::load(QStringLiteral(":/sounds/") + fileName(sound));
    found.source = QStringLiteral("built in");
    return found;
}

} // namespace OutcomeSounds
