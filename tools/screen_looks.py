#!/usr/bin/python3
"""Draws the README's pictures of the kiosk screen with and without KELVORA_SCALE=fit: the real
kiosk on the demo site under Xvfb, maximised, at 1280 x 1024 and 1920 x 1080; each picture holds
the attract screen and a granted ticket (after its photo) side by side, shrunk to a quarter.

    /usr/bin/python3 tools/screen_looks.py build docs
"""
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from kelvora_site import Site, sample_passes, wait_for

SCREENS = ("1280x1024", "1920x1080")
LOOKS = {"unscaled": {}, "fit": {"KELVORA_SCALE": "fit"}}


def draw(build, folder, screen, look, environment):
    with tempfile.TemporaryDirectory() as scratch:
        site = Site(
            scratch,
            build,
            admin_mode=False,
            hold_seconds="1",
            screen=f"{screen}x24",
            environment=dict(environment, KELVORA_MAXIMIZED="1"),
        )
        site.start(display=True)
        try:
            site.kiosk_window()
            time.sleep(2)  # the clock's first tick and the I/O module's connection
            attract, granted = Path(scratch) / "attract.png", Path(scratch) / "granted.png"
            site.screenshot(attract)
            site.scan(sample_passes()["granted-ticket"])
            wait_for(lambda: site.coils()[0], 20, "the green light, after the photo")
            time.sleep(0.5)
            site.screenshot(granted)
        finally:
            site.stop()
        picture = Path(folder) / f"screen-{screen}-{look}.png"
        subprocess.run(
            [
                "convert",
                str(attract),
                str(granted),
                "-resize",
                "25%",
                "-bordercolor",
                "#888888",
                "-border",
                "1",
                "+append",
                "-colors",
                "128",
                str(picture),
            ],
            check=True,
        )
        print(picture)


def main():
    build, folder = Path(sys.argv[1]).resolve(), Path(sys.argv[2])
    folder.mkdir(parents=True, exist_ok=True)
    for screen in SCREENS:
        for look, environment in LOOKS.items():
            draw(build, folder, screen, look, environment)


if __name__ == "__main__":
    main()
