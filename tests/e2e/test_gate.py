#!/usr/bin/python3
"""What a guest meets at the gate, through the real executable under Xvfb with no window manager:
each outcome keeps its time before the attract picture returns, a keyboard reader is heard
wherever the pointer rests, and a scanner port that goes away and comes back reads tickets
again. Screenshots go to <build>/test-artefacts/."""
import io
import os
import subprocess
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
RED, ARM = 1, 3
# A stretch of the window where the attract picture shows its dark lower band, and every other
# screen the white background (beneath the welcome text, left of any refusal message).
ATTRACT_PROBE = (20, 412, 110, 438)
# Bounds waits for what the kiosk does by itself; nothing here is timed by them.
GENEROUS = 20


class GateTest(unittest.TestCase):
    def start_site(self, **settings):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.site = Site(self.folder.name, BUILD, **settings)
        self.addCleanup(self.site.stop)
        self.site.start(display=True)
        self.window = self.site.kiosk_window(timeout=60)

    def x(self, *command):
        result = self.site._x(list(command))
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def window_origin(self):
        fields = dict(
            line.split("=", 1)
            for line in self.x("xdotool", "getwindowgeometry", "--shell", self.window).split()
        )
        return int(fields["X"]), int(fields["Y"])

    def screen(self):
        shot = subprocess.run(
            ["import", "-window", "root", "png:-"],
            capture_output=True,
            env=dict(os.environ, DISPLAY=self.site.display),
            check=True,
            timeout=30,
        )
        return Image.open(io.BytesIO(shot.stdout)).convert("RGB")

    def attract_shown(self, image=None):
        image = image or self.screen()
        left, top = self.window_origin()
        probe = image.crop(
            (
                left + ATTRACT_PROBE[0],
                top + ATTRACT_PROBE[1],
                left + ATTRACT_PROBE[2],
                top + ATTRACT_PROBE[3],
            )
        )
        pixels = list(probe.getdata())
        red, green, blue = (
            sum(pixel[channel] for pixel in pixels) / len(pixels) for channel in range(3)
        )
        return red < 100 and green < 120 and blue > red + 30

    def save(self, image, name):
        ARTEFACTS.mkdir(exist_ok=True)
        image.save(ARTEFACTS / f"gate-{name}.png")

    def coil_switched_on(self, coil, after=0.0):
        return self.site.coil_switched_on(coil, after)

    def type_without_focusing(self, number):
        """What a keyboard-emulating reader does, with nothing giving the window the focus."""
        self.x("xdotool", "type", "--delay", "30", number)
        self.x("xdotool", "key", "Return")

    def card_calls(self):
        return [
            call["@CARDID"]["value"]
            for call in self.site.read_pass_calls()
            if call["@CARDID"]["value"] is not None
        ]


class EachOutcomeKeepsItsTime(GateTest):
    def setUp(self):
        self.start_site(hold_seconds="2")

    def test_a_grant_right_after_a_refusal_is_not_cut_short(self):
        self.site.scan(PASSES["refused-ticket"])
        refused = wait_for(lambda: self.coil_switched_on(RED), GENEROUS, "the red light")
        time.sleep(max(0.0, refused + 1.0 - time.time()))
        self.site.scan(PASSES["granted-ticket"])
        opened = wait_for(lambda: self.coil_switched_on(ARM), GENEROUS, "the arm")

        # The grant holds the screen 2 s with the photo and 1 s with the badges; its own return
        # timer then runs 2 s. Any picture taken before 4.5 s after the arm opened shows it.
        samples = []
        while time.time() < opened + 4.5:
            image = self.screen()
            samples.append((time.time() - opened, self.attract_shown(image)))
            if samples[-1][1]:
                self.save(image, "grant-cut-short")
        attract_early = [round(moment, 1) for moment, attract in samples if attract]
        self.assertEqual(attract_early, [], f"the attract picture came back early: {samples}")
        self.assertTrue(any(moment > 3.2 for moment, _ in samples), samples)
        wait_for(self.attract_shown, GENEROUS, "the attract picture after the grant")

    def test_a_card_typed_twice_still_returns_to_the_attract_picture(self):
        card = PASSES["granted-card"]
        self.site.type_card(card)
        wait_for(lambda: self.coil_switched_on(ARM), GENEROUS, "the arm")
        # A second tap while the outcome holds the screen; its keys wait for the hold to end.
        self.site.type_card(card)

        wait_for(self.attract_shown, GENEROUS, "the attract picture after the repeated card")
        self.save(self.screen(), "card-typed-twice")
        self.assertEqual(self.card_calls(), [card])


class AKeyboardReaderWithoutAWindowManager(GateTest):
    def setUp(self):
        self.start_site(hold_seconds="0")
        self.x("xdotool", "mousemove", "0", "0")

    def test_a_card_typed_with_the_pointer_outside_the_window_is_checked(self):
        time.sleep(1.2)  # the window has shown and its card edit has had its first tick
        self.type_without_focusing(PASSES["granted-card"])

        wait_for(self.card_calls, GENEROUS, "the card's request")
        self.assertEqual(self.card_calls(), [PASSES["granted-card"]])

    def test_the_window_takes_the_keyboard_back_after_a_message_box(self):
        box = self.raise_message_box()
        self.save(self.screen(), "message-box")
        self.x("xdotool", "windowfocus", "--sync", box)
        time.sleep(2.5)  # two ticks of the card edit, which leave an open box its keyboard
        self.assertEqual(self.x("xdotool", "getwindowfocus").strip(), box)
        self.x("xdotool", "key", "Return")
        wait_for(lambda: not self.message_boxes(), GENEROUS, "the message box to close")

        self.x("xdotool", "mousemove", "0", "0")
        self.type_without_focusing(PASSES["granted-card"])
        wait_for(self.card_calls, GENEROUS, "the card's request")
        self.assertEqual(self.card_calls(), [PASSES["granted-card"]])

    def message_boxes(self):
        result = self.site._x(["xdotool", "search", "--onlyvisible", "--name", "^DRUVEX TURN"])
        return result.stdout.split()

    def raise_message_box(self):
        """An output number that is not a number, applied with the service buttons, ends in the
        error's message box. The card edit takes the focus back once a second, so a try whose
        typing it caught is made again."""
        left, top = self.window_origin()
        for _ in range(10):
            self.x(
                "xdotool",
                "mousemove",
                str(left + 145),
                str(top + 196),
                "click",
                "1",
                "key",
                "ctrl+a",
                "type",
                "x",
            )
            self.x("xdotool", "mousemove", str(left + 232), str(top + 196), "click", "1")
            try:
                return wait_for(
                    lambda: next(iter(self.message_boxes()), None), 8, "the message box"
                )
            except TimeoutError:
                print("  no message box yet: the output number was not typed", file=sys.stderr)
        self.fail("no message box came up")


class AScannerThatComesBack(GateTest):
    def test_a_scanner_port_that_goes_away_and_comes_back_reads_tickets_again(self):
        self.start_site(hold_seconds="0")
        self.site.stop_scanner_port()
        time.sleep(1)
        self.site.start_scanner_port()

        self.scan_until_asked(PASSES["granted-ticket"])

    def test_a_scanner_port_missing_at_start_is_opened_when_it_appears(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.site = Site(self.folder.name, BUILD, hold_seconds="0")
        self.addCleanup(self.site.stop)
        self.site.start_display()
        self.site.start_database()
        self.site.start_io_module()
        self.site.start_scanner_port()
        self.site.write_settings()
        self.site.stop_scanner_port()
        self.site.start_kiosk()
        self.window = self.site.kiosk_window(timeout=60)
        time.sleep(1)
        self.site.start_scanner_port()

        self.scan_until_asked(PASSES["granted-ticket"])

    def scan_until_asked(self, ticket):
        """The kiosk looks for its port every few seconds; until then a scan is lost, as it
        would be with the scanner unplugged."""

        def asked():
            if not self.site.read_pass_calls():
                self.site.scan(ticket)
                time.sleep(0.5)
            return self.site.read_pass_calls()

        calls = wait_for(asked, GENEROUS, "the ticket's request")
        self.save(self.screen(), "scanner-back")
        self.assertEqual(calls[0]["@TICKETID"]["value"], "{" + ticket.upper() + "}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
