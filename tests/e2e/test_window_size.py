#!/usr/bin/python3
"""The maximised, scaled window of the real executable is exactly as large as the screen at
several screen sizes and factors, and painted to its last column and row: Qt measures the screen
and the window in whole units of the factor, and at 1920 x 1080 with the fit factor the window
came out 1921 pixels wide, at 1920 x 1200 a pixel short, which left the X server's own background
in the screen's last column. Screenshots go to <build>/test-artefacts/."""
import re
import sys
import tempfile
import unittest
from pathlib import Path

from PIL import Image

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build").resolve()
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))

from kelvora_site import Site, wait_for  # noqa: E402

ARTEFACTS = BUILD / "test-artefacts"

# Screen, KELVORA_SCALE, and the window Qt made of them before it was given the screen's pixels.
CASES = (
    ("1920x1080", "fit"),  # 1921 x 1080
    ("1920x1200", "fit"),  # 1919 x 1200
    ("1280x720", "fit"),  # 1281 x 720
    ("1280x1024", "1.5"),  # 1280 x 1025
    ("1024x768", "fit"),  # 1024 x 768 all along
)


def window_geometry(site, window):
    """Where the X server has the window: left, top, width, height."""
    info = site._x(["xwininfo", "-id", window]).stdout
    value = {
        key: int(re.search(rf"{key}:\s+(-?\d+)", info).group(1))
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
    }
    return tuple(value.values())


def is_server_background(pixel):
    # Xvfb fills the screen outside any window with its weave of black and white pixels; the
    # kiosk draws no black at the screen's edges (its white, the logo's pale border).
    return max(pixel) < 30


class WindowSizeTest(unittest.TestCase):
    def test_the_scaled_full_window_covers_exactly_the_screen(self):
        for screen, scale in CASES:
            with self.subTest(screen=screen, scale=scale):
                self.check(screen, scale)

    def check(self, screen, scale):
        width, height = (int(side) for side in screen.split("x"))
        with tempfile.TemporaryDirectory() as folder:
            site = Site(
                folder,
                BUILD,
                screen=f"{screen}x24",
                environment={"KELVORA_MAXIMIZED": "1", "KELVORA_SCALE": scale},
            )
            self.addCleanup(site.stop)
            site.start(display=True)
            window = site.kiosk_window()
            self.assertEqual(window_geometry(site, window), (0, 0, width, height))
            ARTEFACTS.mkdir(exist_ok=True)
            path = ARTEFACTS / f"e2e-window-size-{screen}-{scale}.png"

            def drawn():
                # The screen is black until the kiosk's first frame.
                site.screenshot(path)
                with Image.open(path) as shot:
                    picture = shot.convert("RGB")
                return picture if not is_server_background(picture.getpixel((0, 0))) else None

            picture = wait_for(drawn, 30, "the kiosk's first frame")
            last_column = [picture.getpixel((width - 1, y)) for y in range(height)]
            last_row = [picture.getpixel((x, height - 1)) for x in range(width)]
            self.assertFalse(any(map(is_server_background, last_column)), "the last column")
            self.assertFalse(any(map(is_server_background, last_row)), "the last row")
            site.stop()


if __name__ == "__main__":
    unittest.main()
