#!/usr/bin/python3
"""What the guest sees is what the screen shows: the real executable under Xvfb with no window
manager, screenshots taken while a granted pass blocks the kiosk in its holds, and the texts read
back from them with OCR (tesseract). The kiosk runs with no regional format in its environment
(LANG unset) and the clocks of Istanbul, with a keyboard-typing card reader, in service mode, and
with a photo file of one flat colour. Screenshots go to <build>/test-artefacts/."""
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build").resolve()
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))

from kelvora_site import SAMPLES, Site, wait_for  # noqa: E402
from screen_text import read_text  # noqa: E402

ARTEFACTS = BUILD / "test-artefacts"
ARM, GREEN = 3, 0
HOLD_SECONDS = 6  # the photo's hold; the badges' hold is half of it
GENEROUS = 30  # bounds waits for what the kiosk does by itself; nothing here is timed by them

# The guests of this site. Ece is born on New Year's Day; Can on 15 May 1964, a day whose midnight
# Istanbul's clocks skipped (they went from midnight to one o'clock).
ECE = "6D1A4B8E-2C3F-4E5A-9B7C-1D2E3F4A5B6C"
CAN = "9F8E7D6C-5B4A-4392-8170-A1B2C3D4E5F6"
PHOTO_COLOUR = (40, 150, 90)
DIGITS = "0123456789."  # a date's characters


def guest(uid, name, surname, birth, photo_id):
    return {
        "uid": uid,
        "card": None,
        "answer": {
            "SUCCESS": True,
            "MESSAGEID": 1,
            "MESSAGE": "Geçiş onaylandı",
            "GUESTNAME": name,
            "GUESTSURNAME": surname,
            "VALIDFROM": "2024-01-01T00:00:00",
            "VALIDTO": "2030-12-31T00:00:00",
            "ISLOCAL": True,
            "LIGHTCODE": GREEN,
            "BIRTHDATE": birth,
            "GUESTUID": uid,
            "MARKETID": 1,
            "TTYPEIMGURL": "yetiskin.png",
        },
        "photo": {"id": photo_id, "portrait": True},
    }


# Places in the designed window (left, top, right, bottom).
DATE_BOX = (463, 53, 584, 84)
WELCOME = (0, 327, 644, 408)
STATUS_LINE = (0, 447, 644, 463)
CARD_READER_PLACE = (419, 447, 644, 463)
PHOTO = (0, 0, 636, 321)
BADGE = (8, 8, 65, 49)
# The service controls, each inside the photo's place.
SERVICE_CONTROLS = {
    "Bağlan": (40, 144, 115, 169),
    "Kırmızı (1)": (40, 184, 115, 209),
    "Yeşil (0)": (40, 215, 115, 240),
    "Mavi (2)": (40, 246, 115, 271),
    "Kolu Aç": (40, 277, 115, 302),
    "Tümü İptal": (121, 144, 196, 169),
    "output number": (121, 184, 169, 208),
    "check box": (173, 187, 189, 204),
    "Uygula": (195, 184, 270, 209),
    "Resim": (121, 215, 196, 240),
    "trace list": (451, 95, 636, 320),
}


def share_of_colour(image, colour, tolerance=12):
    pixels = list(image.getdata())
    near = sum(1 for p in pixels if all(abs(p[i] - colour[i]) <= tolerance for i in range(3)))
    return near / len(pixels)


def has_ink(image):
    return any(max(pixel) < 120 for pixel in image.getdata())


class WhatTheGuestSees(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        root = Path(cls.folder.name)
        data = dict(SAMPLES, guests=[guest(ECE, "Ece", "Kaya", "1991-01-01T00:00:00", 10)])
        data["guests"].append(guest(CAN, "Can", "Demir", "1964-05-15T00:00:00", 11))
        (root / "guests.json").write_text(json.dumps(data, ensure_ascii=False), encoding="utf-8")
        no_region = {name: None for name in ("LANG", "LANGUAGE", "LC_ALL", "LC_TIME")}
        cls.site = Site(
            root / "site",
            BUILD,
            keyboard_emulation=True,
            admin_mode=True,
            hold_seconds=str(HOLD_SECONDS),
            environment={**no_region, "TZ": "Europe/Istanbul"},
            database_data=root / "guests.json",
        )
        try:
            cls.site.start(display=True)
            cls.window = cls.site.kiosk_window(timeout=60)
            photos = cls.site.folder / "photos"
            for uid in (ECE, CAN):
                Image.new("RGB", (636, 321), PHOTO_COLOUR).save(photos / f"{uid}.jpg")
            cls.shots = {uid: cls.pass_through(uid) for uid in (ECE, CAN)}
        except BaseException:
            cls.site.stop()
            cls.folder.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()
        cls.folder.cleanup()

    @classmethod
    def pass_through(cls, uid):
        """Scans the guest's ticket and takes a screenshot 2.5 s into the photo's hold and 1.5 s
        into the badges' hold; both holds block the kiosk."""
        changes = len(cls.site.coil_changes())
        cls.site.scan(uid.lower())
        wait_for(lambda: f"coil {ARM} on" in cls.site.coil_changes()[changes:], GENEROUS, "the arm")
        arm_on = time.monotonic()
        shots = {}
        for hold, into in (("photo-hold", 2.5), ("badge-hold", HOLD_SECONDS + 1.5)):
            time.sleep(max(0.0, arm_on + into - time.monotonic()))
            shots[hold] = cls.screen(f"{uid[:4]}-{hold}")
        wait_for(
            lambda: f"coil {GREEN} on" in cls.site.coil_changes()[changes:],
            GENEROUS,
            "the green light after the holds",
        )
        return shots

    @classmethod
    def screen(cls, name):
        """The kiosk's window as the display shows it now."""
        shot = subprocess.run(
            ["import", "-window", "root", "png:-"],
            capture_output=True,
            env=dict(os.environ, DISPLAY=cls.site.display),
            check=True,
            timeout=30,
        )
        fields = dict(
            line.split("=", 1)
            for line in cls.site._x(
                ["xdotool", "getwindowgeometry", "--shell", cls.window]
            ).stdout.split()
        )
        left, top = int(fields["X"]), int(fields["Y"])
        image = Image.open(io.BytesIO(shot.stdout)).convert("RGB")
        window = image.crop((left, top, left + 644, top + 474))
        ARTEFACTS.mkdir(exist_ok=True)
        window.save(ARTEFACTS / f"guest-screen-{name}.png")
        return window

    def test_the_validity_date_is_read_on_the_photo_during_its_hold(self):
        shot = self.shots[ECE]["photo-hold"]
        self.assertGreater(share_of_colour(shot.crop(PHOTO), PHOTO_COLOUR), 0.5, "the photo")
        date = read_text(shot.crop(DATE_BOX), DIGITS)
        self.assertEqual(date.strip(), "31.12.2030")

    def test_the_service_controls_lie_over_the_photo(self):
        # A control covered by the photo is all photo; the check box draws its box and mark and
        # lets the photo show around them.
        for hold in ("photo-hold", "badge-hold"):
            shot = self.shots[ECE][hold]
            for name, place in SERVICE_CONTROLS.items():
                with self.subTest(hold=hold, control=name):
                    self.assertLess(share_of_colour(shot.crop(place), PHOTO_COLOUR), 0.5)

    def test_the_badges_and_the_date_show_during_the_second_hold(self):
        shot = self.shots[ECE]["badge-hold"]
        self.assertLess(share_of_colour(shot.crop(BADGE), PHOTO_COLOUR), 0.5, "the badge")
        self.assertEqual(read_text(shot.crop(DATE_BOX), DIGITS).strip(), "31.12.2030")

    def test_the_status_line_names_no_component(self):
        shot = self.shots[ECE]["photo-hold"]
        status = read_text(shot.crop(STATUS_LINE))
        self.assertIn("Barkod", status, "the OCR reads the status line")
        self.assertNotIn("lbl", status)
        self.assertNotIn("CardReader", status)
        self.assertFalse(has_ink(shot.crop(CARD_READER_PLACE)), "the card reader's place")

    def test_without_a_regional_format_the_welcome_has_a_turkish_date(self):
        for uid, birth in ((ECE, "1.01.1991"), (CAN, "15.05.1964")):
            for hold in ("photo-hold", "badge-hold"):
                with self.subTest(guest=uid, hold=hold):
                    welcome = read_text(self.shots[uid][hold].crop(WELCOME))
                    self.assertRegex(welcome, r"\(\s*" + re.escape(birth) + r"\s*\)")


if __name__ == "__main__":
    unittest.main(verbosity=2)
