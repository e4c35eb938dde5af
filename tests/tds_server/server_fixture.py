"""Runs the TDS stand-in for a test module: a free loopback port, a throwaway login, a call
log and a control file in a temporary folder; stopped with SIGTERM at the end."""

import json
import os
import secrets
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
SERVER_DIR = REPO / "tools" / "tds_server"
SERVER = SERVER_DIR / "tds_server.py"
SAMPLE_SITE = SERVER_DIR / "sample_site.json"
PYTHON = "/usr/bin/python3"
START_TIMEOUT = 20

# Modules of the stand-in, for tests that check its pieces directly.
sys.path.insert(0, str(SERVER_DIR))

# Sample guests (see sample_site.json).
SERVICE_CARD = "04A2B3C4D5E6F7"  # local adult, granted, drawn photo
FOREIGN_TICKET = "C5E1A6C9-3EA4-406E-B479-17D4641AF53C"  # foreign, granted, ~200 KB photo
CHILD_TICKET = "052D7910-985F-4F36-8CED-6BF227E65BF1"  # granted, no photo row
NULL_PHOTO_CARD = "04F1E2D3C4B5A6"  # granted, photo row with PHOTO NULL
EXPIRED_CARD = "04C0FFEE123456"  # refused, MESSAGEID 3
USED_TICKET = "1F815162-6315-4C99-A312-ED9B73AB8660"  # refused, MESSAGEID 2
APOSTROPHE_CARD = "KART'0001"  # granted, photo

READPASS_COLUMNS = [
    "SUCCESS",
    "MESSAGEID",
    "MESSAGE",
    "GUESTTYPE",
    "GUESTNAME",
    "GUESTSURNAME",
    "PRODUCTNAME",
    "VALIDFROM",
    "VALIDTO",
    "FOTOURL",
    "PNRNO",
    "ISLOCAL",
    "LIGHTCODE",
    "BIRTHDATE",
    "GUESTUID",
    "MARKETID",
    "TTYPEIMGURL",
]

# The kiosk's command text as its data-access layer holds it, with the markers a driver
# rewrites.
KIOSK_READPASS = (
    "exec SP_PORTAL_TOUR_READPASS \r\n  @DATE = ?,\r\n\t@TURNSTILENO = ?,\r\n"
    "\t@TICKETID = ?,\r\n\t@CARDID  = ?  "
)
PHOTO_QUERY = (
    "SELECT TOP 1 PRT.ID, PRT.PHOTO, PRG.UID FROM PACKAGETOUR_RESERVATION_TEMPDATA "
    "PRT WITH (NOLOCK) INNER JOIN PACKAGETOUR_RESERVATION_GUEST PRG WITH (NOLOCK) "
    "ON PRT.GUESTUID = PRG.UID WHERE PRG.{column} = {marker}"
)


class TdsServer:
    def __init__(self):
        self._folder = tempfile.TemporaryDirectory(prefix="tds_server_test_")
        folder = Path(self._folder.name)
        self.port_file = folder / "port"
        self.log_file = folder / "calls.jsonl"
        self.control_file = folder / "control.json"
        self.user = "kiosk"
        self.password = secrets.token_hex(12)
        self.process = None
        self.port = None

    def start(self):
        self.process = subprocess.Popen(
            [
                PYTHON,
                str(SERVER),
                "--port",
                "0",
                "--port-file",
                str(self.port_file),
                "--user",
                self.user,
                f"--password={self.password}",
                "--log",
                str(self.log_file),
                "--control",
                str(self.control_file),
            ],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
        )
        deadline = time.monotonic() + START_TIMEOUT
        while not self.port_file.exists():
            if self.process.poll() is not None:
                raise RuntimeError("TDS stand-in did not start: " + self.process.stderr.read())
            if time.monotonic() > deadline:
                self.process.kill()
                raise RuntimeError("TDS stand-in did not write its port file")
            time.sleep(0.02)
        self.port = int(self.port_file.read_text())
        return self

    def stop(self, signum=signal.SIGTERM):
        """Stops the server and returns its exit status."""
        self.process.send_signal(signum)
        try:
            status = self.process.wait(timeout=10)
        finally:
            if self.process.poll() is None:
                self.process.kill()
            self.process.stderr.close()
            self._folder.cleanup()
        return status

    def set_control(self, **keys):
        """Written under another name and renamed, so the server never reads half a file."""
        temporary = self.control_file.with_suffix(".tmp")
        temporary.write_text(json.dumps(keys))
        os.replace(temporary, self.control_file)

    def clear_control(self):
        self.control_file.unlink(missing_ok=True)

    def calls(self, kind=None):
        if not self.log_file.exists():
            return []
        records = [json.loads(line) for line in self.log_file.read_text().splitlines()]
        return [r for r in records if kind is None or r["kind"] == kind]

    def last_call(self, key):
        """The newest logged call that has the given key, e.g. "readpass" or "photo"."""
        return next(r for r in reversed(self.calls()) if key in r)

    def odbc_string(self, password=None):
        return (
            f"Driver=FreeTDS;Server=127.0.0.1;Port={self.port};Database=KELVORA;"
            f"UID={self.user};PWD={password or self.password};TDS_Version=7.4;"
            "ClientCharset=UTF-8;Encryption=off"
        )
