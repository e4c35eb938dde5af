// A short sound as a sound card takes it: interleaved samples, little-endian, with their format.
#pragma once

#include <QByteArray>

struct PcmSound
{
    enum class Encoding
    {
        Unsigned8,
        Signed16,
        Signed24Packed, // three bytes a sample
        Signed32,
        Float32,
    };

    Encoding encoding = Encoding::Signed16;
    int channels = 1;
    int rate = 0; // frames a second
    QByteArray samples;

    int bytesPerFrame() const;
    qint64 frames() const;
    double seconds() const;
};
