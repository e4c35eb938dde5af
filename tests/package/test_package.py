#!/usr/bin/python3
"""The Debian package built from this tree with dpkg-buildpackage, checked with lintian, unpacked
with dpkg-deb, installed by its maintainer scripts into a machine seen through overlays (see
machine.py), and the installed kiosk run there as the user kelvora against the demo site's
peers, reading and writing its settings through the links beside the executable. The package
and its build log go to <build>/test-artefacts/."""
import gzip
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build").resolve()
SOURCE = Path(__file__).resolve().parents[2]
ARTEFACTS = BUILD / "test-artefacts"
WORK = BUILD / "package-test"
sys.path.insert(0, str(SOURCE / "tools"))
sys.path.insert(0, str(SOURCE / "tests" / "session"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from kelvora_site import Site, sample_passes, wait_for  # noqa: E402
from machine import Machine, owner_and_mode  # noqa: E402
from service_manager import NotifySocket  # noqa: E402

PASSES = sample_passes()
ARM = 3
SETTINGS = "/etc/DruvexTurnike"
# The packages that the test package_build made (build_packages.py), which CTest runs first.
PACKAGES = json.loads((BUILD / "packages" / "packages.json").read_text())
VERSION = PACKAGES["built"]["version"]


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        WORK.mkdir(parents=True)
        # The kiosk's user must reach what the test puts here.
        WORK.chmod(0o755)
        cls.deb = Path(PACKAGES["built"]["deb"])
        cls.changes = Path(PACKAGES["built"]["changes"])
        ARTEFACTS.mkdir(exist_ok=True)
        shutil.copy(cls.deb, ARTEFACTS / cls.deb.name)
        cls.root = WORK / "root"
        subprocess.run(["dpkg-deb", "-x", str(cls.deb), str(cls.root)], check=True)
        cls.scripts = WORK / "control"
        subprocess.run(["dpkg-deb", "-e", str(cls.deb), str(cls.scripts)], check=True)

    def field(self, name):
        return subprocess.run(
            ["dpkg-deb", "-f", str(self.deb), name], capture_output=True, text=True, check=True
        ).stdout.strip()

    # --- the package as built ---------------------------------------------------------------
    def test_lintian_reports_no_error_and_the_readme_explains_each_warning(self):
        result = subprocess.run(
            ["lintian", "--tag-display-limit", "0", str(self.changes)],
            capture_output=True,
            text=True,
            timeout=600,
        )
        (ARTEFACTS / "lintian.txt").write_text(result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual([line for line in lines if line.startswith("E:")], [])
        readme = (SOURCE / "README.md").read_text()
        warnings = {line.split()[2] for line in lines if line.startswith("W:")}
        self.assertEqual({tag for tag in warnings if f"`{tag}`" not in readme}, set())

    def test_control_fields_name_what_a_site_needs(self):
        self.assertEqual(self.field("Version"), VERSION)
        depends = self.field("Depends")
        for package in (
            "cage",
            "xwayland",
            "qt6-wayland",
            "libodbc2",
            "tdsodbc",
            "adduser",
            "locales",
            "seatd",
            "procps",
            "libmodbus5",
            "libpcsclite1",
            "libasound2",
        ):
            with self.subTest(depends=package):
                self.assertRegex(depends, rf"(^|, ){re.escape(package)}( |,|$)")
        recommends = self.field("Recommends")
        for package in ("pcscd", "prometheus-node-exporter", "alsa-utils"):
            with self.subTest(recommends=package):
                self.assertIn(package, recommends)

    def test_files_lie_where_an_unprivileged_kiosk_can_run(self):
        link = "link"
        expected = [
            ("usr/lib/kelvora/Kelvora", 0o755),
            ("usr/lib/kelvora/MXIO.so", 0o644),
            ("usr/lib/kelvora/USB14MLib.so", 0o644),
            ("usr/lib/kelvora/Database.ini", (link, "/etc/DruvexTurnike/Database.ini")),
            ("usr/lib/kelvora/BiletTipiResim", (link, "/etc/DruvexTurnike/BiletTipiResim")),
            ("usr/bin/kelvora", (link, "../lib/kelvora/Kelvora")),
            ("usr/bin/kelvora-connection-string", 0o755),
            ("usr/share/kelvora/Config.ini", 0o644),
            ("usr/share/kelvora/prometheus/kelvora.rules.yml", 0o644),
            ("usr/share/man/man1/kelvora.1.gz", 0o644),
            ("usr/share/man/man1/kelvora-connection-string.1.gz", 0o644),
            ("usr/share/doc/kelvora/copyright", 0o644),
            ("usr/share/doc/kelvora/changelog.gz", 0o644),
            ("usr/share/doc/kelvora/README.md.gz", 0o644),
            ("lib/systemd/system/kelvora.service", 0o644),
            ("var/lib/prometheus/node-exporter/kelvora.prom", (link, "../../kelvora/kelvora.prom")),
        ]
        for path, what in expected:
            with self.subTest(path=path):
                file = self.root / path
                if isinstance(what, tuple):
                    self.assertTrue(file.is_symlink())
                    self.assertEqual(os.readlink(file), what[1])
                else:
                    self.assertTrue(file.is_file() and not file.is_symlink())
                    self.assertEqual(owner_and_mode(file), (0, 0, what))
        # Nothing of the site's is in the package: the maintainer scripts make the settings.
        self.assertFalse((self.root / "etc" / "DruvexTurnike").exists())
        self.assertEqual(
            (self.root / "lib/systemd/system/kelvora.service").read_bytes(),
            (SOURCE / "dist" / "kelvora.service").read_bytes(),
        )

    def test_the_unpacked_commands_answer_without_a_display(self):
        environment = {
            key: value
            for key, value in os.environ.items()
            if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")
        }
        version = subprocess.run(
            [str(self.root / "usr/bin/kelvora"), "--version"],
            env=environment,
            capture_output=True,
            text=True,
            timeout=30,
        )
        self.assertEqual((version.returncode, version.stdout), (0, f"Kelvora {VERSION}\n"))
        tool = subprocess.run(
            [str(self.root / "usr/bin/kelvora-connection-string"), "--help"],
            capture_output=True,
            text=True,
            timeout=30,
        )
        self.assertEqual(tool.returncode, 0)
        self.assertTrue(tool.stdout.startswith("usage: kelvora-connection-string"))

    def test_the_version_is_the_changelogs_wherever_it_shows(self):
        # The top entry of debian/changelog is the one source: the package's version, --version
        # and the manual pages; a build from a changelog with a newer entry shows the newer one.
        changelog = (SOURCE / "debian" / "changelog").read_text()
        self.assertEqual(VERSION, re.match(r"kelvora \(([^) ]+)\) ", changelog).group(1))
        for build in ("built", "newer"):
            version = PACKAGES[build]["version"]
            with self.subTest(version=version):
                deb = PACKAGES[build]["deb"]
                fields = subprocess.run(
                    ["dpkg-deb", "-f", deb, "Version"], capture_output=True, text=True, check=True
                )
                self.assertEqual(fields.stdout.strip(), version)
                root = Path(tempfile.mkdtemp(prefix="unpacked-", dir=WORK))
                self.addCleanup(shutil.rmtree, root, ignore_errors=True)
                subprocess.run(["dpkg-deb", "-x", deb, str(root)], check=True)
                answer = subprocess.run(
                    [str(root / "usr/lib/kelvora/Kelvora"), "--version"],
                    capture_output=True,
                    text=True,
                    timeout=30,
                    env={"PATH": os.environ["PATH"]},
                )
                self.assertEqual(answer.stdout, f"Kelvora {version}\n")
                for page in ("kelvora.1.gz", "kelvora-connection-string.1.gz"):
                    text = gzip.decompress((root / "usr/share/man/man1" / page).read_bytes())
                    self.assertIn(f'"Kelvora {version}"', text.decode().splitlines()[0])

    # --- installed on a machine -----------------------------------------------------------
    def machine(self):
        folder = Path(tempfile.mkdtemp(prefix="machine-", dir=WORK))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        machine = Machine(folder, self.root)
        return machine

    def test_a_machine_starts_without_what_an_installed_package_made(self):
        # Where a developer has installed the package, its settings folder is on the real
        # machine; each test's machine hides it, as it hides this file of every machine here.
        shown = "/etc/os-release"
        folder = Path(tempfile.mkdtemp(prefix="machine-", dir=WORK))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        machine = Machine(folder, self.root, hidden=(shown,))
        self.assertTrue(os.path.lexists(shown))
        self.assertEqual(machine.run(["test", "-e", shown]).returncode, 1)
        self.assertEqual(machine.run(["test", "-e", "/etc/passwd"]).returncode, 0)
        self.assertEqual(machine.run(["mkdir", shown]).returncode, 0)
        self.assertTrue(machine.written(shown).is_dir())
        self.assertTrue(os.path.lexists(shown) and not os.path.isdir(shown))

    def maintainer_script(self, machine, script, *arguments):
        """A maintainer script with what dpkg tells it (dpkg-maintscript-helper reads it)."""
        environment = dict(
            os.environ,
            DPKG_MAINTSCRIPT_PACKAGE="kelvora",
            DPKG_MAINTSCRIPT_NAME=script,
            DPKG_MAINTSCRIPT_ARCH=self.field("Architecture"),
        )
        return machine.run(["sh", "-e", self.scripts / script, *arguments], env=environment)

    def install(self, machine, *arguments):
        result = self.maintainer_script(machine, "postinst", "configure", *arguments)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_the_maintainer_scripts_set_up_the_user_and_the_settings_folder(self):
        machine = self.machine()
        self.install(machine)
        uid, gid, groups = machine.user("kelvora")
        self.assertGreater(uid, 0)
        self.assertLess(uid, 1000, "a system user")
        self.assertEqual(groups, ["audio", "dialout", "kelvora"])
        expected = {
            SETTINGS: (uid, gid, 0o755),
            f"{SETTINGS}/BiletTipiResim": (uid, gid, 0o755),
            f"{SETTINGS}/Config.ini": (uid, gid, 0o644),
            f"{SETTINGS}/Database.ini": (uid, gid, 0o640),
        }
        for path, wanted in expected.items():
            with self.subTest(path=path):
                self.assertEqual(owner_and_mode(machine.written(path)), wanted)
        self.assertEqual(
            machine.written(f"{SETTINGS}/Config.ini").read_bytes(),
            (SOURCE / "dist" / "Config.ini").read_bytes(),
        )
        self.assertEqual(machine.written(f"{SETTINGS}/Database.ini").read_bytes(), b"")
        self.assertIn("tr_TR.utf8", machine.run(["locale", "-a"]).stdout.split())

    def test_an_upgrade_keeps_the_sites_settings_and_a_purge_removes_only_the_settings(self):
        machine = self.machine()
        self.install(machine)
        config = machine.written(f"{SETTINGS}/Config.ini")
        database = machine.written(f"{SETTINGS}/Database.ini")
        picture = machine.written(f"{SETTINGS}/BiletTipiResim/Yetişkin.jpg")
        config.write_bytes(b"[Turnike]\r\nID=12\r\n")
        database.write_bytes(b"[Turnike]\r\nResim Dizini=/srv/f/\r\n")
        database.chmod(0o644)  # a site's mistake: the password file open to everyone
        picture.write_bytes(b"picture")

        for script, arguments in (
            ("prerm", ["upgrade", VERSION]),
            ("postrm", ["upgrade", VERSION]),
        ):
            result = self.maintainer_script(machine, script, *arguments)
            self.assertEqual(result.returncode, 0, result.stderr)
        self.install(machine, VERSION)
        self.assertEqual(config.read_bytes(), b"[Turnike]\r\nID=12\r\n")
        self.assertEqual(database.read_bytes(), b"[Turnike]\r\nResim Dizini=/srv/f/\r\n")
        self.assertEqual(owner_and_mode(database)[2], 0o640)
        self.assertEqual(picture.read_bytes(), b"picture")

        result = self.maintainer_script(machine, "postrm", "remove")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(config.exists() and database.exists())
        result = self.maintainer_script(machine, "postrm", "purge")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(config.exists() or database.exists())
        self.assertEqual(picture.read_bytes(), b"picture")

    def test_the_installed_kiosk_runs_as_kelvora_with_its_settings_behind_the_links(self):
        machine = self.machine()
        self.install(machine)
        uid, gid, _ = machine.user("kelvora")

        site = Site(Path(tempfile.mkdtemp(prefix="site-", dir=WORK)), BUILD, hold_seconds="0")
        self.addCleanup(shutil.rmtree, site.folder, ignore_errors=True)
        self.addCleanup(site.stop)
        site.folder.chmod(0o755)
        site.start_database()
        site.start_io_module()
        site.start_scanner_port()
        # Serial ports belong to the group dialout, and so does this one.
        port = os.path.realpath(site.scanner)
        os.chown(port, 0, 20)
        os.chmod(port, 0o660)

        # The fitter's steps: the turnstile's settings into Config.ini, the connection string
        # stored with the tool (as root, through the link beside the executable).
        config = machine.written(f"{SETTINGS}/Config.ini")
        with open(config, "w", newline="") as file:
            file.write(
                f"[Turnike]\r\nID=4\r\nIP=127.0.0.1\r\nPort={site.io_port}\r\nTimeOut=1000\r\n"
                f"[BarkodOkuyucu]\r\nPort={site.scanner}\r\n"
                "[KartOkuyucu]\r\nKeyboardEmulation=1\r\n"
            )
        plain = (
            f"Provider=SQLOLEDB.1;Password={site.db_password};User ID=kiosk;"
            f"Initial Catalog=DRUVEX;Data Source=127.0.0.1,{site.db_port}"
        )
        stored = machine.run(
            ["kelvora-connection-string", "/usr/lib/kelvora/Database.ini"], input=plain
        )
        self.assertEqual(stored.returncode, 0, stored.stderr)
        database = machine.written(f"{SETTINGS}/Database.ini")
        self.assertEqual(owner_and_mode(database), (uid, gid, 0o640))

        manager = NotifySocket(site.folder / "notify")
        self.addCleanup(manager.close)
        log = open(site.folder / "kiosk.log", "wb")
        self.addCleanup(log.close)
        kiosk = machine.spawn(
            [
                "setpriv",
                "--reuid=kelvora",
                "--regid=kelvora",
                "--init-groups",
                "env",
                "QT_QPA_PLATFORM=offscreen",
                f"NOTIFY_SOCKET={manager.path}",
                "/usr/bin/kelvora",
            ],
            stdout=log,
            stderr=subprocess.STDOUT,
        )
        self.addCleanup(lambda: kiosk.poll() is None and kiosk.kill())
        manager.wait_for(lambda texts: "READY=1" in texts, 60, "READY=1")
        status = Path(f"/proc/{kiosk.pid}/status").read_text()
        self.assertIn(f"Uid:\t{uid}\t{uid}\t{uid}\t{uid}", status)

        site.scan(PASSES["granted-ticket"])
        wait_for(lambda: site.coils()[ARM], 30, "the arm")
        kiosk.send_signal(signal.SIGTERM)
        self.assertEqual(
            kiosk.wait(timeout=30), 0, (site.folder / "kiosk.log").read_text(errors="replace")
        )

        # The kiosk wrote its defaults back through the link into the settings folder, and
        # nothing beside the executable.
        text = database.read_bytes().decode("utf-16")
        self.assertIn("[Turnike]\r\nKartli Gecis Resim Blekleme Suresi(sn)=2\r\n", text)
        self.assertEqual(owner_and_mode(database), (uid, gid, 0o640))
        self.assertEqual(owner_and_mode(config)[:2], (uid, gid))
        self.assertIn("AdminMode=0", config.read_text())
        self.assertFalse(machine.written("/usr/lib/kelvora").exists())
        self.assertTrue((self.root / "usr/lib/kelvora/Database.ini").is_symlink())


if __name__ == "__main__":
    unittest.main(verbosity=2)
