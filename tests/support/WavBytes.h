// WAV files written byte by byte for tests, so each test states the format it means.
#pragma once

#include <QByteArray>
#include <QtEndian>

struct WavFormat
{
    quint16 tag = 1; // 1 PCM, 3 floating point, 0xFFFE extensible
    quint16 channels = 1;
    quint32 rate = 22050;
    quint16 bits = 16;
    quint16 extensibleTag = 1; // the sub-format's tag when tag is 0xFFFE
};

inline QByteArray littleEndian16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

inline QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

inline QByteArray chunk(const char* id, const QByteArray& body)
{
    QByteArray bytes = QByteArray(id, 4) + littleEndian32(quint32(body.size())) + body;
    if (body.size() % 2)
        bytes += '\0';
    return bytes;
}

inline QByteArray formatChunk(const WavFormat& format)
{
    const quint16 blockAlign = quint16(format.channels * format.bits / 8);
    QByteArray body = littleEndian16(format.tag) + littleEndian16(format.channels) +
                      littleEndian32(format.rate) + littleEndian32(format.rate * blockAlign) +
                      littleEndian16(blockAlign) + littleEndian16(format.bits);
    if (format.tag == 0xFFFE)
        body += littleEndian16(22) + littleEndian16(format.bits) + littleEndian32(0) +
                littleEndian16(format.extensibleTag) + QByteArray(14, '\x01');
    return chunk("fmt ", body);
}

// RIFF, WAVE and the chunks as given.
inline QByteArray riff(const QByteArray& chunks)
{
    return QByteArray("RIFF") + littleEndian32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

inline QByteArray wav(const WavFormat& format, const QByteArray& samples)
{
    return riff(formatChunk(format) + chunk("data", samples));
}
