// Reads a WAV file into a sound a sound card can play: uncompressed PCM (8, 16, 24 or 32 bits) or
// 32-bit floating point, any number of channels and any rate.
#pragma once

#include "platform/PcmSound.h"

#include <QString>

namespace WavFile {

// Throws KioskError naming the file and what is wrong with it: missing or unreadable, not a WAV
// file, a compressed or otherwise unplayable encoding, or no samples at all.
PcmSound load(const QString& path);

} // namespace WavFile
