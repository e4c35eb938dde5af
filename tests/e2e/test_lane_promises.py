#!/usr/bin/python3
"""The lane keeps its promises when one event arrives in the state another left, through the real
executable under Xvfb with no window manager, the database stand-in, the Modbus/TCP I/O module
and the scanner's pseudo-terminal: a grant whose photo file is broken is counted and journalled
as a grant, a refusal keeps its message while the I/O module is away, a failed request after a
grant leaves the countdown that switches its light off, and a card whose request failed is asked
for again on the next tap. Screenshots go to <build>/test-artefacts/."""
import json
import os
import sys
import tempfile
import time
import unittest
from pathlib import Path

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build").resolve()
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))

from kelvora_site import SAMPLES, Site, sample_passes, wait_for  # noqa: E402

ARTEFACTS = BUILD / "test-artefacts"
PASSES = sample_passes()
GREEN, BLUE = 0, 2
# Bounds waits for what the kiosk does by itself; nothing here is timed by them. The idle
# countdown ends some 16 s after an outcome.
GENEROUS = 40


def guest_with_card(card):
    return next(guest for guest in SAMPLES["guests"] if guest.get("card") == card)


class ALaneAsASiteLivesIt(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        root = Path(self.folder.name)
        self.metrics_file = root / "kelvora.prom"
        self.site = Site(
            root / "site",
            BUILD,
            hold_seconds="1",
            environment={"KELVORA_METRICS_FILE": str(self.metrics_file)},
        )
        self.addCleanup(self.site.stop)
        self.site.start(display=True)
        self.site.kiosk_window(timeout=60)

    def wait(self, condition, what):
        """Waits as wait_for does; a time-out says what the kiosk journalled meanwhile."""
        try:
            return wait_for(condition, GENEROUS, what)
        except TimeoutError as error:
            tail = "\n".join(self.journal()[-40:])
            raise TimeoutError(f"{error}; the kiosk's last lines:\n{tail}") from None

    def journal(self, part=""):
        log = self.site.folder / "kiosk.log"
        lines = log.read_text(encoding="utf-8").splitlines() if log.exists() else []
        return [line for line in lines if part in line]

    def metric(self, name):
        text = self.metrics_file.read_text() if self.metrics_file.exists() else ""
        for line in text.splitlines():
            if line.startswith(name + " "):
                return line.split(" ")[1]
        return None

    def control(self, settings):
        """What the database stand-in does from its next request on."""
        control = self.site.folder / "db-control.json"
        scratch = control.with_suffix(".new")
        scratch.write_text(json.dumps(settings))
        os.replace(scratch, control)

    def card_calls(self, card):
        return [c for c in self.site.read_pass_calls() if c["@CARDID"]["value"] == card]

    def ticket_calls(self):
        return [c for c in self.site.read_pass_calls() if c["@TICKETID"]["value"] is not None]

    def screenshot(self, name):
        ARTEFACTS.mkdir(exist_ok=True)
        self.site.screenshot(ARTEFACTS / f"lane-{name}.png")

    def test_a_grant_whose_photo_file_is_broken_counts_as_a_grant(self):
        # The arm opens before the photo file is read: the lane counts a grant with a photo
        # problem, not a failed request.
        card = PASSES["granted-card"]
        uid = guest_with_card(card)["uid"]
        (self.site.folder / "photos" / f"{uid}.jpg").write_bytes(b"not a picture")
        self.site.type_card(card)
        self.wait(lambda: self.journal("kelvora.pass: card photo not shown: "), "photo line")
        self.wait(lambda: self.site.coils()[GREEN], "the green light")
        self.screenshot("broken-photo")
        self.wait(
            lambda: self.metric('kelvora_outcomes_total{kind="granted"}') == "1",
            "one grant in the metrics file",
        )
        self.assertEqual(self.metric('kelvora_outcomes_total{kind="failed"}'), "0")
        self.assertEqual(self.journal("request failed"), [])

    def test_a_refusal_keeps_its_message_while_the_module_is_away(self):
        card = PASSES["refused-card"]
        self.site.stop_io_module()
        self.site.type_card(card)
        self.wait(
            lambda: self.journal("kelvora.io: output 1 (red light) on: failed"),
            "the red light's failed write",
        )
        time.sleep(0.5)  # the screen as it stands after the outcome
        self.screenshot("refusal-module-stopped")
        refusal = guest_with_card(card)["answer"]["MESSAGE"]
        shown = self.journal("kelvora.service: error line: ")
        self.assertEqual(shown[-1], f"<4>kelvora.service: error line: {refusal}", shown)

    def test_a_failed_request_after_a_grant_leaves_the_countdown_running(self):
        # After a grant, a request that fails after it was prepared (an answer without a column
        # the kiosk reads): the countdown still switches the grant's light off.
        self.site.scan(PASSES["granted-ticket"])
        self.wait(lambda: self.site.coils()[GREEN], "the grant's green light")
        self.control({"omit_columns": ["LIGHTCODE"]})
        self.site.scan(PASSES["granted-ticket"])
        self.wait(lambda: len(self.ticket_calls()) == 2, "the malformed answer")
        self.control({})
        self.wait(
            lambda: not any(self.site.coils()[GREEN : BLUE + 1]),
            "the lights off at the countdown's end",
        )

    def test_a_card_whose_request_failed_is_asked_for_again(self):
        # The database away: the card's request fails; once the database is back, the same
        # guest's next tap is asked for.
        card = PASSES["granted-card"]
        self.site.stop_database()
        self.site.type_card(card)
        self.wait(lambda: self.journal("card request failed"), "the failed request")
        self.site.start_database(port=self.site.db_port)
        self.site.type_card(card)
        self.wait(lambda: self.card_calls(card), "the card asked again")
        self.wait(lambda: self.journal("kelvora.pass: granted:"), "the grant")
        self.screenshot("card-after-outage")


if __name__ == "__main__":
    unittest.main()
