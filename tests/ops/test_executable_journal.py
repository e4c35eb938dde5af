#!/usr/bin/python3
"""The real executable writes every message, Qt's own included, as a journal line on standard
error from its first moment."""
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build").resolve()


class JournalOfTheExecutable(unittest.TestCase):
    def test_qts_own_messages_reach_standard_error_with_their_priority(self):
        # With no platform plugin to be had, Qt warns and gives up before any window exists.
        environment = dict(os.environ, QT_QPA_PLATFORM="kelvora-none")
        with tempfile.TemporaryDirectory() as config:
            environment["KELVORA_CONFIG_DIR"] = config
            result = subprocess.run(
                [str(BUILD / "Kelvora")],
                env=environment,
                capture_output=True,
                text=True,
                timeout=60,
            )
        lines = result.stderr.splitlines()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(
            '<4>qt.qpa.plugin: Could not find the Qt platform plugin "kelvora-none" ' 'in ""', lines
        )
        self.assertTrue(
            any(line.startswith("<2>default: This application failed to start") for line in lines),
            result.stderr,
        )
        self.assertTrue(all(re.match(r"<[2-7]>[\w.]+: ", line) for line in lines), result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
