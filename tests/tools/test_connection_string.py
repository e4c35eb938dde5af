#!/usr/bin/python3
"""The installer's tool that stores the scrambled connection string in Database.ini."""
import os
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
        self.assertEqual(run(["--test", self.path], "abc\n").returncode, 0)
        self.assertEqual(
            self.read_utf16(), "[Sql Server Params]\r\nTestParam1=\uff9e\uff9d\uff9c\r\n"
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


if __name__ == "__main__":
    unittest.main()
