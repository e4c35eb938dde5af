"""The TDS stand-in through unixODBC and FreeTDS's ODBC driver as another client (pyodbc)
uses them: prepared parameters, Turkish text, row counts before the result set, type
information, the photo bytes, and how the driver reports a refused login or a lost link."""

import datetime
import unittest

import pyodbc

from server_fixture import (
    APOSTROPHE_CARD,
    FOREIGN_TICKET,
    KIOSK_READPASS,
    PHOTO_QUERY,
    SERVICE_CARD,
    TdsServer,
)

server = None
MIDNIGHT = datetime.datetime(2025, 3, 3)
# The read-pass parameters' declared types: date-time, 16-bit integer, GUID text, narrow text.
DECLARED_TYPES = [
    (pyodbc.SQL_TYPE_TIMESTAMP, 23, 3),
    (pyodbc.SQL_SMALLINT, 0, 0),
    (pyodbc.SQL_WVARCHAR, 38, 0),
    (pyodbc.SQL_VARCHAR, 20, 0),
]


def setUpModule():
    global server
    server = TdsServer().start()


def tearDownModule():
    if server.stop() != 0:
        raise AssertionError("the stand-in did not stop cleanly on SIGTERM")


class OdbcTest(unittest.TestCase):
    def setUp(self):
        server.clear_control()
        self.connection = pyodbc.connect(server.odbc_string(), autocommit=True, timeout=10)
        self.cursor = self.connection.cursor()

    def tearDown(self):
        self.connection.close()

    def test_parameters_typed_as_the_kiosk_declares_them_arrive_as_sent(self):
        cases = [
            ("{" + FOREIGN_TICKET + "}", None, ("İsmail", "Ağaoğlu", "Yabancı Yetişkin")),
            (None, APOSTROPHE_CARD, ("Oğuz", "Şahin", "Personel")),
        ]
        for ticket, card, guest in cases:
            with self.subTest(ticket=ticket, card=card):
                self.cursor.setinputsizes(DECLARED_TYPES)
                self.cursor.execute(KIOSK_READPASS, MIDNIGHT, 7, ticket, card)
                row = self.cursor.fetchone()
                self.assertEqual((row.GUESTNAME, row.GUESTSURNAME, row.GUESTTYPE), guest)
                call = server.last_call("readpass")
                self.assertEqual(call["procedure"], "sp_prepexec")
                self.assertEqual(
                    call["statement"], KIOSK_READPASS.replace("?", "@P{}").format(1, 2, 3, 4)
                )
                self.assertEqual(
                    {name: (a["type"], a["value"]) for name, a in call["readpass"].items()},
                    {
                        "@DATE": ("datetime2(7)", "2025-03-03T00:00:00"),
                        "@TURNSTILENO": ("smallint", 7),
                        "@TICKETID": ("nvarchar(38)", ticket),
                        "@CARDID": ("varchar(20)", card),
                    },
                )

    def test_result_set_after_row_counts_is_reachable(self):
        server.set_control(row_counts_before=3)
        self.cursor.execute(KIOSK_READPASS, MIDNIGHT, 7, None, SERVICE_CARD)
        # FreeTDS passes over counts reported inside a procedure; other drivers show each
        # as a result without columns, which SQLMoreResults steps past.
        while self.cursor.description is None:
            self.assertTrue(self.cursor.nextset())
        self.assertEqual(self.cursor.fetchone().GUESTNAME, "Ayşe")

    def test_photo_bytes(self):
        self.cursor.execute(PHOTO_QUERY.format(column="CARDNO", marker="?"), SERVICE_CARD)
        photo_id, photo, uid = self.cursor.fetchone()
        self.assertEqual(photo_id, 1)
        self.assertEqual(photo[:3], b"\xff\xd8\xff")
        self.assertEqual(uid, "B916ABC1-3C79-4FDD-A582-CEE91EB263DD")

    def test_type_information_for_timestamps(self):
        rows = self.cursor.getTypeInfo(pyodbc.SQL_TYPE_TIMESTAMP).fetchall()
        self.assertEqual(
            [(r.type_name, r.column_size) for r in rows],
            [("datetime2", 27), ("datetime", 23), ("smalldatetime", 16)],
        )

    def test_error_of_the_procedure_reaches_the_caller(self):
        server.set_control(readpass_error={"number": 50000, "message": "Turnike kapalı"})
        with self.assertRaisesRegex(pyodbc.Error, r"Turnike kapalı \(50000\)"):
            self.cursor.execute(KIOSK_READPASS, MIDNIGHT, 7, None, SERVICE_CARD)

    def test_lost_link_as_the_driver_reports_it(self):
        server.set_control(drop_connection=True)
        with self.assertRaises(pyodbc.Error) as first:
            self.cursor.execute(KIOSK_READPASS, MIDNIGHT, 7, None, SERVICE_CARD)
        with self.assertRaises(pyodbc.Error) as second:
            self.cursor.execute("select 'x'")
        # The call that meets the closed socket gets SQLSTATE 01000 and "Unexpected EOF";
        # only later calls get 08S01.
        self.assertEqual(first.exception.args[0], "01000")
        self.assertIn("Unexpected EOF from the server (20017)", first.exception.args[1])
        self.assertEqual(second.exception.args[0], "08S01")

    def test_wrong_password_is_refused(self):
        with self.assertRaises(pyodbc.Error) as raised:
            pyodbc.connect(server.odbc_string(password="wrong"), timeout=10)
        self.assertIn("Login failed for user 'kiosk'. (18456)", raised.exception.args[1])


if __name__ == "__main__":
    unittest.main()
