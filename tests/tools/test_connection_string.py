#!/usr/bin/python3
"""The installer's tool that stores the scrambled connection string in Database.ini."""
import os
import pwd
import stat
import subprocess
import sys
import tempfile
import unittest

TOOL = sys.argv.pop(1) if len(sys.argv) > 1 else "build/kelvora-connection-string"
PLAIN = "Provider=SQLOLEDB.1;Password=Gizli;Parola;User ID=kiosk;Initial Catalog=DRUVEX;Data Source=db,1433"


def scrambled(text):
    return "".join(chr(~ord(c) & 0xFFFF) for c in text)


def run(args, stdin):
    return subprocess.run(
        [TOOL, *args], input=stdin.encode("utf-8"), capture_output=True, timeout=30
    )


class ConnectionStringTool(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.folder.name, "Database.ini")

    def tearDown(self):
        self.folder.cleanup()

    def write(self, data):
        with open(self.path, "wb") as f:
            f.write(data)

    def read_utf16(self):
        with open(self.path, "rb") as f:
            data = f.read()
        self.assertEqual(data[:2], b"\xff\xfe")
        return data[2:].decode("utf-16-le")

    def test_a_turkish_ansi_file_keeps_its_lines_and_becomes_utf16(self):
        self.write("[Turnike]\r\nResim Dizini=/srv/fotoğraflar/\r\n; yorum\r\n".encode("cp1254"))
        result = run([self.path], PLAIN + "\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(
            self.read_utf16(),
            "[Turnike]\r\nResim Dizini=/srv/fotoğraflar/\r\n; yorum\r\n\r\n"
            "[Sql Server Params]\r\nParam1=" + scrambled(PLAIN) + "\r\n",
        )

    def test_every_character_of_the_password_survives_a_utf8_file(self):
        # "€" (U+20AC) and "✓" (U+2713) scramble to lone surrogates, which UTF-8 cannot hold; the
        # file becomes UTF-16 LE, whatever form it had, and keeps them.
        plain = "Password=Gizli€✓;User ID=kiosk;Data Source=db,1433"
        for name, before in (
            ("UTF-8 with a byte-order mark", b"\xef\xbb\xbf[Turnike]\r\nID=1\r\n"),
            ("UTF-8", b"[Turnike]\r\nID=1\r\n"),
        ):
            with self.subTest(name):
                self.write(before)
                result = run([self.path], plain + "\n")
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(self.path, "rb") as f:
                    data = f.read()
                self.assertEqual(data[:2], b"\xff\xfe")
                self.assertEqual(
                    data[2:].decode("utf-16-le", "surrogatepass"),
                    "[Turnike]\r\nID=1\r\n\r\n[Sql Server Params]\r\nParam1="
                    + scrambled(plain)
                    + "\r\n",
                )
                self.assertIn("\udf53", scrambled(plain))

    def test_an_existing_key_is_replaced_in_place_in_a_utf16_file(self):
        self.write(
            b"\xff\xfe"
            + "[Sql Server Params]\r\nParam1=old\r\nTestParam1=keep\r\n".encode("utf-16-le")
        )
        self.assertEqual(run([self.path], PLAIN).returncode, 0)
        self.assertEqual(
            self.read_utf16(),
            "[Sql Server Params]\r\nParam1=" + scrambled(PLAIN) + "\r\nTestParam1=keep\r\n",
        )

    def test_test_mode_string_goes_to_test_param1_of_a_new_file(self):
        self.assertEqual(run(["--test", self.path], "a=bc\n").returncode, 0)
        self.assertEqual(
            self.read_utf16(), "[Sql Server Params]\r\nTestParam1=\uff9e\uffc2\uff9d\uff9c\r\n"
        )

    def test_the_string_is_never_echoed_nor_taken_from_the_arguments(self):
        result = run([self.path], PLAIN)
        self.assertNotIn(b"Gizli", result.stdout + result.stderr)
        refused = run([self.path, PLAIN], "")
        self.assertEqual(refused.returncode, 2)
        self.assertIn(b"usage", refused.stderr)

    def test_nothing_is_written_without_a_string(self):
        result = run([self.path], "")
        self.assertEqual(result.returncode, 1)
        self.assertFalse(os.path.exists(self.path))

    def test_an_unwritable_folder_is_reported(self):
        result = run([os.path.join(self.folder.name, "missing", "Database.ini")], PLAIN)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Unable to write to", result.stderr)

    def test_help_is_printed_to_standard_output(self):
        result = subprocess.run([TOOL, "--help"], capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0)
        self.assertTrue(
            result.stdout.startswith(
                "usage: kelvora-connection-string [--test] DATABASE_INI < plain-connection-string\n"
            )
        )
        self.assertEqual(result.stderr, "")

    def test_a_text_without_a_key_value_pair_is_refused_and_nothing_written(self):
        for existing in (None, b"[Turnike]\r\nID=1\r\n"):
            for text in ("Gizli;Parola", "dbsrv,1433", "=only a value", "  =x;y"):
                with self.subTest(existing=existing, text=text):
                    if existing is None:
                        if os.path.exists(self.path):
                            os.remove(self.path)
                    else:
                        self.write(existing)
                    result = run([self.path], text + "\n")
                    self.assertEqual(result.returncode, 2)
                    self.assertIn(b"not a connection string", result.stderr)
                    self.assertIn(b"Nothing written.", result.stderr)
                    self.assertNotIn(b"Gizli", result.stdout + result.stderr)
                    if existing is None:
                        self.assertFalse(os.path.exists(self.path))
                    else:
                        with open(self.path, "rb") as f:
                            self.assertEqual(f.read(), existing)


@unittest.skipUnless(os.geteuid() == 0, "giving files to another user needs root")
class ConnectionStringToolAsRoot(unittest.TestCase):
    """The fitter runs the tool as root on a file that the kiosk's user reads and writes."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        account = pwd.getpwnam("nobody")
        self.kiosk = (account.pw_uid, account.pw_gid)
        self.settings = os.path.join(self.folder.name, "DruvexTurnike")
        os.mkdir(self.settings)
        os.chown(self.settings, *self.kiosk)
        self.path = os.path.join(self.settings, "Database.ini")

    def owner_and_mode(self, path):
        status = os.stat(path)
        return status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)

    def test_an_existing_file_keeps_its_owner_group_and_mode_but_never_others_access(self):
        for mode, expected in (
            (0o640, 0o640),
            (0o600, 0o600),
            (0o660, 0o660),
            (0o644, 0o640),
            (0o666, 0o660),
        ):
            with self.subTest(mode=oct(mode)):
                with open(self.path, "wb") as f:
                    f.write(b"[Turnike]\r\nID=1\r\n")
                os.chown(self.path, *self.kiosk)
                os.chmod(self.path, mode)
                self.assertEqual(run([self.path], PLAIN).returncode, 0)
                self.assertEqual(self.owner_and_mode(self.path), (*self.kiosk, expected))

    def test_a_new_file_gets_its_folders_owner_and_mode_0640(self):
        self.assertEqual(run([self.path], PLAIN).returncode, 0)
        self.assertEqual(self.owner_and_mode(self.path), (*self.kiosk, 0o640))

    def test_through_a_link_the_target_is_replaced_and_keeps_its_owner(self):
        program = os.path.join(self.folder.name, "kelvora")
        os.mkdir(program)
        link = os.path.join(program, "Database.ini")
        os.symlink(self.path, link)
        for existing in (False, True):
            with self.subTest(existing=existing):
                result = run([link], PLAIN)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(os.path.islink(link))
                self.assertEqual(os.readlink(link), self.path)
                self.assertEqual(self.owner_and_mode(self.path), (*self.kiosk, 0o640))
                with open(self.path, "rb") as f:
                    self.assertIn(scrambled(PLAIN).encode("utf-16-le"), f.read())
                self.assertEqual(os.listdir(program), ["Database.ini"])


if __name__ == "__main__":
    unittest.main()
