#!/usr/bin/python3
"""The demo site and the steps a person takes on it.

    site.py up [--folder DIR]       start the whole site and the kiosk; Ctrl-C stops everything
    site.py passes                  the sample passes to try
    site.py scan [PASS]             scan a ticket (a sample name such as granted-ticket, or a GUID)
    site.py card [PASS]             present a card to the keyboard-emulating reader
    site.py coils                   show the I/O module's outputs
    site.py screenshot [FILE]       save what the kiosk's screen shows
"""
import argparse
import os
import signal
import sys
import time
from pathlib import Path

from kelvora_site import Site, sample_passes

TOP = Path(__file__).resolve().parent.parent
DEFAULT_FOLDER = TOP / "build" / "demo"
OUTPUTS = ["green light", "red light", "blue light", "arm release"]


def up(arguments):
    site = Site(arguments.folder, TOP / "build")
    site.start(display=not os.environ.get("DISPLAY"))
    site.save_state()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        site.kiosk_window()
        time.sleep(2)
        if site.display:
            shot = Path(arguments.folder) / "attract.png"
            site.screenshot(shot)
            print(f"The kiosk runs under Xvfb on display {site.display}; its screen is in {shot}")
        me = f"/usr/bin/python3 {Path(__file__).relative_to(TOP)}"
        if Path(arguments.folder).resolve() != DEFAULT_FOLDER:
            me += f" --folder {arguments.folder}"  # the commands act on this site, not the demo's
        passes = sample_passes()
        print(
            f"""
The demo site is up: SQL Server stand-in on 127.0.0.1:{site.db_port}, I/O module on 127.0.0.1:{site.io_port},
scanner port {site.scanner} (write into {site.scanner_input}), settings in {site.config}.

Try, from {TOP}:
  {me} scan granted-ticket     a valid ticket: the arm opens, the guest's name shows
  {me} scan refused-ticket     a used ticket: refused, red light
  {me} card granted-card       a valid card typed by the keyboard reader
  {me} card refused-card       an expired card
  {me} coils                   the outputs of the I/O module
  {me} screenshot shot.png     what the screen shows now
  {me} passes                  every sample pass ({len(passes)} kinds)
Press Ctrl-C here to stop the site.""",
            flush=True,
        )
        while not site.kiosk_ended():
            time.sleep(0.5)
        print("The kiosk has ended.")
    except KeyboardInterrupt:
        print("\nStopping the site.")
    finally:
        site.stop()


def pass_value(name):
    return sample_passes().get(name, name)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--folder", default=str(DEFAULT_FOLDER))
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("up")
    commands.add_parser("passes")
    commands.add_parser("scan").add_argument("value", nargs="?", default="granted-ticket")
    commands.add_parser("card").add_argument("value", nargs="?", default="granted-card")
    commands.add_parser("coils")
    commands.add_parser("screenshot").add_argument("file", nargs="?", default="kiosk.png")
    arguments = parser.parse_args()

    if arguments.command == "up":
        return up(arguments)
    if arguments.command == "passes":
        for name, value in sample_passes().items():
            print(f"{name:16} {value}")
        return None
    site = Site.attach(arguments.folder)
    if arguments.command == "scan":
        site.scan(pass_value(arguments.value))
    elif arguments.command == "card":
        site.type_card(pass_value(arguments.value))
    elif arguments.command == "coils":
        for output, on in zip(OUTPUTS, site.coils()):
            print(f"coil {OUTPUTS.index(output)} {output:12} {'ON' if on else 'off'}")
    elif arguments.command == "screenshot":
        site.screenshot(Path(arguments.file).resolve())
        print(Path(arguments.file).resolve())
    return None


if __name__ == "__main__":
    main()
