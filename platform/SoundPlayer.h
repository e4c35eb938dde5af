// Plays a short sound on the machine's sound card without making the caller wait for it.
#pragma once

#include <QString>
#include <functional>

struct PcmSound;

class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;

    // Starts the sound and returns at once; a sound still playing stops for the new one.
    virtual void play(const PcmSound& sound) = 0;

    // Told on the caller's thread once each sound has gone to the card (failure empty) or could
    // not (failure says why: no card, the card busy, no permission).
    std::function<void(const QString& failure)> onPlayed;
};

// Opens the machine's sound device for a sound of this format and closes it again without playing
// anything: empty when it would take the sound, else why not. The commissioning check asks it.
QString soundDeviceProblem(const PcmSound& format);
