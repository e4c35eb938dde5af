#!/usr/bin/python3
"""The real executable's commissioning check, "Kelvora --check", on a scratch site with the demo
peers: the SQL Server stand-in, the Modbus/TCP I/O module, the scanner's pseudo-terminal and a
pcscd with the virtual reader."""
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build").resolve()
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tools"))
sys.path.insert(0, str(HERE))

from kelvora_site import Site  # noqa: E402
from pcsc_stack import PcscStack  # noqa: E402
from sound_device import FileSoundCard, MissingSoundCard  # noqa: E402

HOLD = "Database.ini [Turnike] Kartli Gecis Resim Blekleme Suresi(sn)"
DATE = "Database.ini [Turnike] SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2)"


def set_key(path, section, key, value):
    """Rewrites one key of a test's settings file, in its encoding (UTF-8, or UTF-16 LE with its
    byte-order mark where the connection string is stored) and with its CR LF lines."""
    raw = path.read_bytes()
    encoding = "utf-16" if raw.startswith(b"\xff\xfe") else "utf-8"
    lines = raw.decode(encoding).split("\r\n")
    current = None
    for index, line in enumerate(lines):
        if line.startswith("["):
            current = line.strip("[]")
        elif current == section and line.split("=", 1)[0] == key:
            lines[index] = f"{key}={value}"
            break
    else:
        raise KeyError(f"[{section}] {key}")
    path.write_bytes("\r\n".join(lines).encode(encoding))


def snapshot(folder):
    """Every file and folder below `folder` with its size, time of change and mode."""
    result = {}
    for path in sorted(Path(folder).rglob("*")):
        info = path.lstat()
        result[str(path.relative_to(folder))] = (info.st_size, info.st_mtime_ns, info.st_mode)
    return result


class FakePeer:
    """A TCP peer on loopback that is no I/O module, for as long as the with block lasts."""

    ANSWERS = {
        "web server": b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n",
        "binary": bytes(range(10)),
    }

    def __init__(self, behaviour):
        self.behaviour = behaviour
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen()
        self.connections = []
        self.thread = threading.Thread(target=self.serve, daemon=True)

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(connection)
            if self.behaviour == "hang-up":
                connection.close()
            elif self.behaviour in self.ANSWERS:
                connection.sendall(self.ANSWERS[self.behaviour])

    def __enter__(self):
        self.thread.start()
        return self.listener.getsockname()[1]

    def __exit__(self, *exception):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        for connection in self.connections:
            connection.close()
        self.thread.join(timeout=5)


class CommissioningCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pcsc_folder = tempfile.TemporaryDirectory()
        cls.pcsc = PcscStack(cls.pcsc_folder.name)
        cls.pcsc.start("Virtual PCD")

    @classmethod
    def tearDownClass(cls):
        cls.pcsc.stop()
        cls.pcsc_folder.cleanup()

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.site = Site(
            self.folder.name, BUILD, turnstile_id="7", keyboard_emulation=False, admin_mode=False
        )
        self.addCleanup(self.site.stop)
        self.site.start_database()
        self.site.start_io_module()
        self.site.start_scanner_port()
        self.site.write_settings()
        self.database_ini = self.site.app / "Database.ini"
        self.database_ini.chmod(0o640)
        self.wrapper = []
        self.sound_card = FileSoundCard(Path(self.folder.name) / "sound")

    def check(self, executable="Kelvora", started_as=None):
        environment = {
            key: value
            for key, value in os.environ.items()
            if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")
        }
        environment["KELVORA_CONFIG_DIR"] = str(self.site.config)
        # As a fitter's shell at a Turkish site: its case rules must not hide the ODBC driver.
        environment["LANG"] = "tr_TR.UTF-8"
        environment.update(self.sound_card.environment())
        result = subprocess.run(
            self.wrapper + [str(started_as or self.site.app / executable), "--check"],
            env=environment,
            capture_output=True,
            text=True,
            timeout=120,
        )
        self.output = result.stdout + result.stderr
        for secret in (self.site.db_password, "Password=", "PWD="):
            self.assertNotIn(secret, self.output)
        return result.returncode, result.stdout.splitlines()

    def good_site_lines(self):
        app = self.site.app
        return [
            f"OK   Config.ini: {self.site.config}/Config.ini can be read and written back",
            f"OK   Database.ini: {app}/Database.ini, mode 0640, can be read and written back",
            "OK   Config.ini [Turnike] ID: 7",
            "OK   Config.ini [Turnike] IP: 127.0.0.1",
            f"OK   Config.ini [Turnike] Port: {self.site.io_port}",
            "OK   Config.ini [Turnike] TimeOut: 1000 ms",
            "OK   Config.ini [KartOkuyucu] KeyboardEmulation: 0 (a PC/SC card reader)",
            "OK   Config.ini [Genel] AdminMode: 0 (service mode off)",
            f"OK   {HOLD}: 2 s",
            f"OK   {DATE}: 1 (the validity date over the photo)",
            "OK   Database.ini [Sql Server Params] Param1: decodes to an OLE DB connection string "
            "(login time-out 15 s)",
            re.compile(r"OK   database: answered SELECT 1 in \d+ ms \(login time-out 15 s\)$"),
            "OK   event loop: a pass can hold it 163.2 s of the watchdog's 240.0 s, the start "
            "17.0 s of its limit of 60.0 s",
            f"OK   I/O module: 127.0.0.1:{self.site.io_port} answered a read of its outputs",
            f"OK   Config.ini [BarkodOkuyucu] Port: {self.site.scanner} opens",
            'OK   Config.ini [KartOkuyucu] Port: "Virtual PCD" picks the reader "Virtual PCD 00 00"',
            f"OK   Database.ini [Turnike] Resim Dizini: {self.folder.name}/photos/ can be read",
            re.compile(
                rf"OK   BiletTipiResim: {re.escape(str(app))}/BiletTipiResim can be read "
                r"\(\d+ files?\)$"
            ),
            "OK   Config.ini [Ses] Acik: 0, not set (sound off)",
            "OK   sound: off, nothing is played",
        ]

    def settings_folder_not_writable(self):
        return (
            f"FAIL Config.ini: the folder {self.site.config} cannot be written by this user, "
            "and the kiosk writes its settings back at every start (a new file renamed over the "
            "old one)"
        )

    def assertLines(self, lines, expected):
        self.assertEqual(len(lines), len(expected), "\n".join(lines))
        for line, wanted in zip(lines, expected):
            if isinstance(wanted, str):
                self.assertEqual(line, wanted)
            else:
                self.assertRegex(line, wanted)

    def assertOneFault(self, index, fault_line):
        """Runs the check; the line at `index` is `fault_line` and every other line is as on a
        good site."""
        code, lines = self.check()
        expected = self.good_site_lines()
        expected[index] = fault_line
        self.assertLines(lines[:-1], expected)
        self.assertEqual(lines[-1], f"1 of {len(expected)} checks failed.")
        self.assertEqual(code, 1)

    def test_a_good_site_passes_and_nothing_is_written_or_switched(self):
        watched = (self.site.app, self.site.config)
        before = [snapshot(folder) for folder in watched]
        coils_before = self.site.coils()
        code, lines = self.check()
        self.assertLines(lines[:-1], self.good_site_lines())
        self.assertEqual(lines[-1], "All 20 checks passed.")
        self.assertEqual(code, 0, self.output)
        self.assertEqual([snapshot(folder) for folder in watched], before)
        self.assertEqual(self.site.coil_changes(), [])
        self.assertEqual(self.site.coils(), coils_before)
        self.assertEqual(self.site.read_pass_calls(), [])

    def test_a_wrong_io_module_address(self):
        # Nothing listens there: the module's port is taken on 127.0.0.1 only.
        set_key(self.site.config / "Config.ini", "Turnike", "IP", "127.0.0.2")
        expected = self.good_site_lines()
        expected[3] = "OK   Config.ini [Turnike] IP: 127.0.0.2"
        code, lines = self.check()
        expected[13] = (
            f"FAIL I/O module: 127.0.0.2:{self.site.io_port} refused the connection: "
            "nothing listens on that port"
        )
        self.assertLines(lines[:-1], expected)
        self.assertEqual(code, 1)

    def test_the_check_says_what_a_peer_that_is_no_io_module_did(self):
        # Each peer takes the connection and then: says nothing, hangs up, or answers at once
        # with something that is not Modbus/TCP.
        cases = {
            "silent": "no answer from {peer} within 1000 ms: it took the connection and said "
            "nothing",
            "hang-up": "{peer} closed the connection without answering a Modbus read",
            "web server": '{peer} answered a Modbus read with something else: "HTTP/1.1 400 '
            'Bad Request"',
            "binary": "{peer} answered a Modbus read with something else: 00 01 02 03 04 05 06 "
            "07 08 09",
        }
        for behaviour, text in cases.items():
            with self.subTest(peer=behaviour), FakePeer(behaviour) as port:
                set_key(self.site.config / "Config.ini", "Turnike", "Port", str(port))
                started = time.monotonic()
                code, lines = self.check()
                self.assertEqual(
                    lines[13], "FAIL I/O module: " + text.format(peer=f"127.0.0.1:{port}")
                )
                self.assertEqual(code, 1)
                self.assertLess(time.monotonic() - started, 15)

    def test_an_address_that_is_no_ipv4_address_is_not_tried(self):
        set_key(self.site.config / "Config.ini", "Turnike", "IP", "192.168.1.300")
        code, lines = self.check()
        self.assertEqual(
            lines[3],
            'FAIL Config.ini [Turnike] IP: "192.168.1.300" is not an IPv4 '
            "address (four numbers from 0 to 255 with dots, such as "
            "192.168.1.100)",
        )
        self.assertEqual(
            lines[13], "FAIL I/O module: not asked: mend its settings in [Turnike] first"
        )
        self.assertEqual(lines[-1], "2 of 20 checks failed.")
        self.assertEqual(code, 1)

    def test_an_unknown_serial_port(self):
        set_key(self.site.config / "Config.ini", "BarkodOkuyucu", "Port", "COM42")
        self.assertOneFault(
            14,
            "FAIL Config.ini [BarkodOkuyucu] Port: COM42 (/dev/ttyS41): "
            "Unable to open com port: No such file or directory",
        )

    def test_the_reader_on_the_second_slot(self):
        set_key(self.site.config / "Config.ini", "KartOkuyucu", "Port", "pcd 00 01")
        code, lines = self.check()
        self.assertEqual(
            lines[15],
            'OK   Config.ini [KartOkuyucu] Port: "pcd 00 01" picks the reader "Virtual PCD 00 01"',
        )
        self.assertEqual(code, 0, self.output)

    def test_an_unmatched_reader_name(self):
        set_key(self.site.config / "Config.ini", "KartOkuyucu", "Port", "ACR122")
        self.assertOneFault(
            15,
            'FAIL Config.ini [KartOkuyucu] Port: USB14MLib.so opens no reader for "ACR122": no '
            "reader's name contains it, or pcscd does not run (`pcsc_scan` lists the readers)",
        )

    def test_a_keyboard_reader_needs_no_pcsc_reader(self):
        set_key(self.site.config / "Config.ini", "KartOkuyucu", "Port", "ACR122")
        set_key(self.site.config / "Config.ini", "KartOkuyucu", "KeyboardEmulation", "1")
        code, lines = self.check()
        self.assertEqual(
            lines[6],
            "OK   Config.ini [KartOkuyucu] KeyboardEmulation: 1 (a card "
            "reader that types into the window)",
        )
        self.assertEqual(
            lines[15],
            "OK   Config.ini [KartOkuyucu] Port: not used: with "
            "KeyboardEmulation=1 the card reader types into the kiosk's "
            "window",
        )
        self.assertEqual(code, 0, self.output)

    def test_a_stopped_database(self):
        self.site.stop_database()
        self.assertOneFault(11, re.compile(r"FAIL database: Bağlantı başarısız oldu\. .+"))

    def test_a_world_readable_database_ini(self):
        self.database_ini.chmod(0o644)
        self.assertOneFault(
            1,
            f"FAIL Database.ini: {self.site.app}/Database.ini can be read by "
            "every user (mode 0644), and it holds the database password; "
            "chmod o-r it",
        )

    def test_a_missing_turnstile_number_and_a_bad_date_position(self):
        set_key(self.site.config / "Config.ini", "Turnike", "ID", "")
        set_key(
            self.database_ini, "Turnike", "SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2)", "3"
        )
        code, lines = self.check()
        self.assertEqual(
            lines[2],
            "FAIL Config.ini [Turnike] ID: missing; the kiosk does not start without the number",
        )
        self.assertEqual(
            lines[9],
            f'FAIL {DATE}: "3" is neither 1 nor 2; the validity date would ' "be shown nowhere",
        )
        self.assertEqual(lines[-1], "2 of 20 checks failed.")
        self.assertEqual(code, 1)

    def test_pcscd_gone(self):
        type(self).pcsc.stop()
        self.addCleanup(lambda: type(self).pcsc.start("Virtual PCD"))
        self.assertOneFault(
            15,
            'FAIL Config.ini [KartOkuyucu] Port: USB14MLib.so opens no reader for "Virtual PCD": '
            "no reader's name contains it, or pcscd does not run (`pcsc_scan` lists the readers)",
        )

    def test_a_fitter_who_cannot_read_database_ini_is_told_so(self):
        # Another user than the owner, as a fitter who forgot to run the check as the kiosk's.
        for folder in (Path(self.folder.name), self.site.app, self.site.config):
            folder.chmod(0o755)
        self.wrapper = ["/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        code, lines = self.check()
        self.assertEqual(lines[0], self.settings_folder_not_writable())
        self.assertEqual(
            lines[1],
            f"FAIL Database.ini: {self.site.app}/Database.ini cannot be "
            "read by this user; run the check as the kiosk's user",
        )
        self.assertEqual(code, 1)

    def test_the_kiosks_user_who_cannot_write_the_settings_folder_is_told_so(self):
        # Everything is the kiosk user's but the settings folder, as after a "chown root" of it:
        # the kiosk could read its settings and not start.
        for path in [Path(self.folder.name), *Path(self.folder.name).rglob("*")]:
            os.chown(path, 65534, 65534, follow_symlinks=False)
        os.chown(self.site.config, 0, 0)
        self.site.config.chmod(0o755)
        self.wrapper = ["/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        code, lines = self.check()
        self.assertEqual(lines[0], self.settings_folder_not_writable())
        self.assertEqual(
            lines[1],
            f"OK   Database.ini: {self.site.app}/Database.ini, mode 0640, can be read and "
            "written back",
        )
        self.assertEqual(code, 1)

    def test_a_time_out_or_hold_that_lets_a_pass_reach_the_watchdog(self):
        figures = (
            "2 × 15.0 s to connect, 2 × 60.0 s for statements, {io} for the I/O module, {holds} "
            "of holds, 1.2 s of pauses"
        )
        cases = [
            (
                self.site.config / "Config.ini",
                "TimeOut",
                "12000",
                5,
                "OK   Config.ini [Turnike] TimeOut: 12000 ms",
                "262.2 s",
                figures.format(io="9 × 12.0 s", holds="3.0 s"),
            ),
            (
                self.database_ini,
                "Kartli Gecis Resim Blekleme Suresi(sn)",
                "60",
                8,
                f"OK   {HOLD}: 60 s",
                "250.2 s",
                figures.format(io="9 × 1.0 s", holds="90.0 s"),
            ),
        ]
        for path, key, value, index, setting_line, longest, figures in cases:
            with self.subTest(key):
                before = path.read_bytes()
                set_key(path, "Turnike", key, value)
                expected = self.good_site_lines()
                expected[index] = setting_line
                expected[12] = (
                    f"FAIL event loop: a pass can hold it {longest} ({figures}), which reaches "
                    "the watchdog's 240.0 s; lower [Turnike] TimeOut, the hold time or the "
                    "connection string's Connect Timeout"
                )
                # The next case starts from the good site even when this one fails.
                try:
                    code, lines = self.check()
                    self.assertLines(lines[:-1], expected)
                    self.assertEqual(lines[-1], "1 of 20 checks failed.")
                    self.assertEqual(code, 1)
                finally:
                    path.write_bytes(before)

    def turn_the_sound_on(self):
        with open(self.site.config / "Config.ini", "ab") as config:
            config.write(b"[Ses]\r\nAcik=1\r\n")

    def test_the_sound_is_checked_without_playing_it(self):
        self.turn_the_sound_on()
        expected = self.good_site_lines()
        expected[18] = (
            "OK   Config.ini [Ses] Acik: 1 (sound on: a chime for a grant, two low tones for a "
            "refusal)"
        )
        expected[19] = (
            "OK   sound: ALSA's default device takes both sounds: onay.wav (0.30 s, built in), "
            "ret.wav (0.40 s, built in)"
        )
        code, lines = self.check()
        self.assertLines(lines[:-1], expected)
        self.assertEqual(code, 0, self.output)
        # The device was opened for each sound and closed with nothing played into it.
        recordings = self.sound_card.recordings()
        self.assertEqual(len(recordings), 2)
        self.assertEqual([path.stat().st_size for path in recordings], [44, 44])

    def test_a_missing_sound_card(self):
        self.turn_the_sound_on()
        self.sound_card = MissingSoundCard(Path(self.folder.name) / "sound")
        code, lines = self.check()
        self.assertRegex(
            lines[19],
            r"^FAIL sound: cannot open ALSA's default device: .+; is there a sound card "
            r"\(`aplay -l` lists them\), and is the kiosk's user in the group audio\?$",
        )
        self.assertEqual(lines[-1], "1 of 20 checks failed.")
        self.assertEqual(code, 1)

    def test_a_sound_file_of_the_site_that_cannot_be_played(self):
        self.turn_the_sound_on()
        (self.site.config / "ret.wav").write_bytes(b"ID3\x04 an MP3 file")
        code, lines = self.check()
        self.assertEqual(
            lines[19],
            f"FAIL sound: {self.site.config}/ret.wav: not a WAV file; the kiosk would play its "
            "built-in sound instead",
        )
        self.assertEqual(code, 1)

    def test_test_mode_checks_the_test_databases_string(self):
        os.link(self.site.app / "Kelvora", self.site.app / "KelvoraTest")
        code, lines = self.check("KelvoraTest")
        self.assertEqual(
            lines[10],
            "FAIL Database.ini [Sql Server Params] TestParam1: empty; "
            "store the connection string with kelvora-connection-string",
        )
        self.assertEqual(lines[11], "FAIL database: not asked: no usable connection string")
        self.assertEqual(code, 1)

    def test_a_symbolic_link_named_kelvora_test_checks_the_test_databases_string(self):
        link = Path(self.folder.name) / "bin" / "KelvoraTest"
        link.parent.mkdir()
        link.symlink_to(self.site.app / "Kelvora")
        code, lines = self.check(started_as=link)
        self.assertEqual(
            lines[1],
            f"OK   Database.ini: {self.site.app}/Database.ini, mode 0640, can be read and "
            "written back",
        )
        self.assertEqual(
            lines[10],
            "FAIL Database.ini [Sql Server Params] TestParam1: empty; "
            "store the connection string with kelvora-connection-string",
        )
        self.assertEqual(code, 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
