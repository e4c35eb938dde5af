#!/usr/bin/python3
"""What the staff see of a lane from outside: the real kiosk under Xvfb with the database stand-in,
the Modbus/TCP I/O module and the scanner's pseudo-terminal, its journal lines on standard error,
its metrics through Debian's node_exporter, and its status line on a notify socket. One run goes
through a grant, a refusal, a database outage and its end, a setting that cannot be used and a
service button; another leaves the lane without a guest while its database stops and starts."""
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
from pathlib import Path

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build").resolve()
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))

from kelvora_site import SAMPLES, Site, sample_passes, wait_for  # noqa: E402

PASSES = sample_passes()
ARM = 3
GENEROUS = 30
NODE_EXPORTER = "/usr/bin/prometheus-node-exporter"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class NodeExporter:
    """Debian's node_exporter on loopback with only its textfile collector, on a folder."""

    def __init__(self, folder):
        self.folder = folder
        self.process = None
        for _ in range(5):
            self.port = free_port()
            self.process = subprocess.Popen(
                [
                    NODE_EXPORTER,
                    f"--web.listen-address=127.0.0.1:{self.port}",
                    "--collector.disable-defaults",
                    "--collector.textfile",
                    f"--collector.textfile.directory={folder}",
                ],
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
            )
            try:
                wait_for(lambda: self.process.poll() is not None or self.scrape(), 10, "exporter")
            except TimeoutError:
                pass
            if self.process.poll() is None and self.scrape():
                return
            self.stop()
        raise RuntimeError("node_exporter did not start")

    def scrape(self):
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/metrics", timeout=5) as r:
                return r.read().decode()
        except OSError:
            return ""

    def samples(self, prefix):
        return [line for line in self.scrape().splitlines() if line.startswith(prefix)]

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


class NotifySocket:
    """The service manager's end of NOTIFY_SOCKET: collects what the kiosk says."""

    def __init__(self, path):
        self.path = str(path)
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)
        self.socket.setblocking(False)
        self.received = []

    def statuses(self):
        while True:
            try:
                self.received.append(self.socket.recv(4096).decode())
            except BlockingIOError:
                break
        return [m[len("STATUS=") :] for m in self.received if m.startswith("STATUS=")]

    def close(self):
        self.socket.close()


class ALaneSeenFromOutside(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        root = Path(self.folder.name)
        textfiles = root / "textfile"
        textfiles.mkdir()
        self.exporter = NodeExporter(textfiles)
        self.addCleanup(self.exporter.stop)
        self.notify = NotifySocket(root / "notify")
        self.addCleanup(self.notify.close)
        self.site = Site(
            root / "site",
            BUILD,
            hold_seconds="0",
            environment={
                "KELVORA_METRICS_FILE": str(textfiles / "kelvora.prom"),
                "NOTIFY_SOCKET": self.notify.path,
            },
        )
        self.addCleanup(self.site.stop)
        self.site.folder.mkdir(parents=True)
        self.site.start_display()
        self.site.start_database()
        self.site.start_io_module()
        self.site.start_scanner_port()
        self.site.write_settings()
        # A typing slip in a setting the kiosk can live with: the validity date goes nowhere.
        database_ini = self.site.app / "Database.ini"
        text = database_ini.read_text(encoding="utf-16")
        database_ini.write_text(text.replace("Aciklamada(2)=1", "Aciklamada(2)=l"), "utf-16")
        self.started = time.monotonic()
        self.site.start_kiosk()
        self.window = self.site.kiosk_window()

    def journal(self, category=None):
        """The kiosk's journal lines so far, of one category when asked."""
        lines = (self.site.folder / "kiosk.log").read_text(encoding="utf-8").splitlines()
        if category is None:
            return lines
        return [line for line in lines if line.split(": ", 1)[0].endswith("kelvora." + category)]

    def wait_for_line(self, line):
        wait_for(lambda: line in self.journal(), GENEROUS, line)

    def gauge(self, name):
        """The one sample's value as node_exporter serves it, or None."""
        samples = self.exporter.samples(name + " ")
        return samples[0].split(" ")[1] if samples else None

    def wait_for_gauge(self, name, value):
        wait_for(lambda: self.gauge(name) == value, GENEROUS, f"{name} {value}")

    def assert_database_went_down_once(self):
        db = self.journal("db")
        self.assertEqual(len(db), 3, db)
        self.assertEqual(db[0], "<6>kelvora.db: database link up")
        self.assertTrue(
            db[1].startswith("<4>kelvora.db: database link down: Bağlantı başarısız oldu."), db[1]
        )
        self.assertEqual(db[2], "<6>kelvora.db: database link up")

    def press_service_button(self, design_x, design_y):
        fields = dict(
            line.split("=", 1)
            for line in self.site._x(
                ["xdotool", "getwindowgeometry", "--shell", self.window]
            ).stdout.split()
        )
        x, y = int(fields["X"]) + design_x, int(fields["Y"]) + design_y
        self.site._x(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])

    def test_the_journal_metrics_and_status_follow_a_day_at_the_gate(self):
        granted, refused = PASSES["granted-ticket"], PASSES["refused-ticket"]
        second_granted = SAMPLES["guests"][2]["uid"].lower()  # a child: blue light
        database = 'kelvora_link_up{link="database"}'

        # Before anyone comes: the devices' links are up.
        self.wait_for_gauge('kelvora_link_up{link="io_module"}', "1")
        self.wait_for_gauge('kelvora_link_up{link="scanner"}', "1")
        self.wait_for_gauge('kelvora_link_up{link="card_reader"}', "1")
        self.assertEqual(
            self.exporter.samples("kelvora_build_info"),
            [f'kelvora_build_info{{turnstile="1",version="{self.version()}"}} 1'],
        )

        self.site.scan(granted)
        self.wait_for_gauge('kelvora_outcomes_total{kind="granted"}', "1")
        self.assertEqual(self.gauge(database), "1")
        self.site.scan(refused)
        self.wait_for_gauge('kelvora_outcomes_total{kind="refused"}', "1")

        self.site.stop_database()
        self.site.scan(granted)
        self.wait_for_gauge(database, "0")
        self.assertEqual(self.gauge('kelvora_outcomes_total{kind="failed"}'), "1")
        self.site.start_database(port=self.site.db_port)
        self.site.scan(second_granted)
        self.wait_for_gauge(database, "1")
        self.wait_for_gauge('kelvora_outcomes_total{kind="granted"}', "2")
        self.assertEqual(self.gauge('kelvora_reads_total{kind="ticket"}'), "4")

        # The service technician releases the arm by hand ("Kolu Aç").
        self.press_service_button(77, 289)
        self.wait_for_line('<4>kelvora.service: service button "Kolu Aç" (release the arm): done')
        self.site._stop("kiosk")

        self.assertEqual(
            self.journal("pass")[:5],
            [
                f"<6>kelvora.pass: ticket read: {granted}",
                '<6>kelvora.pass: granted: MESSAGEID 1, MESSAGE "Geçiş onaylandı", light code 0',
                f"<6>kelvora.pass: ticket read: {refused}",
                "<6>kelvora.pass: refused: MESSAGEID 2, MESSAGE "
                '"Bilet daha önce kullanıldı!", light code 1',
                f"<6>kelvora.pass: ticket read: {granted}",
            ],
        )
        failure = self.journal("pass")[5]
        self.assertTrue(
            failure.startswith("<4>kelvora.pass: ticket request failed: Bağlantı başarısız oldu."),
            failure,
        )
        self.assertEqual(
            self.journal("pass")[6:],
            [
                f"<6>kelvora.pass: ticket read: {second_granted}",
                '<6>kelvora.pass: granted: MESSAGEID 1, MESSAGE "Geçiş onaylandı", light code 2',
            ],
        )
        self.assert_database_went_down_once()

        self.assertEqual(
            self.journal("settings"),
            [
                "<4>kelvora.settings: Database.ini [Turnike] SKTarihi Konumu Resim Uzerinde(1), "
                'Aciklamada(2): "l" is neither 1 nor 2; the validity date would be shown '
                f"nowhere; file {self.site.app}/Database.ini"
            ],
        )
        self.assertEqual(
            self.journal("io")[:2],
            [
                f"<6>kelvora.io: I/O module link up: 127.0.0.1:{self.site.io_port}",
                "<6>kelvora.io: output 0 (green light) off: done",
            ],
        )
        self.assertIn(
            [
                "<6>kelvora.io: output 0 (green light) off: done",
                "<6>kelvora.io: output 1 (red light) off: done",
                "<6>kelvora.io: output 2 (blue light) off: done",
                "<6>kelvora.io: output 3 (arm) off: done",
                "<6>kelvora.io: output 3 (arm) on: done",
                "<6>kelvora.io: output 0 (green light) on: done",
            ],
            [self.journal("io")[i : i + 6] for i in range(len(self.journal("io")))],
        )
        service = self.journal("service")
        self.assertEqual(
            service[0],
            f"<6>kelvora.service: start: version {self.version()}, " "turnstile 1, test mode no",
        )
        self.assertEqual(service[-1], "<6>kelvora.service: end")
        # Journalled after its write, with the write's result.
        kolu_ac = service.index(
            '<4>kelvora.service: service button "Kolu Aç" (release the arm): done'
        )
        self.assertEqual(
            self.journal()[self.journal().index(service[kolu_ac]) - 1],
            "<6>kelvora.io: output 3 (arm) on: done",
        )
        # What the error line showed: the refusal's text and the failed request's error.
        self.assertIn("<4>kelvora.service: error line: Bilet daha önce kullanıldı!", service)
        self.assertEqual(
            len([line for line in service if line.startswith("<4>kelvora.service: error line:")]),
            2,
            service,
        )
        self.assertEqual(
            self.journal("scanner"), [f"<6>kelvora.scanner: scanner link up: {self.site.scanner}"]
        )
        self.assertEqual(
            self.journal("card"),
            ["<6>kelvora.card: card reader link up: a reader that types, nothing to watch"],
        )
        self.assertIn(
            "database up, I/O module up, scanner up, card reader up", self.notify.statuses()
        )
        self.assertIn(
            "database down, I/O module up, scanner up, card reader up", self.notify.statuses()
        )
        self.assert_no_secret_or_guest_in_the_output()

    def wait_for_gauge_within(self, name, value, since, seconds):
        wait_for(
            lambda: self.gauge(name) == value,
            since + seconds - time.monotonic(),
            f"{name} {value} within {seconds} s",
        )

    def test_the_database_gauge_follows_the_link_without_a_guest(self):
        """After a restart overnight nobody comes for hours: the office must still see the link."""
        database = 'kelvora_link_up{link="database"}'
        self.wait_for_gauge_within(database, "1", self.started, 45)
        self.site.stop_database()
        self.wait_for_gauge_within(database, "0", time.monotonic(), 75)
        self.site.start_database(port=self.site.db_port)
        self.wait_for_gauge_within(database, "1", time.monotonic(), 75)
        self.site._stop("kiosk")

        self.assertEqual(self.journal("pass"), [])
        self.assert_database_went_down_once()
        self.assertEqual(
            [
                status
                for status in self.notify.statuses()
                if status.startswith(("database up", "database down"))
            ],
            [
                "database up, I/O module up, scanner up, card reader up",
                "database down, I/O module up, scanner up, card reader up",
                "database up, I/O module up, scanner up, card reader up",
            ],
        )

    def assert_no_secret_or_guest_in_the_output(self):
        output = (self.site.folder / "kiosk.log").read_text(encoding="utf-8")
        plain = (
            f"Provider=SQLOLEDB.1;Password={self.site.db_password};Persist Security Info=True;"
            f"User ID=kiosk;Initial Catalog=DRUVEX;Data Source=127.0.0.1,{self.site.db_port}"
        )
        secrets = [plain, self.site.db_password, "Password=", "PWD="]
        for guest in SAMPLES["guests"]:
            answer = guest["answer"]
            secrets += [answer[key] for key in ("GUESTNAME", "GUESTSURNAME") if answer.get(key)]
            if answer.get("BIRTHDATE"):
                year, month, day = answer["BIRTHDATE"][:10].split("-")
                secrets += [f"{year}-{month}-{day}", f"{day}.{month}.{year}"]
                secrets.append(f"{int(day)}.{int(month)}.{year}")  # as the welcome shows it
        for secret in secrets:
            self.assertNotIn(secret, output)

    def version(self):
        result = subprocess.run(
            [str(self.site.app / "Kelvora"), "--version"], capture_output=True, text=True
        )
        return result.stdout.split()[-1]


if __name__ == "__main__":
    unittest.main(verbosity=2)
