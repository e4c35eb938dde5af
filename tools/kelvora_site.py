"""A whole Kelvora site on this machine, on loopback: the SQL Server stand-in with its sample
guests, a Modbus/TCP I/O module, the scanner's serial port (a pseudo-terminal pair), settings
written for them, and the real kiosk executable in a window (under its own Xvfb when asked).
The demo (tools/site.py) and the end-to-end tests both build their site with it."""
import json
import os
import secrets
import shutil
import signal
import subprocess
import time
from pathlib import Path

TOOLS = Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3"
SAMPLES = json.loads((TOOLS / "tds_server" / "sample_site.json").read_text(encoding="utf-8"))


def sample_passes():
    """The sample guests by what a person would ask for: granted or refused, ticket or card."""
    passes = {}
    for guest in SAMPLES["guests"]:
        granted = guest["answer"].get("MESSAGEID") == 1
        kind = "card" if guest.get("card") else "ticket"
        value = guest["card"] if guest.get("card") else guest["uid"].lower()
        passes.setdefault(f"{'granted' if granted else 'refused'}-{kind}", value)
    return passes


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    raise TimeoutError(f"timed out waiting for {what}")


def read_port_file(path, process, timeout=20):
    def port():
        if process.poll() is not None:
            raise RuntimeError(f"{process.args[1]} ended with {process.returncode}")
        try:
            return int(Path(path).read_text().strip())
        except (FileNotFoundError, ValueError):
            return None

    return wait_for(port, timeout, f"{path}")


class Site:
    def __init__(
        self,
        folder,
        build,
        turnstile_id="1",
        keyboard_emulation=True,
        admin_mode=True,
        hold_seconds="2",
        screen="1024x768x24",
        environment=None,
        database_data=None,
        sound=None,
    ):
        self.folder = Path(folder)
        self.build = Path(build)
        self.app = self.folder / "app"
        self.config = self.folder / "config"
        self.turnstile_id = turnstile_id
        self.keyboard_emulation = keyboard_emulation
        self.admin_mode = admin_mode
        self.hold_seconds = hold_seconds
        self.screen = screen
        # For the kiosk, such as KELVORA_SCALE; a variable given as None is left unset.
        self.environment = environment or {}
        self.database_data = database_data  # the stand-in's guests, when not its samples
        self.sound = sound  # [Ses] Acik; None leaves the kiosk to write its default
        self.processes = {}
        self.display = None
        self.db_password = secrets.token_hex(12)

    # --- peers -----------------------------------------------------------------------------
    def start_database(self, port=0):
        port_file = self.folder / "db.port"
        port_file.unlink(missing_ok=True)
        process = self._spawn(
            "database",
            [
                PYTHON,
                str(TOOLS / "tds_server" / "tds_server.py"),
                "--port",
                str(port),
                "--port-file",
                str(port_file),
                "--user",
                "kiosk",
                f"--password={self.db_password}",
                "--log",
                str(self.folder / "db-calls.jsonl"),
                "--control",
                str(self.folder / "db-control.json"),
                *(["--data", str(self.database_data)] if self.database_data else []),
            ],
        )
        self.db_port = read_port_file(port_file, process)

    def stop_database(self):
        self._stop("database")

    def start_io_module(self, port=0):
        port_file = self.folder / "io.port"
        port_file.unlink(missing_ok=True)
        process = self._spawn(
            "io",
            [
                PYTHON,
                str(TOOLS / "modbus_server.py"),
                "--port",
                str(port),
                "--port-file",
                str(port_file),
                "--log",
                str(self.folder / "coils.log"),
            ],
        )
        self.io_port = read_port_file(port_file, process)

    def stop_io_module(self):
        self._stop("io")

    def start_scanner_port(self):
        self.scanner = self.folder / "scanner"
        self.scanner_input = self.folder / "scanner-input"
        self._spawn(
            "scanner",
            [
                "socat",
                f"pty,raw,echo=0,link={self.scanner}",
                f"pty,raw,echo=0,link={self.scanner_input}",
            ],
        )
        wait_for(
            lambda: self.scanner.exists() and self.scanner_input.exists(), 10, "the scanner port"
        )

    def stop_scanner_port(self):
        self._stop("scanner")

    def start_display(self):
        read_end, write_end = os.pipe()
        # Without -noreset the server starts over whenever its last client leaves, as each xdotool
        # the harness runs does; on a loaded machine kiosks were turned away ("could not connect
        # to display") while the display took other clients before and after.
        with open(self.folder / "display.log", "ab") as log:
            self._spawn(
                "display",
                [
                    "Xvfb",
                    "-displayfd",
                    str(write_end),
                    "-screen",
                    "0",
                    self.screen,
                    "-nolisten",
                    "tcp",
                    "-noreset",
                ],
                pass_fds=(write_end,),
                stderr=log,
            )
        os.close(write_end)
        with os.fdopen(read_end) as chosen:
            self.display = ":" + chosen.readline().strip()
        # The kiosk is started only on a display that takes a client: it does not wait for one.
        wait_for(
            lambda: self._x(["xdotool", "getdisplaygeometry"]).returncode == 0,
            20,
            f"the display {self.display} to take a client",
        )

    # --- the kiosk -------------------------------------------------------------------------
    def write_settings(self):
        """Settings for the peers, and a copy of the built kiosk, so each site has its own
        executable folder (Database.ini, BiletTipiResim) beside its own executable."""
        self.app.mkdir(parents=True, exist_ok=True)
        self.config.mkdir(parents=True, exist_ok=True)
        for name in ("Kelvora", "MXIO.so", "USB14MLib.so", "kelvora-connection-string"):
            if (self.build / name).exists():
                # Copied beside and renamed over, so a copy still running elsewhere is no obstacle.
                shutil.copy2(self.build / name, self.app / f".{name}.new")
                os.replace(self.app / f".{name}.new", self.app / name)
        lines = [
            "[KartOkuyucu]",
            "Port=Virtual PCD",
            f"KeyboardEmulation={1 if self.keyboard_emulation else 0}",
            "[BarkodOkuyucu]",
            f"Port={self.scanner}",
            "[Turnike]",
            "IP=127.0.0.1",
            f"Port={self.io_port}",
            "TimeOut=1000",
        ]
        if self.turnstile_id is not None:
            lines.append(f"ID={self.turnstile_id}")
        lines += ["[Genel]", f"AdminMode={1 if self.admin_mode else 0}"]
        if self.sound is not None:
            lines += ["[Ses]", f"Acik={self.sound}"]
        (self.config / "Config.ini").write_text("\r\n".join(lines) + "\r\n", encoding="utf-8")

        photos = self.folder / "photos"
        photos.mkdir(exist_ok=True)
        (self.app / "Database.ini").write_text(
            "[Turnike]\r\n"
            f"Kartli Gecis Resim Blekleme Suresi(sn)={self.hold_seconds}\r\n"
            f"Resim Dizini={photos}/\r\n"
            "SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2)=1\r\n",
            encoding="utf-8",
        )
        plain = (
            f"Provider=SQLOLEDB.1;Password={self.db_password};Persist Security Info=True;"
            f"User ID=kiosk;Initial Catalog=DRUVEX;Data Source=127.0.0.1,{self.db_port}"
        )
        subprocess.run(
            [str(self.app / "kelvora-connection-string"), str(self.app / "Database.ini")],
            input=plain.encode(),
            check=True,
            capture_output=True,
        )
        # It holds the password: readable by the kiosk's user only, as at a site.
        (self.app / "Database.ini").chmod(0o640)
        self._draw_ticket_type_pictures()

    def _draw_ticket_type_pictures(self):
        folder = self.app / "BiletTipiResim"
        folder.mkdir(exist_ok=True)
        sample = TOOLS.parent / "resources" / "ticket_sample.jpg"
        names = {g["answer"].get("TTYPEIMGURL") for g in SAMPLES["guests"]} - {None, ""}
        for name in names:
            subprocess.run(
                ["convert", str(sample), "-resize", "200x200", str(folder / name)], check=True
            )

    def start_kiosk(self):
        # The site's regional settings are Turkish, as the kiosk's unit sets them: dates and times
        # as a Turkish PC shows them, and Turkish case rules for whatever reads LC_CTYPE.
        environment = dict(os.environ, KELVORA_CONFIG_DIR=str(self.config), LANG="tr_TR.UTF-8")
        for overriding in ("LC_ALL", "LC_CTYPE"):
            environment.pop(overriding, None)
        environment.update(self.environment)
        environment = {name: value for name, value in environment.items() if value is not None}
        if self.display:
            environment["DISPLAY"] = self.display
        with open(self.folder / "kiosk.log", "ab") as log:
            self._spawn(
                "kiosk",
                [str(self.app / "Kelvora")],
                env=environment,
                stdout=log,
                stderr=subprocess.STDOUT,
            )

    def kiosk_window(self, timeout=60):
        def find():
            # A site attached to from another command knows the window, not the kiosk's process.
            if "kiosk" in self.processes and self.kiosk_ended():
                raise RuntimeError(
                    f"the kiosk ended before its window showed; {self.kiosk_state()}"
                )
            result = self._x(["xdotool", "search", "--onlyvisible", "--name", "^fMain$"])
            return (
                result.stdout.split()[0]
                if result.returncode == 0 and result.stdout.split()
                else None
            )

        try:
            return wait_for(find, timeout, "the kiosk's window")
        except TimeoutError as error:
            raise TimeoutError(f"{error}; {self.kiosk_state()}") from None

    def kiosk_state(self):
        """What the kiosk was doing, for a failure's message: alive or its exit, and its output."""
        process = self.processes.get("kiosk")
        state = "not started" if process is None else f"exit status {process.poll()}"
        if process is not None and process.poll() is None:
            state = "running"
        log = self.folder / "kiosk.log"
        output = log.read_text(errors="replace")[-3000:] if log.exists() else ""
        return (
            f"the kiosk is {state}; its output:\n{output}{self._kiosk_stacks()}"
            f"{self._display_state()}"
        )

    def _display_state(self):
        """Whether the site's own display still runs and takes a client, and what it wrote."""
        process = self.processes.get("display")
        if process is None:
            return ""
        number = self.display.lstrip(":")
        client = self._x(["xdotool", "getdisplaygeometry"])
        log = self.folder / "display.log"
        written = log.read_text(errors="replace")[-2000:] if log.exists() else ""
        sockets = subprocess.run(["ss", "-xlp"], capture_output=True, text=True).stdout
        listeners = [line for line in sockets.splitlines() if f"X11-unix/X{number} " in line]
        return (
            f"\nthe display {self.display}: Xvfb {process.pid} "
            f"{'runs' if process.poll() is None else f'ended with {process.poll()}'}; "
            f"a client now: {'taken' if client.returncode == 0 else client.stderr.strip()}\n"
            f"listeners: {listeners}\nits output:\n{written}"
        )

    def _kiosk_stacks(self):
        """Where a kiosk that is still running waits, when gdb is at hand."""
        process = self.processes.get("kiosk")
        if process is None or process.poll() is not None or not shutil.which("gdb"):
            return ""
        command = ["gdb", "-batch", "-p", str(process.pid), "-ex", "thread apply all bt"]
        result = subprocess.run(command, capture_output=True, text=True, timeout=60)
        return "\nits threads:\n" + result.stdout[-6000:]

    def kiosk_ended(self):
        return self.processes["kiosk"].poll() is not None

    def start(self, display=False):
        self.folder.mkdir(parents=True, exist_ok=True)
        try:
            if display:
                self.start_display()
            self.start_database()
            self.start_io_module()
            self.start_scanner_port()
            self.write_settings()
            self.start_kiosk()
        except BaseException:
            self.stop()
            raise

    def save_state(self):
        state = {
            "build": str(self.build),
            "display": self.display,
            "db_port": self.db_port,
            "io_port": self.io_port,
            "scanner_input": str(self.scanner_input),
        }
        (self.folder / "site.json").write_text(json.dumps(state, indent=1))

    @classmethod
    def attach(cls, folder):
        """The running site in that folder, for the person's commands."""
        state = json.loads((Path(folder) / "site.json").read_text())
        site = cls(folder, state["build"])
        site.display = state["display"]
        site.db_port = state["db_port"]
        site.io_port = state["io_port"]
        site.scanner_input = Path(state["scanner_input"])
        return site

    # --- what a guest and a person do ------------------------------------------------------
    def scan(self, text):
        with open(self.scanner_input, "wb", buffering=0) as port:
            port.write(text.encode("latin-1") + b"\r")

    def type_card(self, number):
        window = self.kiosk_window()
        self._x(["xdotool", "windowfocus", "--sync", window])
        time.sleep(1.2)  # the kiosk gives its card edit the focus once a second
        self._x(["xdotool", "type", "--delay", "30", number])
        self._x(["xdotool", "key", "Return"])

    def coils(self, count=4):
        result = subprocess.run(
            [
                PYTHON,
                str(TOOLS / "modbus_coils.py"),
                "--port",
                str(self.io_port),
                "--count",
                str(count),
            ],
            capture_output=True,
            text=True,
            timeout=20,
        )
        return [line.endswith(" on") for line in result.stdout.splitlines()]

    def coil_changes(self):
        log = self.folder / "coils.log"
        return (
            [line.split(" ", 1)[1] for line in log.read_text().splitlines()] if log.exists() else []
        )

    def coil_switched_on(self, coil, after=0.0):
        """The wall-clock time the module's log gives for the coil's first switch-on after a
        moment, or None."""
        log = self.folder / "coils.log"
        for line in log.read_text().splitlines() if log.exists() else []:
            stamp, change = line.split(" ", 1)
            moment = time.mktime(time.strptime(stamp[:19], "%Y-%m-%dT%H:%M:%S")) + float(
                "0" + stamp[19:]
            )
            if change == f"coil {coil} on" and moment > after:
                return moment
        return None

    def read_pass_calls(self):
        log = self.folder / "db-calls.jsonl"
        if not log.exists():
            return []
        calls = [json.loads(line) for line in log.read_text(encoding="utf-8").splitlines() if line]
        return [call["readpass"] for call in calls if "readpass" in call]

    def screenshot(self, path):
        self._x(["import", "-window", "root", str(path)])

    def _x(self, command):
        environment = dict(os.environ)
        if self.display:
            environment["DISPLAY"] = self.display
        return subprocess.run(command, env=environment, capture_output=True, text=True, timeout=30)

    # --- processes -------------------------------------------------------------------------
    def _spawn(self, name, command, **options):
        options.setdefault("stdout", subprocess.DEVNULL)
        options.setdefault("stderr", subprocess.DEVNULL)
        self.processes[name] = subprocess.Popen(command, **options)
        return self.processes[name]

    def _stop(self, name):
        process = self.processes.pop(name, None)
        if process is None or process.poll() is not None:
            return
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def stop(self):
        for name in ("kiosk", "scanner", "io", "database", "display"):
            self._stop(name)
