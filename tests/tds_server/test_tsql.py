"""The TDS stand-in through FreeTDS's own command-line client: login, the read-pass procedure
called with literal values in a SQL batch, and the errors tsql reports."""

import os
import subprocess
import unittest

from server_fixture import CHILD_TICKET, FOREIGN_TICKET, READPASS_COLUMNS, SERVICE_CARD, TdsServer

server = None


def setUpModule():
    global server
    server = TdsServer().start()


def tearDownModule():
    if server.stop() != 0:
        raise AssertionError("the stand-in did not stop cleanly on SIGTERM")


def tsql(batch, password=None):
    """Runs one batch through tsql; returns (exit status, output lines, error text)."""
    env = dict(os.environ, TDSVER="7.4")
    result = subprocess.run(
        [
            "tsql",
            "-H",
            "127.0.0.1",
            "-p",
            str(server.port),
            "-U",
            server.user,
            "-P",
            password or server.password,
            "-D",
            "KELVORA",
            "-o",
            "q",
        ],
        input=batch + "\ngo\nexit\n",
        capture_output=True,
        text=True,
        env=env,
        timeout=30,
    )
    return result.returncode, result.stdout.splitlines(), result.stderr


def result_rows(lines):
    """tsql prints a tab-separated header line, then one line per row."""
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:] if line]


class TsqlTest(unittest.TestCase):
    def setUp(self):
        server.clear_control()

    def test_read_pass_with_literal_values(self):
        status, lines, errors = tsql(
            "exec SP_PORTAL_TOUR_READPASS @DATE = N'2025-03-03', @TURNSTILENO = '3', "
            f"@TICKETID = N'{{{FOREIGN_TICKET}}}', @CARDID = NULL"
        )
        self.assertEqual(status, 0, errors)
        self.assertEqual(lines[0].split("\t"), READPASS_COLUMNS)
        self.assertEqual(
            result_rows(lines),
            [
                {
                    "SUCCESS": "1",
                    "MESSAGEID": "1",
                    "MESSAGE": "Geçiş onaylandı",
                    "GUESTTYPE": "Yabancı Yetişkin",
                    "GUESTNAME": "İsmail",
                    "GUESTSURNAME": "Ağaoğlu",
                    "PRODUCTNAME": "Tam Gün Balon ve Vadi Turu",
                    "VALIDFROM": "Jun  1 2024 12:00AM",
                    "VALIDTO": "Jun 30 2031 12:00AM",
                    "FOTOURL": "NULL",
                    "PNRNO": "PNR-24102",
                    "ISLOCAL": "0",
                    "LIGHTCODE": "0",
                    "BIRTHDATE": "Nov  2 1979 02:30PM",
                    "GUESTUID": FOREIGN_TICKET,
                    "MARKETID": "1453",
                    "TTYPEIMGURL": "yetiskin.png",
                }
            ],
        )
        arguments = server.last_call("readpass")["readpass"]
        self.assertEqual(
            arguments["@TICKETID"],
            {"value": "{" + FOREIGN_TICKET + "}", "type": "nvarchar(38)", "from": "literal"},
        )
        self.assertEqual(
            arguments["@TURNSTILENO"], {"value": 3, "type": "varchar(1)", "from": "literal"}
        )
        self.assertEqual(server.calls("login")[-1]["user"], "kiosk")

    def test_literal_call_forms(self):
        cases = [
            (f"SP_PORTAL_TOUR_READPASS '20250303', 3, NULL, '{SERVICE_CARD}'", "Ayşe"),
            (
                f"exec SP_PORTAL_TOUR_READPASS \r\n  @DATE = '2025-03-03',\r\n\t@TURNSTILENO = 3,"
                f"\r\n\t@TICKETID = NULL,\r\n\t@CARDID  = '{SERVICE_CARD}'  ",
                "Ayşe",
            ),
            (
                f"EXECUTE dbo.SP_PORTAL_TOUR_READPASS @CARDID = NULL, @TICKETID = '{CHILD_TICKET}',"
                " @TURNSTILENO = -1, @DATE = '2025-03-03T00:00:00'",
                "Gülşen",
            ),
        ]
        for batch, name in cases:
            with self.subTest(batch=batch):
                status, lines, errors = tsql(batch)
                self.assertEqual(status, 0, errors)
                self.assertEqual(result_rows(lines)[0]["GUESTNAME"], name)

    def test_wrong_password_is_refused(self):
        status, _, errors = tsql("select 1", password="not-the-password")
        self.assertNotEqual(status, 0)
        self.assertIn("Msg 18456", errors)
        self.assertIn("Login failed for user 'kiosk'.", errors)
        self.assertEqual(server.calls("login")[-1]["accepted"], False)

    def test_errors_as_sql_server_words_them(self):
        cases = [
            ("exec SP_MISSING", "Msg 2812", "Could not find stored procedure 'SP_MISSING'."),
            (
                "exec SP_PORTAL_TOUR_READPASS '2025-03-03', 3, N'{bad}', NULL",
                "Msg 8169",
                "Conversion failed when converting from a character string to uniqueidentifier.",
            ),
            ("DELETE FROM GUESTS", "Msg 102", "Incorrect syntax near 'DELETE'."),
        ]
        for batch, number, message in cases:
            with self.subTest(batch=batch):
                _, _, errors = tsql(batch)
                self.assertIn(number, errors)
                self.assertIn(message, errors)


if __name__ == "__main__":
    unittest.main()
