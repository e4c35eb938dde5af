#!/usr/bin/python3
"""Makes the two sounds the kiosk plays into resources/sounds/: a short rising chime when the arm
is released for a grant (onay.wav) and a low double tone for a refusal (ret.wav).

Run with Debian's Python (only its standard library):
    /usr/bin/python3 tools/make_sounds.py [folder]
The folder is resources/sounds/ unless named.
Nothing is random, so running it again gives the same files.
"""

import math
import struct
import sys
import wave
from pathlib import Path

SOUNDS = Path(__file__).resolve().parent.parent / "resources" / "sounds"
RATE = 22050
# Well below full scale, so a cheap speaker turned up high does not rattle.
LOUDNESS = 0.5

# A rising chime: two notes a fifth apart (A5, then E6), each struck and fading like a bell.
CHIME = [(880.0, 0.12), (1318.5, 0.18)]
# A low double tone: the same note twice with a gap, steady while it sounds.
REFUSAL_NOTE = 330.0
REFUSAL_BEEP = 0.15
REFUSAL_GAP = 0.10


def frames(seconds):
    return round(seconds * RATE)


def ramp(index, count, edge):
    """Soft start and end over `edge` frames, so no note clicks."""
    return min(1.0, index / edge, (count - 1 - index) / edge)


def struck(frequency, seconds):
    count = frames(seconds)
    edge = frames(0.004)
    return [
        math.sin(2 * math.pi * frequency * i / RATE)
        * math.exp(-4.0 * i / count)
        * ramp(i, count, edge)
        for i in range(count)
    ]


def steady(frequency, seconds):
    count = frames(seconds)
    edge = frames(0.008)
    return [
        math.sin(2 * math.pi * frequency * i / RATE) * ramp(i, count, edge) for i in range(count)
    ]


def silence(seconds):
    return [0.0] * frames(seconds)


def chime():
    samples = []
    for frequency, seconds in CHIME:
        samples += struck(frequency, seconds)
    return samples


def refusal():
    beep = steady(REFUSAL_NOTE, REFUSAL_BEEP)
    return beep + silence(REFUSAL_GAP) + beep


def save(samples, path):
    """16-bit mono PCM, the plainest WAV file every sound card's driver takes."""
    data = b"".join(struct.pack("<h", round(s * LOUDNESS * 32767)) for s in samples)
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(data)


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else SOUNDS
    folder.mkdir(parents=True, exist_ok=True)
    save(chime(), folder / "onay.wav")
    save(refusal(), folder / "ret.wav")


if __name__ == "__main__":
    main()
