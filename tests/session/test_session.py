#!/usr/bin/python3
"""The kiosk as its service runs it, with the real executable and the demo site's peers: the
command line, one instance at a time, the notifications and watchdog pings on a real datagram
socket, the stop by SIGTERM, the kiosk under the cage compositor with its headless back end
(screenshots taken with grim go to <build>/test-artefacts/), and the unit checked by systemd."""
import os
import pwd
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build").resolve()
SOURCE = Path(__file__).resolve().parents[2]
UNIT = SOURCE / "dist" / "kelvora.service"
ARTEFACTS = BUILD / "test-artefacts"
sys.path.insert(0, str(SOURCE / "tools"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from kelvora_site import Site, sample_passes, wait_for  # noqa: E402
from service_manager import NotifySocket  # noqa: E402

PASSES = sample_passes()
ARM = 3
# The version has one source, the top entry of the changelog.
VERSION = re.match(r"kelvora \(([^) ]+)\) ", (SOURCE / "debian" / "changelog").read_text()).group(1)
USAGE = "usage: kelvora [--check | --version | --help]"


class ServiceSite(Site):
    """A demo site whose kiosk starts with the environment of a service, optionally inside a
    wrapper (the compositor) and as an unprivileged user, as the unit runs it."""

    def __init__(
        self, folder, build, environment=None, wrapper=(), user=None, replace=None, **settings
    ):
        super().__init__(folder, build, **settings)
        self.environment = environment or {}
        self.wrapper = list(wrapper)
        self.user = user
        self.replace = replace or {}  # texts of Config.ini to replace before the start

    def write_settings(self):
        super().write_settings()
        config = self.config / "Config.ini"
        text = config.read_text()
        for old, new in self.replace.items():
            text = text.replace(old, new)
        config.write_text(text)

    def start_kiosk(self):
        environment = dict(
            os.environ, KELVORA_CONFIG_DIR=str(self.config), QT_QPA_PLATFORM="offscreen"
        )
        environment.update(self.environment)
        if self.display:
            environment["DISPLAY"] = self.display  # for a compositor with its X11 back end
        command = [*self.wrapper, str(self.app / "Kelvora")]
        if self.user:
            # The kiosk's user owns its settings and may use the scanner's port.
            account = pwd.getpwnam(self.user)
            for path in (self.app, self.config, *self.app.iterdir(), *self.config.iterdir()):
                os.chown(path, account.pw_uid, account.pw_gid)
            os.chmod(os.path.realpath(self.scanner), 0o666)
            command = [
                "setpriv",
                f"--reuid={account.pw_uid}",
                f"--regid={account.pw_gid}",
                "--clear-groups",
                *command,
            ]
        with open(self.folder / "kiosk.log", "ab") as log:
            self._spawn("kiosk", command, env=environment, stdout=log, stderr=subprocess.STDOUT)

    def kiosk(self):
        return self.processes["kiosk"]


class SessionTest(unittest.TestCase):
    def start_site(self, environment=None, wrapper=(), user=None, replace=None, **settings):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        os.chmod(self.folder.name, 0o755)
        self.manager = NotifySocket(Path(self.folder.name) / "notify")
        self.addCleanup(self.manager.close)
        environment = dict(environment or {}, NOTIFY_SOCKET=self.manager.path)
        self.site = ServiceSite(
            Path(self.folder.name) / "site",
            BUILD,
            environment=environment,
            wrapper=wrapper,
            user=user,
            replace=replace,
            **settings,
        )
        self.addCleanup(self.site.stop)
        self.site.start()
        self.manager.wait_for(lambda texts: "READY=1" in texts, 60, "READY=1")

    def wait_for_coil(self, coil, state, timeout=20):
        wait_for(lambda: self.site.coils()[coil] == state, timeout, f"coil {coil}")

    def kiosk_log(self):
        return (self.site.folder / "kiosk.log").read_text(errors="replace")


def run_kiosk(arguments, **options):
    """The built executable with no display of any kind."""
    environment = {
        key: value
        for key, value in os.environ.items()
        if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")
    }
    environment.update(options.pop("env", {}))
    return subprocess.run(
        [str(BUILD / "Kelvora"), *arguments],
        env=environment,
        capture_output=True,
        text=True,
        timeout=30,
        **options,
    )


class CommandLine(unittest.TestCase):
    def test_version_and_help_print_to_standard_output_without_a_display(self):
        version = run_kiosk(["--version"])
        self.assertEqual(
            (version.returncode, version.stdout, version.stderr), (0, f"Kelvora {VERSION}\n", "")
        )
        help_text = run_kiosk(["--help"])
        self.assertEqual(help_text.returncode, 0)
        self.assertEqual(help_text.stderr, "")
        self.assertTrue(help_text.stdout.startswith(USAGE + "\n"))
        for option in (
            "--check",
            "--version",
            "--help",
            "KELVORA_CONFIG_DIR",
            "KELVORA_MAXIMIZED",
            "kelvora(1)",
        ):
            self.assertIn(option, help_text.stdout)

    def test_any_other_argument_is_refused_with_a_usage_line_and_nothing_is_written(self):
        with tempfile.TemporaryDirectory() as folder:
            settings = Path(folder) / "settings"
            for arguments in (
                ["-h"],
                ["--Version"],
                ["--version", "--help"],
                ["--check-all"],
                [""],
                ["Password=Gizli"],
            ):
                with self.subTest(arguments=arguments):
                    result = run_kiosk(arguments, env={"KELVORA_CONFIG_DIR": str(settings)})
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stdout, "")
                    self.assertEqual(result.stderr.splitlines()[-1], USAGE)
                    self.assertNotIn("Gizli", result.stderr)
                    self.assertFalse(settings.exists())


class OneInstance(SessionTest):
    def test_a_second_start_says_one_is_running_and_leaves_the_first_untouched(self):
        self.start_site(hold_seconds="0")
        config = self.site.config / "Config.ini"
        database = self.site.app / "Database.ini"
        before = [
            (path.stat().st_ino, path.stat().st_mtime_ns, path.read_bytes())
            for path in (config, database)
        ]
        coils_before = self.site.coil_changes()

        second = subprocess.run(
            [str(self.site.app / "Kelvora")],
            env=dict(
                os.environ, KELVORA_CONFIG_DIR=str(self.site.config), QT_QPA_PLATFORM="offscreen"
            ),
            capture_output=True,
            text=True,
            timeout=30,
        )
        self.assertEqual(second.returncode, 1)
        self.assertEqual(
            second.stderr, f"Kelvora is already running with the settings in {self.site.config}.\n"
        )
        self.assertEqual(
            [
                (path.stat().st_ino, path.stat().st_mtime_ns, path.read_bytes())
                for path in (config, database)
            ],
            before,
        )
        self.assertEqual(self.site.coil_changes(), coils_before)
        self.assertFalse(self.site.kiosk_ended())
        # The first goes on serving guests.
        self.site.scan(PASSES["granted-ticket"])
        self.wait_for_coil(ARM, True)


class UnderTheServiceManager(SessionTest):
    def test_ready_then_watchdog_pings_from_the_event_loop(self):
        # The kiosk's parent stands for the compositor that the unit starts.
        self.start_site(
            environment={"WATCHDOG_USEC": "300000", "WATCHDOG_PID": str(os.getpid())},
            hold_seconds="2",
        )
        self.manager.wait_for(lambda texts: texts.count("WATCHDOG=1") >= 5, 30, "five pings")
        # Besides these, the kiosk's status line ("STATUS=…") follows its links from start-up on.
        lifecycle = [text for text in self.manager.texts() if not text.startswith("STATUS=")]
        self.assertEqual(lifecycle[0], "READY=1")
        self.assertEqual(set(lifecycle), {"READY=1", "WATCHDOG=1"})

        # A granted pass holds the event loop for at least 1 s on purpose (the badges' hold):
        # no ping can come meanwhile, so a kiosk stuck outside its loop stops pinging.
        scanned = time.time()
        self.site.scan(PASSES["granted-ticket"])
        self.wait_for_coil(ARM, True)
        count = self.manager.texts().count("WATCHDOG=1")
        self.manager.wait_for(
            lambda texts: texts.count("WATCHDOG=1") >= count + 3, 30, "pings after the pass"
        )
        times = [at for at, text in self.manager.messages if text == "WATCHDOG=1"]
        gaps = [b - a for a, b in zip(times, times[1:]) if b > scanned]
        self.assertGreaterEqual(max(gaps), 1.0)

    def test_sigterm_ends_the_event_loop_and_the_outputs_stay_as_they_are(self):
        self.start_site(hold_seconds="0")
        self.site.scan(PASSES["granted-ticket"])
        self.wait_for_coil(ARM, True)
        time.sleep(0.5)  # the light after the arm
        coils = self.site.coils()
        changes = self.site.coil_changes()

        self.site.kiosk().send_signal(signal.SIGTERM)
        self.assertEqual(self.site.kiosk().wait(timeout=30), 0, self.kiosk_log())
        self.manager.wait_for(lambda texts: "STOPPING=1" in texts, 10, "STOPPING=1")
        self.assertEqual(self.site.coils(), coils)
        self.assertTrue(coils[ARM], "the arm output stays on after a grant")
        self.assertEqual(self.site.coil_changes(), changes)

    def test_a_stop_while_start_up_shows_a_message_ends_the_kiosk(self):
        # A time-out that is no number fails the I/O connection, the last step of start-up, with a
        # message box; its own event loop sends READY=1.
        self.start_site(replace={"TimeOut=1000": "TimeOut=abc"})
        self.site.kiosk().send_signal(signal.SIGTERM)
        self.assertEqual(self.site.kiosk().wait(timeout=30), 0, self.kiosk_log())
        self.assertIn("STOPPING=1", self.manager.poll())


def headless_cage(runtime_dir):
    """Cage with wlroots' headless back end and software rendering: no screen, GPU or input
    devices needed."""
    return {
        "XDG_RUNTIME_DIR": str(runtime_dir),
        "WLR_BACKENDS": "headless",
        "WLR_LIBINPUT_NO_DEVICES": "1",
        "WLR_RENDERER": "pixman",
        "QT_QPA_PLATFORM": "wayland",
        "KELVORA_MAXIMIZED": "1",
    }


def session_environment():
    """The environment the unit gives the kiosk (its Environment= lines), less what belongs to the
    machine: the runtime folder (the test's own) and the metrics file (none)."""
    environment = dict(line.split("=", 1) for line in unit_values(UNIT, "Environment"))
    for machine_specific in ("XDG_RUNTIME_DIR", "KELVORA_METRICS_FILE", "LIBSEAT_BACKEND"):
        environment.pop(machine_specific)
    return environment


# Cage refuses to run as root; the unit runs it as kelvora.
KIOSK_USER = "nobody"

# Cage hands the buffer of a window that covers the whole output straight to the output instead of
# composing a frame, and the headless output takes it; the screen capture that grim asks for
# cannot read such a buffer and delivers black: that was the black output seen with the maximised
# start (a window smaller than the output was composed and showed). An output turned by 180° (-r
# -r) is always composed, and grim turns the capture back; the kiosk's window is the same.
CAGE = ["cage", "-d", "-r", "-r", "--"]

# The designed screen (644 x 474) scaled to fit the output, centred: in design pixels from the
# stage's top left corner. Under the photo (dbResim, 0, 0; 644 x 321) lies the validity date
# (dbeSKTarihi, 463, 53; 121 wide), below it the welcome (Label1, 0, 327; 644 x 81), two lines.
DESIGN = (644, 474)
PHOTO_BOX = (0, 0, 644, 321)
DATE_BOX = (465, 55, 582, 82)
WELCOME_BOX = (0, 324, 644, 412)


def is_photo_blue(pixel):
    return 100 < pixel[0] < 170 and 40 < pixel[2] - pixel[0] < 80


def is_blue_text(pixel):
    return pixel[2] > 200 and pixel[0] < 60 and pixel[1] < 60


def is_dark_text(pixel):
    return max(pixel) < 80


class ScaledShot:
    """A screenshot of the fitted design, read in the design's pixels."""

    def __init__(self, path):
        from PIL import Image

        with Image.open(path) as shot:
            self.image = shot.convert("RGB")
        width, height = self.image.size
        self.factor = min(width / DESIGN[0], height / DESIGN[1])
        self.left = (width - DESIGN[0] * self.factor) / 2
        self.top = (height - DESIGN[1] * self.factor) / 2

    def ink(self, box, predicate):
        """Where the matching pixels inside box lie, as a box in design pixels, and how many."""
        pixels = self.image.load()
        f = self.factor
        found = [
            (x, y)
            for y in range(int(self.top + box[1] * f), int(self.top + box[3] * f))
            for x in range(int(self.left + box[0] * f), int(self.left + box[2] * f))
            if predicate(pixels[x, y])
        ]
        if not found:
            return None, 0
        xs, ys = [x for x, _ in found], [y for _, y in found]
        bounds = (
            (min(xs) - self.left) / f,
            (min(ys) - self.top) / f,
            (max(xs) + 1 - self.left) / f,
            (max(ys) + 1 - self.top) / f,
        )
        return bounds, len(found)


class UnderCage(SessionTest):
    def start_under_cage(self, hold_seconds="0", environment=None):
        runtime = Path(tempfile.mkdtemp(prefix="kelvora-runtime-"))
        self.addCleanup(shutil.rmtree, runtime, ignore_errors=True)
        account = pwd.getpwnam(KIOSK_USER)
        os.chown(runtime, account.pw_uid, account.pw_gid)
        runtime.chmod(0o700)
        self.runtime = runtime
        self.start_site(
            environment={**headless_cage(runtime), **(environment or {})},
            wrapper=CAGE,
            user=KIOSK_USER,
            hold_seconds=hold_seconds,
        )

    def grim(self, name):
        sockets = [
            path.name for path in self.runtime.glob("wayland-*") if not path.name.endswith(".lock")
        ]
        self.assertEqual(len(sockets), 1, sockets)
        ARTEFACTS.mkdir(exist_ok=True)
        path = ARTEFACTS / f"cage-{name}.png"
        subprocess.run(
            ["grim", str(path)],
            check=True,
            timeout=30,
            env=dict(os.environ, XDG_RUNTIME_DIR=str(self.runtime), WAYLAND_DISPLAY=sockets[0]),
        )
        return path

    def test_the_attract_screen_fills_the_output(self):
        from PIL import Image

        self.start_under_cage()
        time.sleep(1.0)  # the first frames after READY
        with Image.open(self.grim("attract")) as shot:
            picture = shot.convert("RGB")
        self.assertEqual(picture.size, (1280, 720))
        pixels = list(picture.getdata())
        black = sum(1 for pixel in pixels if pixel == (0, 0, 0))
        self.assertLess(black / len(pixels), 0.01, "a black output")
        # The logo is stretched over the whole window, the status line runs along the bottom:
        # the window's light frame lies in every corner and the logo's blue in the middle.
        for corner in ((2, 2), (1277, 2), (2, 717), (1277, 717)):
            with self.subTest(corner=corner):
                self.assertGreater(min(picture.getpixel(corner)), 200)
        red, green, blue = picture.getpixel((640, 600))
        self.assertGreater(blue, red + 50)

    def test_the_units_stop_asks_the_kiosk_first_and_its_shutdown_runs(self):
        self.start_under_cage()
        compositor = self.site.kiosk()
        stops = unit_values(UNIT, "ExecStop")
        self.assertEqual(len(stops), 2)
        for line in stops:
            run_unit_command(line, MAINPID=str(compositor.pid))
        # Cage ends with the kiosk's own exit status.
        self.assertEqual(compositor.wait(timeout=30), 0, self.kiosk_log())
        self.assertIn("STOPPING=1", self.manager.poll())

    # --- what a granted guest sees while the pass holds the screen --------------------------
    def granted_pass_shots(self, name):
        """Screenshots 1 s into the photo's hold and 1 s into the badges' hold of a granted
        ticket, with a hold time of 6 s (the photo 6 s, the badges 3 s). Both holds block the
        kiosk's event loop: only what the pass flushed before each of them can be on screen."""
        time.sleep(1.0)  # the first frames after READY
        self.grim(f"{name}-attract")
        changes = len(self.site.coil_changes())
        self.site.scan(PASSES["granted-ticket"])
        # The photo's hold starts right after the arm's output goes on (the photo query between
        # takes milliseconds); the coil log notes the moment.
        wait_for(
            lambda: f"coil {ARM} on" in self.site.coil_changes()[changes:], 30, "the arm's output"
        )
        arm_on = time.monotonic()
        shots = []
        for name_of_hold, into in (("photo-hold", 1.0), ("badge-hold", 7.0)):
            time.sleep(max(0.0, arm_on + into - time.monotonic()))
            # grim takes its picture at once and then spends a while writing the file.
            asked = time.monotonic() - arm_on
            self.assertLess(asked, into + 1.5, f"the {name_of_hold} shot was asked late")
            shots.append(ScaledShot(self.grim(f"{name}-{name_of_hold}")))
        # The pass goes on to the light after the holds.
        wait_for(lambda: self.site.coils()[0], 30, "the green light")
        return shots

    def check_granted_pass(self, photo, badges):
        # The photo, by its blue-grey background; the validity date over it, in dark type; the
        # welcome below it: two lines of blue type ("GEÇEBİLİRSİNİZ", then the guest).
        # "Lütfen Bekleyiniz!", the screen of the scan, would be one line.
        _, photo_pixels = photo.ink(PHOTO_BOX, is_photo_blue)
        self.assertGreater(photo_pixels, 10000, "the photo during its hold")
        date, _ = photo.ink(DATE_BOX, is_dark_text)
        self.assertIsNotNone(date, "the validity date during the photo's hold")
        self.assertGreater(date[2] - date[0], 60, f"the validity date {date}")
        for shot, when in ((photo, "the photo's hold"), (badges, "the badges' hold")):
            welcome, _ = shot.ink(WELCOME_BOX, is_blue_text)
            self.assertIsNotNone(welcome, f"the welcome during {when}")
            self.assertGreater(welcome[3] - welcome[1], 50, f"a welcome of two lines during {when}")

    def test_each_screen_of_a_granted_pass_shows_during_its_hold_at_1280x720(self):
        self.start_under_cage(hold_seconds="6", environment=session_environment())
        photo, badges = self.granted_pass_shots("1280x720")
        self.assertEqual(photo.image.size, (1280, 720))
        self.check_granted_pass(photo, badges)

    def test_each_screen_of_a_granted_pass_shows_during_its_hold_at_1920x1080(self):
        # Cage's X11 back end in an X server of that size: its output follows the size of its
        # window, which is made 1920 x 1080 before the kiosk starts, as the fit is chosen then.
        runtime = Path(tempfile.mkdtemp(prefix="kelvora-runtime-"))
        self.addCleanup(shutil.rmtree, runtime, ignore_errors=True)
        account = pwd.getpwnam(KIOSK_USER)
        os.chown(runtime, account.pw_uid, account.pw_gid)
        runtime.chmod(0o700)
        self.runtime = runtime
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        os.chmod(self.folder.name, 0o755)
        self.manager = NotifySocket(Path(self.folder.name) / "notify")
        self.addCleanup(self.manager.close)
        go = Path(self.folder.name) / "go"
        environment = {
            **headless_cage(runtime),
            **session_environment(),
            "WLR_BACKENDS": "x11",
            "NOTIFY_SOCKET": self.manager.path,
        }
        wait_then_start = 'while [ ! -e "$0" ]; do sleep 0.1; done; exec "$@"'
        self.site = ServiceSite(
            Path(self.folder.name) / "site",
            BUILD,
            environment=environment,
            wrapper=[*CAGE, "/bin/sh", "-c", wait_then_start, str(go)],
            user=KIOSK_USER,
            hold_seconds="6",
            screen="1920x1080x24",
        )
        self.addCleanup(self.site.stop)
        self.site.start(display=True)

        def output_window():
            tree = self.site._x(["xwininfo", "-root", "-children"]).stdout
            found = re.search(r"^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+", tree, re.MULTILINE)
            return found.group(1) if found else None

        window = wait_for(output_window, 30, "cage's output window")
        self.site._x(["xdotool", "windowsize", window, "1920", "1080"])
        wait_for(
            lambda: ScaledShot(self.grim("1920x1080-output")).image.size == (1920, 1080),
            30,
            "an output of 1920 x 1080",
        )
        go.touch()
        self.manager.wait_for(lambda texts: "READY=1" in texts, 60, "READY=1")
        photo, badges = self.granted_pass_shots("1920x1080")
        self.assertEqual(photo.image.size, (1920, 1080))
        self.check_granted_pass(photo, badges)


def run_unit_command(line, **environment):
    """One of the unit's command lines as systemd runs it: the "-" prefix dropped, "$$" a "$",
    and the manager's variables (MAINPID) in the environment."""
    command = shlex.split(line.lstrip("-").replace("$$", "$"))
    return subprocess.run(
        command,
        env=dict(os.environ, **environment),
        capture_output=True,
        text=True,
        timeout=60,
    )


def unit_values(path, key):
    return [
        line.split("=", 1)[1]
        for line in path.read_text().splitlines()
        if line.startswith(key + "=")
    ]


class TheUnit(unittest.TestCase):
    def test_systemd_finds_no_fault_in_it(self):
        # The unit names its manual page, which systemd looks up with man(1).
        with tempfile.TemporaryDirectory() as manuals:
            (Path(manuals) / "man1").mkdir()
            for page in ("kelvora.1", "kelvora-connection-string.1"):
                shutil.copy(SOURCE / "dist" / page, Path(manuals) / "man1" / page)
            result = subprocess.run(
                ["systemd-analyze", "verify", str(UNIT)],
                capture_output=True,
                text=True,
                timeout=60,
                env=dict(os.environ, MANPATH=manuals),
            )
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("kelvora.service", result.stderr)

    def test_its_stop_does_nothing_and_says_nothing_when_the_kiosk_has_ended(self):
        # A kiosk that ended by itself took the compositor with it: systemd runs the stop
        # commands without a main process, MAINPID empty.
        for line in unit_values(UNIT, "ExecStop"):
            with self.subTest(line=line):
                result = run_unit_command(line, MAINPID="")
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_it_runs_the_kiosk_as_the_roll_out_needs(self):
        expected = {
            "Type": ["notify"],
            "NotifyAccess": ["all"],
            "WatchdogSec": ["240"],
            "TimeoutStopSec": ["240"],
            "Restart": ["always"],
            "User": ["kelvora"],
            "SupplementaryGroups": ["video"],
            "TTYPath": ["/dev/tty1"],
            "PAMName": [],
            "RuntimeDirectory": ["kelvora"],
            "Conflicts": ["getty@tty1.service"],
            "ExecStart": ["/usr/bin/cage -d -- /usr/bin/kelvora"],
            "WantedBy": ["graphical.target"],
            "Environment": [
                "LIBSEAT_BACKEND=seatd",
                "XDG_RUNTIME_DIR=/run/kelvora",
                "XDG_SESSION_TYPE=wayland",
                "QT_QPA_PLATFORM=wayland",
                "LANG=tr_TR.UTF-8",
                "KELVORA_MAXIMIZED=1",
                "KELVORA_SCALE=fit",
                "KELVORA_METRICS_FILE=/var/lib/kelvora/kelvora.prom",
            ],
            "StateDirectory": ["kelvora"],
            "SyslogLevel": ["debug"],
            "LogRateLimitIntervalSec": ["30s"],
            "LogRateLimitBurst": ["100"],
        }
        for key, values in expected.items():
            with self.subTest(key=key):
                self.assertEqual(unit_values(UNIT, key), values)


if __name__ == "__main__":
    unittest.main(verbosity=2)
