/*
 * Works out how long a sound lasts, from bytes to frames to seconds.
 */
#include "platform/PcmSound.h"

int PcmSound::bytesPerFrame() const
{
    switch (encoding) {
    case Encoding::Unsigned8:
        return channels;
    case Encoding::Signed16:
        return 2 * channels;
    case Encoding::Signed24Packed:
        return 3 * channels;
    case Encoding::Signed32:
    case Encoding::Float32:
        return 4 * channels;
    }
    return channels;
}

qint64 PcmSound::frames() const
{
    const int frameBytes = bytesPerFrame();
    // A trailing partial frame is not counted: 10 bytes of 16-bit stereo, at 4 a frame, make 2
    // frames.
    return frameBytes > 0 ? samples.size() / frameBytes : 0;
}

double PcmSound::seconds() const
{
    return rate > 0 ? double(frames()) / rate : 0.0;
}
