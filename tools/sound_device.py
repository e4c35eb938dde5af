"""Sound cards for tests, as ALSA configurations that the kiosk reads through ALSA_CONFIG_PATH.

FileSoundCard makes ALSA's default device a `file` plugin: every time the kiosk opens the device
for a sound, what it plays goes into a WAV file of its own (played.wav, then played.wav.0001, …),
so a test reads back each sound and sox tells them apart by frequency and length. MissingSoundCard
names a card that is not there, as on a PC without one."""
import re
import subprocess
from pathlib import Path


class FileSoundCard:
    def __init__(self, folder):
        self.folder = Path(folder)
        self.played = self.folder / "played"
        self.played.mkdir(parents=True, exist_ok=True)
        self.config = self.folder / "asound.conf"
        # Without truncation the plugin never overwrites a file: each opening gets a new name.
        self.config.write_text(
            "pcm.!default {\n"
            "    type file\n"
            "    slave.pcm { type null }\n"
            f'    file "{self.played}/played.wav"\n'
            '    format "wav"\n'
            "    truncate false\n"
            "}\n"
        )

    def environment(self):
        return {"ALSA_CONFIG_PATH": str(self.config)}

    def recordings(self):
        """Every file the device wrote, in the order the sounds were opened."""

        def order(path):
            suffix = path.name[len("played.wav") :]
            return int(suffix[1:]) if suffix else 0

        return sorted(self.played.iterdir(), key=order)

    def complete_recordings(self):
        """The recordings whose device was closed: the plugin writes a WAV header's lengths at
        the close."""
        return [path for path in self.recordings() if closed(path)]


class MissingSoundCard:
    def __init__(self, folder):
        Path(folder).mkdir(parents=True, exist_ok=True)
        self.config = Path(folder) / "asound.conf"
        self.config.write_text("pcm.!default { type hw card 31 }\n")

    def environment(self):
        return {"ALSA_CONFIG_PATH": str(self.config)}


def closed(path):
    data = path.read_bytes()
    return len(data) > 44 and int.from_bytes(data[4:8], "little") + 8 == len(data)


def measure(path):
    """sox's length in seconds and rough frequency in Hz of a recording (its first channel: sox
    reads the channels of a stereo sound interleaved as one for the frequency)."""
    result = subprocess.run(
        ["sox", str(path), "-n", "remix", "1", "stat"],
        capture_output=True,
        text=True,
        check=True,
        timeout=30,
    )
    length = float(re.search(r"Length \(seconds\):\s+([\d.]+)", result.stderr).group(1))
    frequency = int(re.search(r"Rough\s+frequency:\s+(\d+)", result.stderr).group(1))
    return length, frequency


def samples(path):
    """The samples of a WAV file, its data chunk's bytes."""
    data = path.read_bytes()
    at = 12
    while at + 8 <= len(data):
        size = int.from_bytes(data[at + 4 : at + 8], "little")
        if data[at : at + 4] == b"data":
            return data[at + 8 : at + 8 + size]
        at += 8 + size + size % 2
    raise ValueError(f"{path} holds no data chunk")
