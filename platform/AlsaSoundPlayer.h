// The sound card through ALSA's default device, as a kiosk session without a desktop sound server
// reaches it. The samples go to the card on a thread of the player's own, so neither the gate's
// blocking pauses nor the event loop ever wait for the card, and the card is held only while a
// sound plays.
#pragma once

#include "platform/PcmSound.h"
#include "platform/SoundPlayer.h"

#include <QObject>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class AlsaSoundPlayer : public SoundPlayer
{
public:
    AlsaSoundPlayer();
    ~AlsaSoundPlayer() override;

    void play(const PcmSound& sound) override;

private:
    void run();
    QString playOne(const PcmSound& sound);
    // A newer sound is waiting, or the player is going away.
    bool interrupted();
    void report(const QString& failure);

    QObject m_caller; // lives on the caller's thread, where onPlayed is told
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<PcmSound> m_next;
    bool m_stopping = false;
    std::thread m_thread;
};
