#!/usr/bin/python3
"""The whole kiosk as a site runs it: the real executable in a window under Xvfb, the SQL Server
stand-in, a Modbus/TCP I/O module and the scanner's pseudo-terminal. Each test saves a screenshot
to <build>/test-artefacts/."""
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build").resolve()
TOOLS = Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOLS))

from kelvora_site import Site, sample_passes, wait_for  # noqa: E402

ARTEFACTS = BUILD / "test-artefacts"
PASSES = sample_passes()
GREEN, RED, BLUE, ARM = range(4)


class SiteTest(unittest.TestCase):
    def start_site(self, **settings):
        self.folder = tempfile.TemporaryDirectory()
        self.site = Site(self.folder.name, BUILD, **settings)
        self.addCleanup(self.folder.cleanup)
        self.addCleanup(self.site.stop)
        self.site.start(display=True)

    def screenshot(self, name):
        ARTEFACTS.mkdir(exist_ok=True)
        self.site.screenshot(ARTEFACTS / f"e2e-{name}.png")

    def wait_for_coil(self, coil, state, timeout=15):
        wait_for(
            lambda: self.site.coils()[coil] == state,
            timeout,
            f"coil {coil} {'on' if state else 'off'}",
        )


class PassesThroughTheKiosk(SiteTest):
    def setUp(self):
        self.start_site(hold_seconds="0")
        self.site.kiosk_window()

    def test_a_granted_ticket_releases_the_arm_and_the_countdown_switches_the_lights_off(self):
        self.site.scan(PASSES["granted-ticket"])
        self.wait_for_coil(ARM, True)
        self.wait_for_coil(GREEN, True)  # the answer's light code is 0
        self.screenshot("granted-ticket")
        calls = self.site.read_pass_calls()
        self.assertEqual(len(calls), 1)
        self.assertEqual(
            calls[0]["@TICKETID"]["value"], "{" + PASSES["granted-ticket"].upper() + "}"
        )
        self.assertIsNone(calls[0]["@CARDID"]["value"])
        # Sixteen ticks of the idle countdown later the lights go off; the arm stays released.
        self.wait_for_coil(GREEN, False, timeout=25)
        self.assertEqual(self.site.coils(), [False, False, False, True])

    def test_a_refused_ticket_switches_no_arm(self):
        self.site.scan(PASSES["refused-ticket"])
        self.wait_for_coil(RED, True)
        self.screenshot("refused-ticket")
        self.assertFalse(any("coil 3" in change for change in self.site.coil_changes()))

    def test_a_card_typed_by_a_keyboard_reader_is_checked_once(self):
        self.site.type_card(PASSES["granted-card"])
        self.wait_for_coil(ARM, True)
        time.sleep(1.5)  # the outcome stays and nothing asks the database again
        self.screenshot("granted-card")
        calls = self.site.read_pass_calls()
        self.assertEqual([call["@CARDID"]["value"] for call in calls], [PASSES["granted-card"]])


class StartWithoutATurnstileNumber(SiteTest):
    def test_the_kiosk_ends_after_the_message_is_confirmed(self):
        self.start_site(turnstile_id=None)
        message = wait_for(lambda: self.message_box(), 20, "the message box")
        time.sleep(0.5)
        self.screenshot("missing-turnstile-number")
        self.assertFalse(self.site.kiosk_ended())
        self.site._x(["xdotool", "windowfocus", "--sync", message])
        self.site._x(["xdotool", "key", "--window", message, "Return"])
        wait_for(self.site.kiosk_ended, 15, "the kiosk to end")

    def message_box(self):
        result = self.site._x(["xdotool", "search", "--onlyvisible", "--name", "^DRUVEX TURN"])
        windows = result.stdout.split()
        return windows[0] if windows else None


class TheDemoCommands(SiteTest):
    """The README's demo commands, run as a person runs them beside a site that is up."""

    def demo(self, *arguments):
        command = [sys.executable, str(TOOLS / "site.py"), "--folder", self.folder.name]
        return subprocess.run(
            command + list(arguments), capture_output=True, text=True, timeout=60, check=True
        )

    def test_a_card_and_the_coils_on_a_running_site(self):
        self.start_site(hold_seconds="0")
        self.site.kiosk_window()
        self.site.save_state()
        self.demo("card", "granted-card")
        self.wait_for_coil(ARM, True)
        self.assertIn("coil 3 arm release  ON", self.demo("coils").stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
