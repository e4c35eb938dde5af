/*
 * Turns the bytes of a RIFF/WAVE file into a playable sound. load() reads the whole file into
 * memory, walks its chunks for the format and the samples, then checks that the encoding, channel
 * count and rate are ones it accepts. Refusals go through fail(), which throws a KioskError that
 * starts with the path, so a sound that is returned has samples in it.
 */
#include "platform/WavFile.h"

#include "platform/KioskError.h"

#include <QFile>
#include <QtEndian>
#include <optional>

namespace {

const quint16 PcmTag = 1;
const quint16 FloatTag = 3;
const quint16 ExtensibleTag = 0xFFFE; // the real tag is the first two bytes of its sub-format

struct Format
{
    quint16 tag = 0;
    int channels = 0;
    int rate = 0;
    int bits = 0;
};

// No bounds check here or in doubleWord(): the caller makes sure the bytes are there.
quint16 word(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 doubleWord(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

[[noreturn]] void fail(const QString& path, const QString& what)
{
    throw KioskError(QStringLiteral("%1: %2").arg(path, what));
}

Format readFormat(const QByteArray& chunk, const QString& path)
{
    if (chunk.size() < 16)
        fail(path, QStringLiteral("its format chunk is too short"));
    Format format;
    format.tag = word(chunk, 0);
    format.channels = word(chunk, 2);
    format.rate = int(doubleWord(chunk, 4));
    format.bits = word(chunk, 14);
    // The sub-format's tag takes 24 + 2 = 26 bytes; in a shorter chunk 0xFFFE stays, and
    // encodingOf() refuses it.
    if (format.tag == ExtensibleTag && chunk.size() >= 26)
        format.tag = word(chunk, 24);
    return format;
}

std::optional<PcmSound::Encoding> encodingOf(const Format& format)
{
    if (format.tag == FloatTag && format.bits == 32)
        return PcmSound::Encoding::Float32;
    if (format.tag != PcmTag)
        return std::nullopt;
    switch (format.bits) {
    case 8:
        return PcmSound::Encoding::Unsigned8;
    case 16:
        return PcmSound::Encoding::Signed16;
    case 24:
        return PcmSound::Encoding::Signed24Packed;
    case 32:
        return PcmSound::Encoding::Signed32;
    default:
        return std::nullopt;
    }
}

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path, file.errorString());
    return file.readAll();
}

} // namespace

namespace WavFile {

PcmSound load(const QString& path)
{
    const QByteArray bytes = readWhole(path);
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        fail(path, QStringLiteral("not a WAV file"));

    std::optional<Format> format;
    std::optional<QByteArray> data;
    // A chunk header is four bytes of id and four of size, so fewer than 8 bytes left end the
    // walk. When an id comes twice, the later chunk counts.
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = doubleWord(bytes, at + 4);
        // A file written while it was recorded may give a size past its end: what is there counts.
        const QByteArray chunk = bytes.mid(at + 8, size);
        if (id == "fmt ")
            format = readFormat(chunk, path);
        else if (id == "data")
            data = chunk;
        // The size does not count the pad byte: a chunk of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size % 2); // chunks start on even offsets
    }
    if (!format || !data)
        fail(path, QStringLiteral("a WAV file without its format or its samples"));

    const std::optional<PcmSound::Encoding> encoding = encodingOf(*format);
    if (!encoding)
        fail(path, QStringLiteral("its samples are encoded as format %1 with %2 bits; only PCM "
                                  "(8, 16, 24 or 32 bits) or 32-bit floating point can be played")
                       .arg(format->tag)
                       .arg(format->bits));
    // A rate too large for int turns negative in readFormat() and is refused here as well.
    if (format->channels < 1 || format->channels > 8 || format->rate < 1000 ||
        format->rate > 384000)
        fail(path, QStringLiteral("%1 channels at %2 Hz cannot be played")
                       .arg(format->channels)
                       .arg(format->rate));

    PcmSound sound;
    sound.encoding = *encoding;
    sound.channels = format->channels;
    sound.rate = format->rate;
    sound.samples = *data;
    // Cuts off an incomplete last frame: 16-bit stereo has 4 bytes a frame, so 10 bytes become 8.
    // The encoding and channels have to be set before this.
    sound.samples.truncate(sound.frames() * sound.bytesPerFrame());
    if (sound.samples.isEmpty())
        fail(path, QStringLiteral("it holds no samples"));
    return sound;
}

} // namespace WavFile
