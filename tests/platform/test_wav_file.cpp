// WAV files as a site may bring them: the encodings a sound card takes are read with their
// format, anything else is refused with the file's name and what is wrong with it.
#include "platform/KioskError.h"
#include "platform/WavFile.h"
#include "tests/support/WavBytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Builds small WAV images in memory with the helpers of WavBytes.h, writes each one to a temporary
// folder and passes its path to WavFile::load. What loads is compared with the expected PcmSound
// field by field; what is refused has to throw a KioskError whose text is the path, a colon and
// the expected problem. Two tables drive most of this, one row per file. Every file gets the same
// name, so a row is written, loaded and checked before the next one replaces it.
QString written(const QTemporaryDir& folder, const QByteArray& bytes)
{
    const QString path = folder.path() + QStringLiteral("/ses.wav");
    // The file is closed when this object goes out of scope, so the bytes are on disk before the
    // caller loads the path.
    QFile file(path);
    // The rows share one name, so the old content has to go: the tail of a longer file would
    // otherwise follow a shorter one.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

struct PlayableCase
{
    const char* name;
    QByteArray bytes;
    PcmSound::Encoding encoding;
    int channels;
    int rate;
    // Whole frames only: 60 bytes of 24-bit stereo are 60 / (2 * 3) = 10.
    qint64 frames;
};

WavFormat format(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    WavFormat f;
    f.tag = tag;
    f.channels = channels;
    f.rate = rate;
    f.bits = bits;
    return f;
}

TEST(WavFileTest, PlayableEncodingsAreReadWithTheirFormat)
{
    // Tag 0xFFFE marks the extensible format, where the real encoding stands in the extension; the
    // 1 set there means PCM, so 24 bits are expected as Signed24Packed.
    WavFormat extensible = format(0xFFFE, 2, 48000, 24);
    extensible.extensibleTag = 1;
    // The length is given because the literal contains NUL bytes. It counts 16 written bytes and
    // the closing NUL, 17 in all, which makes the chunk odd and forces the padding byte.
    const QByteArray list = chunk("LIST", QByteArray("INFOISFT\x05\0\0\0sox!", 17));
    const PlayableCase cases[] = {
        {"16-bit mono", wav(format(1, 1, 22050, 16), QByteArray(200, '\x10')),
         PcmSound::Encoding::Signed16, 1, 22050, 100},
        {"8-bit stereo", wav(format(1, 2, 8000, 8), QByteArray(10, '\x80')),
         PcmSound::Encoding::Unsigned8, 2, 8000, 5},
        {"24-bit extensible stereo", wav(extensible, QByteArray(60, '\x01')),
         PcmSound::Encoding::Signed24Packed, 2, 48000, 10},
        {"32-bit integers", wav(format(1, 1, 44100, 32), QByteArray(40, '\x01')),
         PcmSound::Encoding::Signed32, 1, 44100, 10},
        {"32-bit floating point", wav(format(3, 1, 44100, 32), QByteArray(40, '\x01')),
         PcmSound::Encoding::Float32, 1, 44100, 10},
        // A chunk of odd length before the samples is padded to an even offset.
        {"a list chunk first",
         riff(formatChunk(format(1, 1, 22050, 16)) + list + chunk("data", QByteArray(8, '\x02'))),
         PcmSound::Encoding::Signed16, 1, 22050, 4},
        // Written while it was recorded: the data chunk's size runs past the end.
        {"a data size past the end",
         riff(formatChunk(format(1, 1, 22050, 16)) + QByteArray("data") +
              littleEndian32(0xFFFFFFF0u) + QByteArray(6, '\x03')),
         PcmSound::Encoding::Signed16, 1, 22050, 3},
        // Half a frame at the end is left out.
        {"half a frame", wav(format(1, 2, 22050, 16), QByteArray(10, '\x04')),
         PcmSound::Encoding::Signed16, 2, 22050, 2},
    };
    QTemporaryDir folder;
    for (const PlayableCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PcmSound sound = WavFile::load(written(folder, c.bytes));
        EXPECT_EQ(sound.encoding, c.encoding);
        EXPECT_EQ(sound.channels, c.channels);
        EXPECT_EQ(sound.rate, c.rate);
        EXPECT_EQ(sound.frames(), c.frames);
        // The samples hold no leftover bytes: the half-frame row has 10 bytes at 4 per frame, so 2
        // frames and 8 bytes remain.
        EXPECT_EQ(sound.samples.size(), c.frames * sound.bytesPerFrame());
    }
}

TEST(WavFileTest, TheSamplesAreTakenAsTheyAre)
{
    QTemporaryDir folder;
    // Three 16-bit samples, the last of them negative (FE FF is -2 in little-endian order), so
    // swapped bytes or a changed sign would show.
    const QByteArray samples("\x01\x02\x03\x04\xFE\xFF", 6);
    const PcmSound sound = WavFile::load(written(folder, wav(format(1, 1, 16000, 16), samples)));
    EXPECT_EQ(sound.samples, samples);
    EXPECT_DOUBLE_EQ(sound.seconds(), 3.0 / 16000);
}

struct RefusedCase
{
    const char* name;
    std::optional<QByteArray> bytes; // none: no file at all
    // The whole text after the path and the colon; it is compared for equality, so a changed word
    // or comma in the message fails the row.
    const char* problem;
};

TEST(WavFileTest, AFileThatCannotBePlayedIsRefusedWithWhatIsWrong)
{
    const RefusedCase cases[] = {
        {"no file", std::nullopt, "No such file or directory"},
        {"an MP3 file", QByteArray("ID3\x04\0\0\0\0\0\0 and then frames"), "not a WAV file"},
        {"too short", QByteArray("RIFF"), "not a WAV file"},
        {"compressed (ADPCM)", wav(format(2, 1, 22050, 4), QByteArray(8, '\0')),
         "its samples are encoded as format 2 with 4 bits; only PCM (8, 16, 24 or 32 bits) or "
         "32-bit floating point can be played"},
        {"12-bit PCM", wav(format(1, 1, 22050, 12), QByteArray(8, '\0')),
         "its samples are encoded as format 1 with 12 bits; only PCM (8, 16, 24 or 32 bits) or "
         "32-bit floating point can be played"},
        {"64-bit floating point", wav(format(3, 1, 22050, 64), QByteArray(16, '\0')),
         "its samples are encoded as format 3 with 64 bits; only PCM (8, 16, 24 or 32 bits) or "
         "32-bit floating point can be played"},
        {"no data chunk", riff(formatChunk(format(1, 1, 22050, 16))),
         "a WAV file without its format or its samples"},
        {"no format chunk", riff(chunk("data", QByteArray(8, '\0'))),
         "a WAV file without its format or its samples"},
        {"a format chunk cut short", riff(chunk("fmt ", QByteArray(10, '\x01'))),
         "its format chunk is too short"},
        {"no channels", wav(format(1, 0, 22050, 16), QByteArray(8, '\0')),
         "0 channels at 22050 Hz cannot be played"},
        {"a rate of 10 Hz", wav(format(1, 1, 10, 16), QByteArray(8, '\0')),
         "1 channels at 10 Hz cannot be played"},
        {"no samples", wav(format(1, 1, 22050, 16), QByteArray()), "it holds no samples"},
    };
    QTemporaryDir folder;
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.path() + QStringLiteral("/ses.wav");
        // Keeps the row without a file true wherever it stands in the table, since the previous
        // row's file would still be there. Removing a path that does not exist does no harm.
        QFile::remove(path);
        if (c.bytes)
            written(folder, *c.bytes);
        try {
            WavFile::load(path);
            // Reached only when load returns without throwing; the failure is recorded and the
            // loop goes on to the next row.
            ADD_FAILURE() << "read";
        } catch (const KioskError& error) {
            EXPECT_EQ(error.message(), path + QStringLiteral(": ") + QString::fromUtf8(c.problem));
        }
    }
}

} // namespace
