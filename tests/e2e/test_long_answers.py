#!/usr/bin/python3
"""Answers from the database as a site may send them, through the real executable under Xvfb:
a refusal message of 1,000 characters reads whole on the error line (as far as it fits) and in
the journal, one of a megabyte neither stalls the window nor the journal (whose line is cut), and a refusal without
a light code lights red. Screenshots go to <build>/test-artefacts/."""
import json
import os
import sys
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build").resolve()
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))

from kelvora_site import Site, sample_passes, wait_for  # noqa: E402

ARTEFACTS = BUILD / "test-artefacts"
PASSES = sample_passes()
GREEN, RED, ARM = 0, 1, 3
# The error line where the window lays it out: the full width, 35 pixels from y 408.
ERROR_LINE = (0, 408, 636, 443)
# Bounds waits for what the kiosk does by itself; nothing here is timed by them.
GENEROUS = 30


def turkish_text(length):
    sentence = "Bu bilet bugün geçersizdir; lütfen gişeye başvurunuz. ĞÜŞİÖÇ ğüşıöç. "
    return (sentence * (length // len(sentence) + 1))[:length]


class LongAnswers(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.site = Site(self.folder.name, BUILD, hold_seconds="0")
        self.addCleanup(self.site.stop)
        self.site.start(display=True)
        self.window = self.site.kiosk_window(timeout=60)

    def answer_with(self, **columns):
        """Every read-pass answer carries these columns, as the stand-in is told."""
        control = Path(self.folder.name) / "db-control.json"
        written = control.with_suffix(".tmp")
        written.write_text(json.dumps({"answer_columns": columns}), encoding="utf-8")
        os.replace(written, control)

    def journal(self):
        return (Path(self.folder.name) / "kiosk.log").read_text(encoding="utf-8")

    def coil_switched_on(self, coil, after):
        return self.site.coil_switched_on(coil, after)

    def screen(self, name):
        ARTEFACTS.mkdir(exist_ok=True)
        path = ARTEFACTS / f"long-answers-{name}.png"
        self.site.screenshot(path)
        with Image.open(path) as shot:
            return shot.convert("RGB")

    def window_origin(self):
        result = self.site._x(["xdotool", "getwindowgeometry", "--shell", self.window])
        fields = dict(line.split("=", 1) for line in result.stdout.split())
        return int(fields["X"]), int(fields["Y"])

    def red_columns_of_the_error_line(self, image):
        """The tenths of the error line's width in which red text is drawn."""
        left, top = self.window_origin()
        line = image.crop(
            (left + ERROR_LINE[0], top + ERROR_LINE[1], left + ERROR_LINE[2], top + ERROR_LINE[3])
        )
        tenths = set()
        for x in range(line.width):
            for y in range(line.height):
                r, g, b = line.getpixel((x, y))
                if r > 180 and g < 90 and b < 90:
                    tenths.add(x * 10 // line.width)
                    break
        return tenths

    def refuse(self, message, **columns):
        self.answer_with(MESSAGE={"kind": "nvarchar", "size": 0, "value": message}, **columns)
        scanned = time.time()
        self.site.scan(PASSES["refused-ticket"])
        wait_for(lambda: self.coil_switched_on(RED, scanned), GENEROUS, "the red light")
        return scanned

    def test_a_refusal_of_a_thousand_characters_reads_whole(self):
        message = turkish_text(1000)
        self.refuse(message)

        image = self.screen("thousand-characters")
        self.assertEqual(self.red_columns_of_the_error_line(image), set(range(10)))
        journal = self.journal()
        self.assertIn(
            f'kelvora.pass: refused: MESSAGEID 2, MESSAGE "{message}", light code 1\n', journal
        )
        self.assertIn(f"kelvora.service: error line: {message}\n", journal)

    def test_a_refusal_of_a_megabyte_stalls_neither_the_window_nor_the_journal(self):
        message = turkish_text(1024 * 1024)
        scanned = self.refuse(message)
        refused = self.coil_switched_on(RED, scanned)
        self.screen("megabyte")
        print(f"  a 1 MB refusal: red light {refused - scanned:.2f} s after the scan")

        # The window goes on: the next guest is answered.
        self.answer_with()
        scanned = time.time()
        self.site.scan(PASSES["granted-ticket"])
        wait_for(lambda: self.coil_switched_on(ARM, scanned), GENEROUS, "the arm")
        print(f"  the next grant: arm {self.coil_switched_on(ARM, scanned) - scanned:.2f} s after")
        # The journal line holds the message from its start, as far as a line may go.
        refused = next(
            line for line in self.journal().splitlines() if "kelvora.pass: refused:" in line
        )
        self.assertTrue(
            refused.startswith(f'<6>kelvora.pass: refused: MESSAGEID 2, MESSAGE "{message[:1000]}')
        )
        self.assertTrue(refused.endswith(" bytes in all]"), refused[-80:])
        self.assertLessEqual(len(refused.encode()) + 1, 4096)

    def test_a_refusal_without_a_light_code_lights_red_never_green(self):
        scanned = self.refuse("Bilet daha önce kullanıldı!", LIGHTCODE={"value": None})

        self.assertEqual(self.site.coils(), [False, True, False, False])
        self.assertIsNone(self.coil_switched_on(GREEN, scanned))
        self.assertIn(
            'refused: MESSAGEID 2, MESSAGE "Bilet daha önce kullanıldı!", light code \n',
            self.journal(),
        )
        self.screen("no-light-code")


if __name__ == "__main__":
    unittest.main(verbosity=2)
