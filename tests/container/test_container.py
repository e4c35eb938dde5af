#!/usr/bin/python3
"""The kiosk's unit as systemd runs it: a container booted with systemd-nspawn -b from this
machine's own system, seen read-only with a writable layer in memory over it (nothing is
downloaded: the container has no network but its own loopback), the package that package_build
made installed in it with apt, and a drop-in that makes cage headless (no screen, no seat, no
terminal). Checked: systemctl start returns once the kiosk said READY=1; a killed kiosk is started
again after RestartSec and its stop commands write nothing; a stop ends the kiosk with its end
line and leaves the outputs as they were; a kiosk stopped with SIGSTOP is killed and started again
by the watchdog; the journal's priorities (warnings at 4, the prefix never in the text) and the
rate limit that keeps the compositor's flood from the kiosk's own lines; an upgrade to a newer
build keeps the settings and restarts the kiosk with the new version.

Exits with 77 (a skip), saying why, where the machine cannot boot such a container: not root, no
systemd-nspawn, no overlay file system, or a boot that does not come up."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build").resolve()
SOURCE = Path(__file__).resolve().parents[2]
ARTEFACTS = BUILD / "test-artefacts"
WORK = BUILD / "container-test"
PACKAGES_FOLDER = BUILD / "packages"
SKIP = 77

UNIT = "kelvora.service"
SETTINGS = "/etc/DruvexTurnike"
IO_PORT = 1502
ARM = 3
RESTART_SEC = 2.0

# The drop-in of the test: cage's headless back end with software rendering, and none of the
# terminal a container lacks (the unit's tty1 and its checks).
HEADLESS = """[Unit]
ConditionPathExists=
[Service]
Environment=WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
StandardInput=null
TTYPath=
TTYReset=no
TTYVHangup=no
TTYVTDisallocate=no
"""

# The container boots to this target: the basic system, the journal and the I/O module; none of
# the services this machine happens to have enabled.
TARGET = """[Unit]
Description=The container of Kelvora's unit test
Requires=basic.target
After=basic.target
AllowIsolate=yes
"""

# The lane: the I/O module on the container's loopback, a scanner port that does not exist (a
# warning in the journal), the keyboard-emulating card reader (no pcscd needed).
CONFIG = (
    "[KartOkuyucu]\r\nPort=COM3\r\nKeyboardEmulation=1\r\n"
    "[BarkodOkuyucu]\r\nPort=/dev/ttyKelvoraTest\r\n"
    f"[Turnike]\r\nIP=127.0.0.1\r\nPort={IO_PORT}\r\nTimeOut=1000\r\nID=7\r\n"
    "[Genel]\r\nAdminMode=0\r\n"
)


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.1)
    raise TimeoutError(f"timed out waiting for {what}")


class Container:
    """A booted container of this machine's system. Its overlay lives in a mount namespace of its
    own, so it goes away with the container, whatever ends it."""

    def __init__(self, packages):
        self.name = f"kelvora-test-{os.getpid()}"
        self.packages = packages
        self.process = None
        self.leader = None
        self.log = WORK / "nspawn.log"

    def boot(self):
        WORK.mkdir(parents=True, exist_ok=True)
        layer = WORK / "layer"
        layer.mkdir(exist_ok=True)
        setup = WORK / "boot.sh"
        setup.write_text(self.boot_script(layer))
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(
                ["unshare", "--mount", "--propagation", "private", "sh", "-e", str(setup)],
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=subprocess.STDOUT,
                start_new_session=True,
            )
        try:
            self.leader = wait_for(self.find_leader, 60, "the container's init")
            state = wait_for(self.system_state, 120, "the container's boot")
        except TimeoutError as error:
            raise RuntimeError(f"{error}; systemd-nspawn said:\n{self.output()}") from None
        if state not in ("running", "degraded"):
            raise RuntimeError(f"the container came up {state}")

    def boot_script(self, layer):
        root = layer / "root"
        # A host that runs systemd lets nspawn make a scope for the container; elsewhere (a build
        # container) it stays in the test's own cgroup and registers with no machine manager.
        register = ["--register=no"]
        if not Path("/run/systemd/system").is_dir():
            register.append("--keep-unit")
        nspawn = [
            "systemd-nspawn",
            f"--directory={root}",
            f"--machine={self.name}",
            *register,
            "--private-network",
            "--console=pipe",
            f"--bind-ro={self.packages}:/srv/kelvora-packages",
            f"--bind-ro={SOURCE / 'tools'}:/srv/kelvora-tools",
            "--boot",
            "--",
            "systemd.unit=kelvora-test.target",
        ]
        quoted = " ".join(f"'{part}'" for part in nspawn)
        return f"""
mount -t tmpfs -o mode=0755 kelvora-test '{layer}'
mkdir '{layer}/upper' '{layer}/work' '{root}'
mount -t overlay kelvora-test -o 'lowerdir=/,upperdir={layer}/upper,workdir={layer}/work' '{root}'
# A build container's image forbids maintainer scripts to start services; a machine does not.
rm -f '{root}/usr/sbin/policy-rc.d'
mkdir -p '{root}/etc/systemd/system/{UNIT}.d'
cat > '{root}/etc/systemd/system/{UNIT}.d/headless.conf' <<'END'
{HEADLESS}END
cat > '{root}/etc/systemd/system/kelvora-test.target' <<'END'
{TARGET}END
exec {quoted}
"""

    def find_leader(self):
        if self.process.poll() is not None:
            raise RuntimeError(f"systemd-nspawn ended:\n{self.output()}")
        nspawn = self.descendant(self.process.pid, "systemd-nspawn")
        return self.descendant(nspawn, "systemd") if nspawn else None

    @staticmethod
    def descendant(pid, name):
        children = subprocess.run(
            ["ps", "-o", "pid=,comm=", "--ppid", str(pid)], capture_output=True, text=True
        ).stdout.split("\n")
        for line in children:
            parts = line.split()
            if len(parts) == 2 and parts[1] == name:
                return int(parts[0])
        if name == "systemd-nspawn":
            # unshare has exec'd sh, which exec's systemd-nspawn: the same process.
            comm = Path(f"/proc/{pid}/comm").read_text().strip()
            return pid if comm == name else None
        return None

    def system_state(self):
        result = self.run(["systemctl", "is-system-running"], check=False)
        state = result.stdout.strip()
        return state if state in ("running", "degraded", "maintenance") else None

    def output(self):
        return self.log.read_text(errors="replace")[-4000:] if self.log.exists() else ""

    def run(self, command, check=True, timeout=120, **options):
        """A command inside the container, as root, with a plain environment."""
        result = subprocess.run(
            [
                "nsenter",
                f"--target={self.leader}",
                "--all",
                "env",
                "-i",
                "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                "LANG=C.UTF-8",
                "DEBIAN_FRONTEND=noninteractive",
                *command,
            ],
            capture_output=True,
            text=True,
            timeout=timeout,
            **options,
        )
        if check and result.returncode != 0:
            raise AssertionError(
                f"{command} ended with {result.returncode}:\n{result.stdout}{result.stderr}"
            )
        return result

    def path(self, path):
        """A file of the container, from here."""
        return Path(f"/proc/{self.leader}/root") / path.lstrip("/")

    def shutdown(self):
        if self.process is None or self.process.poll() is not None:
            return
        # systemd-nspawn asks the container's init to power off on SIGTERM.
        os.killpg(self.process.pid, signal.SIGTERM)
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=30)


def cannot_boot_here():
    """Why this machine cannot boot the container, or None."""
    if os.geteuid() != 0:
        return "systemd-nspawn needs root"
    for command in ("systemd-nspawn", "unshare", "nsenter"):
        if not shutil.which(command):
            return f"{command} is not installed"
    if "overlay" not in Path("/proc/filesystems").read_text():
        return "the kernel has no overlay file system"
    return None


class UnderSystemd(unittest.TestCase):
    container = None

    @classmethod
    def setUpClass(cls):
        cls.packages = json.loads((PACKAGES_FOLDER / "packages.json").read_text())
        container = CONTAINER
        cls.container = container
        cls.install(cls.packages["built"])
        cls.write_settings()
        # The I/O module, a transient service of the container.
        container.run(
            [
                "systemd-run",
                "--unit=kelvora-test-io",
                "--property=RuntimeDirectory=kelvora-test-io",
                "/usr/bin/python3",
                "/srv/kelvora-tools/modbus_server.py",
                "--port",
                str(IO_PORT),
                "--log",
                "/run/kelvora-test-io/coils.log",
            ]
        )
        wait_for(lambda: cls.coils() is not None, 30, "the I/O module")

    @classmethod
    def install(cls, package):
        deb = "/srv/kelvora-packages/" + Path(package["deb"]).name
        cls.container.run(["apt-get", "install", "--yes", deb], timeout=300)

    @classmethod
    def write_settings(cls):
        config = cls.container.path(f"{SETTINGS}/Config.ini")
        # Written into the file the package made, which keeps its owner, kelvora.
        with open(config, "w", encoding="utf-8", newline="") as file:
            file.write(CONFIG)

    @classmethod
    def coils(cls):
        result = cls.container.run(
            [
                "/usr/bin/python3",
                "/srv/kelvora-tools/modbus_coils.py",
                "--port",
                str(IO_PORT),
                "--count",
                "4",
            ],
            check=False,
        )
        if result.returncode != 0:
            return None
        return [line.endswith(" on") for line in result.stdout.splitlines()]

    @classmethod
    def set_coils(cls, states):
        script = (
            "from pymodbus.client import ModbusTcpClient\n"
            f"client = ModbusTcpClient('127.0.0.1', port={IO_PORT})\n"
            "client.connect()\n"
            f"client.write_coils(0, {states!r})\n"
            "client.close()\n"
        )
        cls.container.run(["/usr/bin/python3", "-c", script])

    # --- the unit --------------------------------------------------------------------------
    def systemctl(self, *arguments, check=True, timeout=120):
        return self.container.run(["systemctl", *arguments], check=check, timeout=timeout)

    def show(self, *properties):
        result = self.systemctl("show", UNIT, *[f"--property={name}" for name in properties])
        return dict(line.split("=", 1) for line in result.stdout.splitlines() if "=" in line)

    def start(self):
        self.systemctl("reset-failed", UNIT, check=False)
        begun = time.monotonic()
        self.systemctl("start", UNIT)
        self.addCleanup(self.systemctl, "stop", UNIT, check=False)
        return time.monotonic() - begun

    def kiosk_pid(self, main_pid=None):
        main_pid = main_pid or self.show("MainPID")["MainPID"]
        result = self.container.run(["pgrep", "--parent", main_pid, "--exact", "kelvora"], False)
        return int(result.stdout.split()[0]) if result.stdout.split() else None

    def journal(self, since_cursor=None):
        """The unit's journal entries, each with its text as a string."""
        command = ["journalctl", "--unit", UNIT, "--output=json", "--no-pager", "--boot"]
        if since_cursor:
            command.append(f"--after-cursor={since_cursor}")
        entries = []
        for line in self.container.run(command).stdout.splitlines():
            entry = json.loads(line)
            message = entry.get("MESSAGE", "")
            if isinstance(message, list):
                message = bytes(message).decode("utf-8", "replace")
            entry["MESSAGE"] = message
            entries.append(entry)
        return entries

    def cursor(self):
        entries = self.journal()
        return entries[-1]["__CURSOR"] if entries else None

    def kiosk_lines(self, entries):
        return [entry for entry in entries if entry.get("_COMM") == "kelvora"]

    def wait_for_line(self, text, since_cursor, timeout=30):
        def found():
            for entry in self.journal(since_cursor):
                if text in entry["MESSAGE"]:
                    return entry
            return None

        return wait_for(found, timeout, f'"{text}" in the journal')

    # --- the checks ------------------------------------------------------------------------
    def test_start_returns_once_the_kiosk_is_ready(self):
        cursor = self.cursor()
        self.start()
        state = self.show("ActiveState", "SubState", "ActiveEnterTimestampMonotonic")
        self.assertEqual((state["ActiveState"], state["SubState"]), ("active", "running"))
        # Type=notify: the unit became active on READY=1, which the kiosk sends from its first
        # turn of the event loop, after its start line.
        started = self.wait_for_line("kelvora.service: start: version", cursor)
        main = self.show("ExecMainStartTimestampMonotonic")["ExecMainStartTimestampMonotonic"]
        became_active = int(state["ActiveEnterTimestampMonotonic"])
        self.assertGreater(became_active, int(main), "active at once, without waiting")
        # The journal stamps a line when it reads it, which may be a little after the manager
        # took the notification that followed it.
        self.assertLess(int(started["__MONOTONIC_TIMESTAMP"]), became_active + 500_000)
        # The kiosk stays in the unit: its notifications and its lines are the unit's.
        kiosk = self.kiosk_pid()
        self.assertIsNotNone(kiosk)
        cgroup = self.container.path(f"/proc/{kiosk}/cgroup").read_text()
        self.assertIn(f"/system.slice/{UNIT}", cgroup)

    def test_a_killed_kiosk_is_started_again_after_restart_sec_without_usage_text(self):
        self.start()
        kiosk = self.kiosk_pid()
        cursor = self.cursor()
        killed = time.monotonic()
        self.container.run(["kill", "-KILL", str(kiosk)])
        again = self.wait_for_line("kelvora.service: start: version", cursor, timeout=60)
        entries = self.journal(cursor)
        manager = [e for e in entries if e.get("_PID") == "1"]
        # Cage ends with its client, cleanly or not; the manager notes the end either way.
        ended = next(
            e
            for e in manager
            if "Main process exited" in e["MESSAGE"] or "Deactivated successfully" in e["MESSAGE"]
        )
        starting = next(e for e in manager if e["MESSAGE"].startswith("Starting "))
        delay = (int(starting["__MONOTONIC_TIMESTAMP"]) - int(ended["__MONOTONIC_TIMESTAMP"])) / 1e6
        self.assertGreaterEqual(delay, RESTART_SEC - 0.1)
        self.assertLess(delay, RESTART_SEC + 1.5, "the restart waited RestartSec, no longer")
        self.assertLess(time.monotonic() - killed, 30)
        self.assertIsNotNone(again)
        wait_for(lambda: self.show("ActiveState")["ActiveState"] == "active", 30, "active")
        # The stop commands ran without a main process and said nothing.
        (ARTEFACTS / "container-kill-journal.txt").write_text(
            "\n".join(f"<{e['PRIORITY']}> {e.get('_COMM', '')}: {e['MESSAGE']}" for e in entries)
        )
        for entry in entries:
            with self.subTest(line=entry["MESSAGE"]):
                self.assertNotRegex(entry["MESSAGE"], r"(?i)usage|pkill|pidwait")

    def test_a_stop_ends_the_kiosk_with_its_end_line_and_the_outputs_stay(self):
        self.start()
        self.set_coils([False, True, False, True])
        coils = self.coils()
        cursor = self.cursor()
        self.systemctl("stop", UNIT)
        state = self.show("ActiveState", "Result")
        entries = self.journal(cursor)
        said = "\n".join(
            f"<{e['PRIORITY']}> {e.get('_COMM', '')}[{e.get('_PID', '')}]: {e['MESSAGE']}"
            for e in entries
            if e.get("_COMM") != "cage"
        )
        self.assertEqual(
            (state["ActiveState"], state["Result"]),
            ("inactive", "success"),
            f"the journal:\n{said}",
        )
        ends = [e for e in self.kiosk_lines(entries) if e["MESSAGE"] == "kelvora.service: end"]
        self.assertEqual(len(ends), 1)
        self.assertEqual(ends[0]["PRIORITY"], "6")
        self.assertEqual(self.coils(), coils)
        self.assertEqual(coils, [False, True, False, True])

    def test_the_watchdog_kills_and_restarts_a_kiosk_that_stopped(self):
        dropin = self.container.path(f"/etc/systemd/system/{UNIT}.d/watchdog.conf")
        dropin.write_text("[Service]\nWatchdogSec=3\n")
        self.addCleanup(self.systemctl, "daemon-reload")
        self.addCleanup(dropin.unlink)
        self.systemctl("daemon-reload")
        self.start()
        kiosk = self.kiosk_pid()
        cursor = self.cursor()
        self.container.run(["kill", "-STOP", str(kiosk)])
        self.wait_for_line("Watchdog timeout", cursor, timeout=30)
        self.wait_for_line("kelvora.service: start: version", cursor, timeout=60)
        wait_for(
            lambda: self.show("ActiveState")["ActiveState"] == "active"
            and self.kiosk_pid() not in (None, kiosk),
            30,
            "a new kiosk",
        )

    def test_the_journal_has_each_line_at_its_priority_and_the_flood_is_cut_alone(self):
        cursor = self.cursor()
        self.start()
        warning = self.wait_for_line("kelvora.scanner: scanner link down", cursor)
        self.assertEqual(warning["PRIORITY"], "4")
        started = self.wait_for_line("kelvora.service: start: version", cursor)
        self.assertEqual(started["PRIORITY"], "6")
        # Let the compositor's lines run into the rate limit, then make the kiosk write.
        time.sleep(12)
        self.systemctl("stop", UNIT)
        entries = self.journal(cursor)
        kiosk = self.kiosk_lines(entries)
        self.assertIn("kelvora.service: end", [e["MESSAGE"] for e in kiosk])
        for entry in kiosk:
            with self.subTest(line=entry["MESSAGE"]):
                self.assertNotRegex(entry["MESSAGE"], r"^<\d>")
                self.assertIn(entry["PRIORITY"], ("2", "3", "4", "6"))
        compositor = [e for e in entries if e.get("_COMM") == "cage"]
        self.assertTrue(compositor, "the compositor wrote nothing")
        self.assertEqual({e["PRIORITY"] for e in compositor}, {"7"})
        (ARTEFACTS / "container-journal.txt").write_text(
            "\n".join(f"<{e['PRIORITY']}> {e['MESSAGE']}" for e in entries) + "\n"
        )
        # Cage repeats "Basic output test failed" tens of times a second on this back end; the
        # limit lets 100 lines (times up to 6 for free disk space) through per 30 s, and the
        # kiosk's own lines above came through all the same.
        flood = [int(e["__MONOTONIC_TIMESTAMP"]) for e in compositor]
        span = (flood[-1] - flood[0]) / 1e6
        self.assertLessEqual(len(flood), 600 * (1 + int(span // 30) + 1), f"{span:.0f} s")

    def test_zz_an_upgrade_keeps_the_settings_and_restarts_the_kiosk_with_its_new_version(self):
        # Named to run last: the container keeps the newer package.
        self.systemctl("enable", UNIT)
        self.start()
        before = self.container.path(f"{SETTINGS}/Config.ini").read_bytes()
        main_pid = self.show("MainPID")["MainPID"]
        cursor = self.cursor()
        newer = self.packages["newer"]
        self.install(newer)
        self.assertEqual(self.container.path(f"{SETTINGS}/Config.ini").read_bytes(), before)
        started = self.wait_for_line(f"start: version {newer['version']}, turnstile 7", cursor)
        self.assertEqual(started["PRIORITY"], "6")
        wait_for(lambda: self.show("ActiveState")["ActiveState"] == "active", 30, "active")
        self.assertNotEqual(self.show("MainPID")["MainPID"], main_pid)
        version = self.container.run(["runuser", "-u", "kelvora", "--", "kelvora", "--version"])
        self.assertEqual(version.stdout, f"Kelvora {newer['version']}\n")


CONTAINER = None

if __name__ == "__main__":
    reason = cannot_boot_here()
    if reason:
        print(f"SKIPPED: {reason}")
        sys.exit(SKIP)
    shutil.rmtree(WORK, ignore_errors=True)
    ARTEFACTS.mkdir(exist_ok=True)
    CONTAINER = Container(PACKAGES_FOLDER)
    try:
        try:
            CONTAINER.boot()
        except (RuntimeError, OSError) as error:
            print(f"SKIPPED: systemd-nspawn cannot boot a container on this machine: {error}")
            sys.exit(SKIP)
        program = unittest.main(verbosity=2, exit=False)
        status = 0 if program.result.wasSuccessful() else 1
    finally:
        CONTAINER.shutdown()
        shutil.copy(CONTAINER.log, ARTEFACTS / "container-nspawn.log")
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(status)
