// The sound player through the real ALSA library: ALSA's default device is a file plugin here, so
// what reached the "card" is read back; a card that is not there is a failure told once the
// player tried, on the caller's thread.
#include "platform/AlsaSoundPlayer.h"
#include "platform/WavFile.h"
#include "tests/support/WavBytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Plays sounds through the real ALSA library and checks what arrived at the device. Each test
// writes an ALSA configuration and names it in ALSA_CONFIG_PATH before playing: either a file
// plugin over a null device or a hardware card that is absent. The player reports through
// onPlayed, so a test runs the event loop until the report comes and then reads the recordings
// back from the played folder.
class AlsaSoundPlayerTest : public ::testing::Test
{
protected:
    // ALSA reads its configuration again when the named file changes.
    void useDevice(const QByteArray& configuration)
    {
        // The counter gives each call its own file name, asound-1.conf then asound-2.conf, so a
        // test that switches device halfway does not get the earlier configuration from ALSA's
        // cache.
        const QString path = m_folder.path() + QStringLiteral("/asound-%1.conf").arg(++m_configs);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(configuration);
        file.close();
        qputenv("ALSA_CONFIG_PATH", path.toLocal8Bit());
    }

    void useFileDevice()
    {
        // The plugin creates its file but not the folder around it.
        QDir().mkpath(played());
        // With "truncate false" the plugin leaves an existing recording alone and writes the next
        // one under a numbered name, so one file stands for one opening of the device.
        useDevice("pcm.!default { type file slave.pcm { type null } file \"" +
                  played().toLocal8Bit() + "/played.wav\" format \"wav\" truncate false }\n");
    }

    void useMissingCard() { useDevice("pcm.!default { type hw card 31 }\n"); }

    QString played() const { return m_folder.path() + QStringLiteral("/played"); }

    QStringList recordings() const { return QDir(played()).entryList(QDir::Files, QDir::Name); }

    static PcmSound sound(int frames, char fill, int rate = 16000)
    {
        PcmSound s;
        s.encoding = PcmSound::Encoding::Signed16;
        s.channels = 1;
        s.rate = rate;
        // Two bytes a frame fit one 16-bit channel; a test that raises the channel count
        // afterwards spreads the same bytes over fewer frames.
        s.samples = QByteArray(frames * 2, fill);
        return s;
    }

    // How each sound went, as the player tells it on this thread.
    std::optional<QString> nextReport(AlsaSoundPlayer& player)
    {
        std::optional<QString> told;
        player.onPlayed = [&told](const QString& failure) { told = failure; };
        // An empty string in the optional means the sound was played, a text is the failure, and
        // an empty optional means no report came within 10 seconds.
        return QTest::qWaitFor([&told] { return told.has_value(); }, 10000) ? told : std::nullopt;
    }

    // The variable would otherwise outlive the temporary folder it points into and reach later
    // tests of this process.
    ~AlsaSoundPlayerTest() override { qunsetenv("ALSA_CONFIG_PATH"); }

private:
    QTemporaryDir m_folder;
    int m_configs = 0;
};

TEST_F(AlsaSoundPlayerTest, TheSamplesReachTheDeviceAsTheyAreAndTheCallerIsToldOnItsThread)
{
    useFileDevice();
    AlsaSoundPlayer player;
    QThread* toldOn = nullptr;
    std::optional<QString> told;
    player.onPlayed = [&](const QString& failure) {
        told = failure;
        toldOn = QThread::currentThread();
    };

    player.play(sound(1600, '\x11'));
    ASSERT_TRUE(QTest::qWaitFor([&told] { return told.has_value(); }, 10000));

    EXPECT_EQ(*told, QString());
    EXPECT_EQ(toldOn, QCoreApplication::instance()->thread());
    ASSERT_EQ(recordings(), QStringList{QStringLiteral("played.wav")});
    QFile recording(played() + QStringLiteral("/played.wav"));
    ASSERT_TRUE(recording.open(QIODevice::ReadOnly));
    const QByteArray bytes = recording.readAll();
    // The plugin's header: 16-bit mono at 16000 Hz, and the 3200 bytes played.
    EXPECT_EQ(bytes.mid(22, 2), littleEndian16(1));
    EXPECT_EQ(bytes.mid(24, 4), littleEndian32(16000));
    EXPECT_EQ(bytes.mid(34, 2), littleEndian16(16));
    // The samples start after the 44-byte WAV header: 1600 mono frames of 2 bytes are 3200 bytes.
    EXPECT_EQ(bytes.mid(44), QByteArray(3200, '\x11'));
}

TEST_F(AlsaSoundPlayerTest, EachSoundOpensTheDeviceAfreshInItsOwnFormat)
{
    useFileDevice();
    AlsaSoundPlayer player;
    player.play(sound(800, '\x01', 22050));
    ASSERT_EQ(nextReport(player), QString());
    // 400 mono frames are 800 bytes, which as stereo make 200 frames.
    PcmSound stereo = sound(400, '\x02', 44100);
    stereo.channels = 2;
    player.play(stereo);
    ASSERT_EQ(nextReport(player), QString());

    EXPECT_EQ(recordings(),
              QStringList({QStringLiteral("played.wav"), QStringLiteral("played.wav.0001")}));
    const PcmSound second = WavFile::load(played() + QStringLiteral("/played.wav.0001"));
    EXPECT_EQ(second.channels, 2);
    EXPECT_EQ(second.rate, 44100);
    EXPECT_EQ(second.samples, QByteArray(800, '\x02'));
}

TEST_F(AlsaSoundPlayerTest, AMissingCardIsToldAndThePlayerGoesOn)
{
    useMissingCard();
    AlsaSoundPlayer player;
    player.play(sound(1600, '\x11'));
    const std::optional<QString> told = nextReport(player);
    ASSERT_TRUE(told.has_value());
    EXPECT_TRUE(told->startsWith(QStringLiteral("cannot open ALSA's default device: ")))
        << told->toStdString();

    useFileDevice();
    // The same player object must work after the failure, and the single recording shows that the
    // failed sound was not played late.
    player.play(sound(160, '\x05'));
    EXPECT_EQ(nextReport(player), QString());
    EXPECT_EQ(recordings(), QStringList{QStringLiteral("played.wav")});
}

TEST_F(AlsaSoundPlayerTest, TheDeviceIsAskedWithoutPlayingAnything)
{
    useFileDevice();
    EXPECT_EQ(soundDeviceProblem(sound(1, '\0')), QString());
    PcmSound sixChannels = sound(6, '\0');
    // Six 2-byte samples make exactly one frame of six channels.
    sixChannels.channels = 6;
    EXPECT_EQ(soundDeviceProblem(sixChannels), QString());

    useMissingCard();
    EXPECT_TRUE(soundDeviceProblem(sound(1, '\0'))
                    .startsWith(QStringLiteral("cannot open ALSA's default device: ")));
}

} // namespace
