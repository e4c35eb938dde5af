#!/usr/bin/python3
"""Faults of a running site, each on a whole loopback site of its own (tools/kelvora_site.py)
with the real kiosk under Xvfb and a hold time of 0:

  database  the SQL Server stand-in stopped during operation and started again on the same
            port, twice: a ticket scanned during the first outage, a card typed during the
            second, and a read of each kind once it is back;
  module    the Modbus/TCP I/O module stopped and started again on the same port;
  scanner   the scanner's pseudo-terminal closed under the kiosk, then a card typed.

Each prints what it checked in the peers' logs and saves screenshots for a person to look at
(the error line's text is only on the screen). Longer than the suite's tests; run on demand:

    bench/faults.py [build-dir] [--only database|module|scanner] [--screenshots DIR]
"""
import argparse
import sys
import tempfile
import time
from pathlib import Path

TOP = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(TOP / "tools"))

from kelvora_site import SAMPLES, Site, sample_passes, wait_for  # noqa: E402

ARM = 3
# An outcome is on the screen well within this; the return timer that a read arms brings the
# attract screen back over the error line 2 s later, so screenshots come before that.
SCREEN_SETTLES = 0.5
# The connection error is longer than the kiosk's window is wide, and the error line centres it
# on one line; the database run widens the window over a wide screen to read all of it.
WIDE_SCREEN = (2600, 768)


def sample_values():
    granted = [g for g in SAMPLES["guests"] if g["answer"].get("MESSAGEID") == 1]
    tickets = [g["uid"].lower() for g in granted if not g.get("card")]
    cards = [g["card"] for g in granted if g.get("card")]
    return tickets[:2], cards[:2]


TICKETS, CARDS = sample_values()


class FaultRun:
    def __init__(self, name, build, screenshots, wide=False):
        self.name = name
        self.folder = tempfile.TemporaryDirectory(prefix=f"fault-{name}-")
        screen = f"{WIDE_SCREEN[0]}x{WIDE_SCREEN[1]}x24" if wide else "1024x768x24"
        self.site = Site(self.folder.name, build, hold_seconds="0", screen=screen)
        self.wide = wide
        self.screenshots = screenshots
        self.failures = []

    def __enter__(self):
        self.site.start(display=True)
        window = self.site.kiosk_window()
        time.sleep(2)  # the rest of the start-up: the ports and the I/O module's link
        if self.wide:
            self.site._x(
                [
                    "xdotool",
                    "windowmove",
                    "--sync",
                    window,
                    "0",
                    "0",
                    "windowsize",
                    "--sync",
                    window,
                    str(WIDE_SCREEN[0]),
                    "480",
                ]
            )
        return self

    def __exit__(self, *_):
        log = (self.site.folder / "kiosk.log").read_text(errors="replace").strip()
        print("  the kiosk's output: " + (log.replace("\n", "\n    ") if log else "none"))
        self.site.stop()
        self.folder.cleanup()

    def check(self, what, passed):
        print(f"  [{'ok' if passed else 'NOT AS EXPECTED'}] {what}")
        if not passed:
            self.failures.append(what)

    def screenshot(self, what):
        path = self.screenshots / f"fault-{self.name}-{what}.png"
        self.site.screenshot(path)
        print(f"  screenshot: {path}")

    def read_passes(self):
        return len(self.site.read_pass_calls())

    def arm_switches(self):
        return self.site.coil_changes().count(f"coil {ARM} on")

    def arm_goes_on(self, arm_switches_before, timeout=10):
        try:
            wait_for(lambda: self.arm_switches() > arm_switches_before, timeout, "the arm")
            return True
        except TimeoutError:
            return False

    def grant(self, present, what):
        """A read that must reach the database and release the arm."""
        calls, arms = self.read_passes(), self.arm_switches()
        present()
        self.check(f"{what}: the arm goes on", self.arm_goes_on(arms))
        self.check(f"{what}: one read-pass call at the stand-in", self.read_passes() == calls + 1)

    def kiosk_runs(self):
        self.check("the kiosk is still running", not self.site.kiosk_ended())


def database_down_and_back(run):
    """Two outages, one met by a ticket and one by a card, so each error line on the screen is
    that read's own (a failed read leaves the line up until a read gets through)."""
    site = run.site
    run.grant(lambda: site.scan(TICKETS[0]), "ticket before the stop")
    for kind, fail, recover in (
        ("ticket", lambda: site.scan(TICKETS[1]), lambda: site.scan(TICKETS[1])),
        # A keyboard reader's card repeated right after itself is not asked again, so the
        # read after the outage is another card.
        ("card", lambda: site.type_card(CARDS[0]), lambda: site.type_card(CARDS[1])),
    ):
        port = site.db_port
        site.stop_database()
        print(f"  stand-in stopped (port {port})")
        calls, arms = run.read_passes(), run.arm_switches()
        fail()
        time.sleep(SCREEN_SETTLES)
        run.screenshot(f"{kind}-while-down")
        run.check(
            f"{kind} while down: no read-pass call, no arm",
            run.read_passes() == calls and run.arm_switches() == arms,
        )
        run.kiosk_runs()

        site.start_database(port=port)
        run.check(f"stand-in started again on port {port}", site.db_port == port)
        run.grant(recover, f"{kind} once the stand-in is back")
        run.screenshot(f"{kind}-once-back")


def module_down_and_back(run):
    site = run.site
    run.grant(lambda: site.scan(TICKETS[0]), "ticket before the stop")
    port = site.io_port
    site.stop_io_module()
    print(f"  module stopped (port {port})")

    calls = run.read_passes()
    site.scan(TICKETS[1])
    wait_for(lambda: run.read_passes() > calls, 10, "the read-pass call")
    time.sleep(SCREEN_SETTLES)
    run.screenshot("ticket-while-down")
    run.check("the ticket is still checked with the database", run.read_passes() == calls + 1)
    run.kiosk_runs()

    site.start_io_module(port=port)
    run.check(f"module started again on port {port}", site.io_port == port)
    # The read's connection check finds the link gone and connects again before the writes.
    run.grant(lambda: site.scan(TICKETS[0]), "ticket once the module is back")
    run.screenshot("after-the-module-is-back")
    run.check("the module's coils read back: arm on", site.coils()[ARM])


def scanner_port_closed(run):
    site = run.site
    run.grant(lambda: site.scan(TICKETS[0]), "ticket before the port closes")
    # The port's error only changes the error line's text, so a refusal shows the line first.
    calls = run.read_passes()
    site.scan(sample_passes()["refused-ticket"])
    wait_for(lambda: run.read_passes() > calls, 10, "the refused ticket's call")
    time.sleep(SCREEN_SETTLES)
    site.stop_scanner_port()
    print("  scanner's pseudo-terminal closed")
    time.sleep(SCREEN_SETTLES)
    run.screenshot("port-closed")
    run.kiosk_runs()
    run.grant(lambda: site.type_card(CARDS[0]), "card after the port closed")
    run.screenshot("card-after-port-closed")
    run.kiosk_runs()


FAULTS = {
    "database": database_down_and_back,
    "module": module_down_and_back,
    "scanner": scanner_port_closed,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=str(TOP / "build"))
    parser.add_argument("--only", choices=sorted(FAULTS))
    parser.add_argument(
        "--screenshots", help="folder for the screenshots (default: <build>/bench-artefacts)"
    )
    arguments = parser.parse_args()
    build = Path(arguments.build).resolve()
    screenshots = Path(arguments.screenshots or build / "bench-artefacts").resolve()
    screenshots.mkdir(parents=True, exist_ok=True)

    failures = []
    for name, fault in FAULTS.items():
        if arguments.only and name != arguments.only:
            continue
        print(f"{name}:")
        with FaultRun(name, build, screenshots, wide=name == "database") as run:
            fault(run)
            failures += [f"{name}: {what}" for what in run.failures]
    print(f"{len(failures)} checks not as expected" + "".join(f"\n  {f}" for f in failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
