#!/usr/bin/python3
"""The sounds the program stores are the ones tools/make_sounds.py makes: a change to the script
that was not followed by a new run shows here."""
import subprocess
import tempfile
import unittest
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]


class MadeSounds(unittest.TestCase):
    def test_the_stored_sounds_are_the_scripts(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(
                ["/usr/bin/python3", str(TOP / "tools/make_sounds.py"), folder],
                check=True,
                timeout=120,
            )
            for name in ("onay.wav", "ret.wav"):
                with self.subTest(name=name):
                    made = (Path(folder) / name).read_bytes()
                    stored = (TOP / "resources/sounds" / name).read_bytes()
                    self.assertEqual(made, stored)


if __name__ == "__main__":
    unittest.main()
