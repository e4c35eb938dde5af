#include "platform/AlsaSoundPlayer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// How much of the sound the card holds ahead; a newer sound waits at most this long for the
// end of the one before.
const unsigned int BufferMicroseconds = 100000;
// The samples go to the card in pieces this long, so a newer sound is taken up within one.
const int PiecesPerSecond = 50;

// ALSA's library prints its own words for a failure to standard error, past the journal's line
// format; they are kept instead and told with the failure.
thread_local std::string lastAlsaWords;

void keepAlsaWords(const char*, int, const char*, int, const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    lastAlsaWords = text;
}

void keepAlsaWordsFromNowOn()
{
    static const int installed = snd_lib_error_set_handler(keepAlsaWords);
    (void)installed;
}

snd_pcm_format_t alsaFormat(PcmSound::Encoding encoding)
{
    switch (encoding) {
    case PcmSound::Encoding::Unsigned8:
        return SND_PCM_FORMAT_U8;
    case PcmSound::Encoding::Signed16:
        return SND_PCM_FORMAT_S16_LE;
    case PcmSound::Encoding::Signed24Packed:
        return SND_PCM_FORMAT_S24_3LE;
    case PcmSound::Encoding::Signed32:
        return SND_PCM_FORMAT_S32_LE;
    case PcmSound::Encoding::Float32:
        return SND_PCM_FORMAT_FLOAT_LE;
    }
    return SND_PCM_FORMAT_S16_LE;
}

QString failure(const QString& what, long error)
{
    QString text =
        QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(snd_strerror(int(error))));
    if (!lastAlsaWords.empty())
        text += QStringLiteral(" (ALSA: %1)").arg(QString::fromLocal8Bit(lastAlsaWords.c_str()));
    return text;
}

using Pcm = std::unique_ptr<snd_pcm_t, int (*)(snd_pcm_t*)>;

struct Opened
{
    Pcm pcm{nullptr, snd_pcm_close};
    QString failure; // why pcm is null
};

Opened openFor(const PcmSound& sound)
{
    keepAlsaWordsFromNowOn();
    lastAlsaWords.clear();
    Opened opened;
    snd_pcm_t* handle = nullptr;
    // A card that another program holds is a failure to report, never a wait.
    int error = snd_pcm_open(&handle, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error < 0) {
        opened.failure = failure(QStringLiteral("cannot open ALSA's default device"), error);
        return opened;
    }
    Pcm pcm(handle, snd_pcm_close);
    error =
        snd_pcm_set_params(handle, alsaFormat(sound.encoding), SND_PCM_ACCESS_RW_INTERLEAVED,
                           unsigned(sound.channels), unsigned(sound.rate), 1, BufferMicroseconds);
    if (error < 0) {
        opened.failure = failure(QStringLiteral("ALSA's default device does not take %1 "
                                                "channel(s) at %2 Hz")
                                     .arg(sound.channels)
                                     .arg(sound.rate),
                                 error);
        return opened;
    }
    opened.pcm = std::move(pcm);
    return opened;
}

} // namespace

AlsaSoundPlayer::AlsaSoundPlayer() : m_thread([this] { run(); }) {}

AlsaSoundPlayer::~AlsaSoundPlayer()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void AlsaSoundPlayer::play(const PcmSound& sound)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_next = sound;
    }
    m_wake.notify_one();
}

QString soundDeviceProblem(const PcmSound& format)
{
    return openFor(format).failure;
}

void AlsaSoundPlayer::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_next; });
        if (m_stopping)
            return;
        const PcmSound sound = *m_next;
        m_next.reset();
        lock.unlock();
        report(playOne(sound));
        lock.lock();
    }
}

QString AlsaSoundPlayer::playOne(const PcmSound& sound)
{
    const Opened opened = openFor(sound);
    if (!opened.pcm)
        return opened.failure;
    snd_pcm_t* pcm = opened.pcm.get();
    // The writes below wait for the card: that is this thread's whole work.
    snd_pcm_nonblock(pcm, 0);
    const char* next = sound.samples.constData();
    auto left = snd_pcm_uframes_t(sound.frames());
    const auto piece = snd_pcm_uframes_t(std::max(1, sound.rate / PiecesPerSecond));
    while (left > 0) {
        if (interrupted()) {
            snd_pcm_drop(pcm);
            return {};
        }
        snd_pcm_sframes_t written = snd_pcm_writei(pcm, next, std::min(left, piece));
        if (written < 0)
            written = snd_pcm_recover(pcm, int(written), 1); // an underrun or a suspend
        if (written < 0)
            return failure(QStringLiteral("the sound card stopped taking the sound"), written);
        next += written * sound.bytesPerFrame();
        left -= snd_pcm_uframes_t(written);
    }
    snd_pcm_drain(pcm);
    return {};
}

bool AlsaSoundPlayer::interrupted()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopping || m_next;
}

void AlsaSoundPlayer::report(const QString& failure)
{
    QMetaObject::invokeMethod(
        &m_caller,
        [this, failure] {
            if (onPlayed)
                onPlayed(failure);
        },
        Qt::QueuedConnection);
}
