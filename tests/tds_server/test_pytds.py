"""The TDS stand-in through python-tds: the read-pass procedure however it is called, the
photo query, errors SQL Server would give, the control file, API cursors and shutdown."""

import datetime
import io
import signal
import time
import unittest
import uuid

import pytds
from PIL import Image

from server_fixture import (
    APOSTROPHE_CARD,
    CHILD_TICKET,
    EXPIRED_CARD,
    FOREIGN_TICKET,
    NULL_PHOTO_CARD,
    PHOTO_QUERY,
    READPASS_COLUMNS,
    SERVICE_CARD,
    USED_TICKET,
    TdsServer,
)

server = None
EXEC_WITH_MARKERS = (
    "exec SP_PORTAL_TOUR_READPASS @DATE=%s, @TURNSTILENO=%s, @TICKETID=%s, @CARDID=%s"
)
TODAY = datetime.datetime(2025, 3, 3)


def setUpModule():
    global server
    server = TdsServer().start()


def tearDownModule():
    if server.stop() != 0:
        raise AssertionError("the stand-in did not stop cleanly on SIGTERM")


def connect(**options):
    return pytds.connect(
        dsn="127.0.0.1",
        port=server.port,
        user=server.user,
        password=server.password,
        database="KELVORA",
        autocommit=True,
        login_timeout=10,
        **options,
    )


def read_pass(cursor, ticket=None, card=None, turnstile=3):
    cursor.execute(EXEC_WITH_MARKERS, (TODAY, turnstile, ticket, card))
    return cursor.fetchall()


def as_dict(cursor, row):
    return {d[0]: value for d, value in zip(cursor.description, row)}


class StandInTest(unittest.TestCase):
    def setUp(self):
        server.clear_control()
        self.connection = connect()
        self.cursor = self.connection.cursor()

    def tearDown(self):
        self.connection.close()


class ReadPassTest(StandInTest):
    def test_granted_ticket_reads_every_column_with_its_type(self):
        rows = read_pass(self.cursor, ticket="{" + FOREIGN_TICKET + "}")
        self.assertEqual([d[0] for d in self.cursor.description], READPASS_COLUMNS)
        self.assertEqual(len(rows), 1)
        self.assertEqual(
            as_dict(self.cursor, rows[0]),
            {
                "SUCCESS": True,
                "MESSAGEID": 1,
                "MESSAGE": "Geçiş onaylandı",
                "GUESTTYPE": "Yabancı Yetişkin",
                "GUESTNAME": "İsmail",
                "GUESTSURNAME": "Ağaoğlu",
                "PRODUCTNAME": "Tam Gün Balon ve Vadi Turu",
                "VALIDFROM": datetime.datetime(2024, 6, 1),
                "VALIDTO": datetime.datetime(2031, 6, 30),
                "FOTOURL": None,
                "PNRNO": "PNR-24102",
                "ISLOCAL": False,
                "LIGHTCODE": 0,
                "BIRTHDATE": datetime.datetime(1979, 11, 2, 14, 30),
                "GUESTUID": FOREIGN_TICKET,
                "MARKETID": 1453,
                "TTYPEIMGURL": "yetiskin.png",
            },
        )

    def test_sample_guests_answer_by_ticket_and_card(self):
        cases = [
            # ticket, card, MESSAGEID, MESSAGE, LIGHTCODE, GUESTNAME
            (None, SERVICE_CARD, 1, "Geçiş onaylandı", 0, "Ayşe"),
            (None, SERVICE_CARD.lower() + "  ", 1, "Geçiş onaylandı", 0, "Ayşe"),
            (None, APOSTROPHE_CARD, 1, "Geçiş onaylandı", 0, "Oğuz"),
            (None, NULL_PHOTO_CARD, 1, "Geçiş onaylandı", 3, "Şükrü"),
            (None, EXPIRED_CARD, 3, "Kartın süresi dolmuş!", 1, "Çiğdem"),
            (CHILD_TICKET.lower(), None, 1, "Geçiş onaylandı", 2, "Gülşen"),
            (USED_TICKET, None, 2, "Bilet daha önce kullanıldı!", 1, None),
            (str(uuid.UUID(int=1)), None, 2, "Geçersiz bilet!", 1, None),
            (None, "0400000000FFFF", 2, "Kart tanımsız!", 1, None),
        ]
        for ticket, card, message_id, message, light, name in cases:
            with self.subTest(ticket=ticket, card=card):
                row = as_dict(self.cursor, read_pass(self.cursor, ticket, card)[0])
                self.assertEqual(
                    (row["MESSAGEID"], row["MESSAGE"], row["LIGHTCODE"], row["GUESTNAME"]),
                    (message_id, message, light, name),
                )

    def test_unknown_pass_has_only_the_refusal_columns(self):
        row = as_dict(self.cursor, read_pass(self.cursor, card="FFFFFFFFFFFFFF")[0])
        refusal = {"SUCCESS": False, "MESSAGEID": 2, "MESSAGE": "Kart tanımsız!", "LIGHTCODE": 1}
        self.assertEqual({k: v for k, v in row.items() if v is not None}, refusal)

    def test_call_forms_reach_the_procedure_with_named_arguments(self):
        guid = uuid.UUID(CHILD_TICKET)
        calls = [
            lambda: self.cursor.callproc("SP_PORTAL_TOUR_READPASS", (TODAY, 3, guid, None)),
            lambda: self.cursor.callproc(
                "dbo.SP_PORTAL_TOUR_READPASS",
                {"@CARDID": None, "@TICKETID": guid, "@TURNSTILENO": 3, "@DATE": TODAY},
            ),
            lambda: self.cursor.execute(
                "EXECUTE [dbo].[SP_PORTAL_TOUR_READPASS]\r\n\t@DATE = '20250303',\r\n\t"
                "@TURNSTILENO = N'3', @TICKETID = '" + CHILD_TICKET + "', @CARDID = NULL"
            ),
            lambda: self.cursor.execute(
                "sp_portal_tour_readpass '2025-03-03', 3, N'{" + CHILD_TICKET + "}', NULL"
            ),
        ]
        for call in calls:
            with self.subTest(call=call):
                call()
                self.assertEqual(self.cursor.fetchall()[0][4], "Gülşen")
                arguments = server.last_call("readpass")["readpass"]
                self.assertEqual(
                    {name: a["value"] for name, a in arguments.items()},
                    {
                        "@DATE": "2025-03-03T00:00:00",
                        "@TURNSTILENO": 3,
                        "@TICKETID": "{" + CHILD_TICKET + "}",
                        "@CARDID": None,
                    },
                )

    def test_log_names_each_argument_with_its_wire_type(self):
        read_pass(self.cursor, ticket="{" + FOREIGN_TICKET + "}")
        call = server.last_call("readpass")
        self.assertEqual(call["kind"], "rpc")
        self.assertEqual(call["procedure"], "sp_executesql")
        self.assertIn("@TICKETID=@P3", call["statement"])
        self.assertEqual(
            call["readpass"]["@TICKETID"],
            {"value": "{" + FOREIGN_TICKET + "}", "type": "nvarchar(max)", "from": "@P3"},
        )
        self.assertEqual(call["readpass"]["@DATE"]["value"], "2025-03-03T00:00:00")
        self.assertTrue(call["readpass"]["@DATE"]["type"].startswith("datetime2"))
        self.assertEqual(call["readpass"]["@CARDID"]["value"], None)

    def test_arguments_that_sql_server_refuses(self):
        cases = [
            # ticket, turnstile, date, error number
            ("{" + FOREIGN_TICKET, 3, TODAY, 8169),
            ("not a guid", 3, TODAY, 8169),
            (None, "abc", TODAY, 8114),
            (None, 70000, TODAY, 8115),
            (None, 3, "31.12.2025", 8114),
        ]
        for ticket, turnstile, date, number in cases:
            with self.subTest(ticket=ticket, turnstile=turnstile, date=date):
                with self.assertRaises(pytds.OperationalError) as raised:
                    self.cursor.execute(EXEC_WITH_MARKERS, (date, turnstile, ticket, "X"))
                self.assertEqual(raised.exception.msg_no, number)
        message = "Conversion failed when converting from a character string to uniqueidentifier."
        with self.assertRaisesRegex(pytds.OperationalError, message):
            read_pass(self.cursor, ticket="{" + FOREIGN_TICKET)

    def test_statements_it_does_not_know_get_sql_server_errors(self):
        cases = [
            ("exec SP_NOT_HERE 1", 2812, "Could not find stored procedure 'SP_NOT_HERE'."),
            ("select * from GUESTS", 208, "Invalid object name 'GUESTS'."),
            ("UPDATE GUESTS SET X = 1", 102, "Incorrect syntax near 'UPDATE'."),
            (
                "exec SP_PORTAL_TOUR_READPASS @DATE = '2025-01-01'",
                201,
                "Procedure or function 'SP_PORTAL_TOUR_READPASS' expects parameter "
                "'@TURNSTILENO', which was not supplied.",
            ),
        ]
        for text, number, message in cases:
            with self.subTest(text=text):
                with self.assertRaises(pytds.Error) as raised:
                    self.cursor.execute(text)
                self.assertEqual(
                    (raised.exception.msg_no, str(raised.exception)), (number, message)
                )

    def test_harmless_statements_answer_with_done(self):
        self.cursor.execute("SET ANSI_NULLS ON; SET TEXTSIZE 2147483647\r\nSET NOCOUNT ON")
        self.assertIsNone(self.cursor.description)
        self.cursor.execute("select 'test', N'çğış' AS x")
        self.assertEqual(self.cursor.fetchall(), [("test", "çğış")])


class PhotoQueryTest(StandInTest):
    def photo(self, column, value):
        self.cursor.execute(PHOTO_QUERY.format(column=column, marker="%s"), (value,))
        return self.cursor.fetchall()

    def test_photo_by_card_is_a_jpeg_of_the_guest(self):
        rows = self.photo("CARDNO", SERVICE_CARD)
        self.assertEqual([d[0] for d in self.cursor.description], ["ID", "PHOTO", "UID"])
        photo_id, photo, guest = rows[0]
        self.assertEqual(photo_id, 1)
        self.assertEqual(guest, uuid.UUID("B916ABC1-3C79-4FDD-A582-CEE91EB263DD"))
        self.assertEqual(Image.open(io.BytesIO(photo)).format, "JPEG")

    def test_photo_by_braced_uid_text_is_the_large_one(self):
        rows = self.photo("UID", "{" + FOREIGN_TICKET + "}")
        self.assertEqual(rows[0][2], uuid.UUID(FOREIGN_TICKET))
        self.assertTrue(150_000 < len(rows[0][1]) < 250_000, len(rows[0][1]))
        self.assertEqual(
            server.last_call("photo")["photo"],
            {
                "filter": "UID",
                "value": "{" + FOREIGN_TICKET + "}",
                "type": "nvarchar(max)",
                "from": "@P1",
            },
        )

    def test_guests_without_a_photo(self):
        self.assertEqual(self.photo("CARDNO", NULL_PHOTO_CARD)[0][1], None)
        self.assertEqual(self.photo("UID", "{" + CHILD_TICKET + "}"), [])
        self.assertEqual(self.photo("CARDNO", "no such card"), [])

    def test_query_is_recognised_whatever_its_layout(self):
        quoted_card = APOSTROPHE_CARD.replace("'", "''")
        text = (
            "select top 1 prt.ID,prt.PHOTO,prg.UID\r\n\tfrom "
            "dbo.PackageTour_Reservation_TempData prt with(nolock)\r\n inner join "
            "PACKAGETOUR_RESERVATION_GUEST prg with (nolock)\r\n on prt.GUESTUID=prg.UID "
            f"where prg.cardno = N'{quoted_card}'"
        )
        self.cursor.execute(text)
        self.assertEqual(self.cursor.fetchall()[0][0], 5)

    def test_uid_that_is_no_guid_fails_as_on_sql_server(self):
        with self.assertRaises(pytds.OperationalError) as raised:
            self.photo("UID", "B916ABC1")
        self.assertEqual(raised.exception.msg_no, 8169)


class ControlTest(StandInTest):
    def test_errors_for_the_procedure_and_the_photo_query(self):
        server.set_control(
            readpass_error={"number": 50001, "message": "Turnike kapalı"},
            photo_error={"number": 1205, "message": "Kilitlenme", "severity": 13},
        )
        with self.assertRaises(pytds.OperationalError) as raised:
            read_pass(self.cursor, card=SERVICE_CARD)
        self.assertEqual(
            (raised.exception.msg_no, str(raised.exception), raised.exception.procname),
            (50001, "Turnike kapalı", "SP_PORTAL_TOUR_READPASS"),
        )
        with self.assertRaises(pytds.OperationalError) as raised:
            self.cursor.execute(PHOTO_QUERY.format(column="CARDNO", marker="%s"), (SERVICE_CARD,))
        self.assertEqual((raised.exception.msg_no, raised.exception.severity), (1205, 13))

    def test_row_counts_come_before_the_result_set(self):
        server.set_control(row_counts_before=2)
        self.cursor.execute(EXEC_WITH_MARKERS, (TODAY, 3, None, SERVICE_CARD))
        counts = []
        while self.cursor.description is None:
            counts.append(self.cursor.rowcount)
            self.assertTrue(self.cursor.nextset())
        self.assertEqual(counts, [1, 1])
        self.assertEqual(self.cursor.fetchall()[0][4], "Ayşe")

    def test_omitted_column_and_empty_result(self):
        server.set_control(omit_columns=["MARKETID"])
        read_pass(self.cursor, card=SERVICE_CARD)
        self.assertEqual(
            [d[0] for d in self.cursor.description],
            [c for c in READPASS_COLUMNS if c != "MARKETID"],
        )
        server.set_control(no_row=True)
        self.assertEqual(read_pass(self.cursor, card=SERVICE_CARD), [])
        self.assertEqual(len(self.cursor.description), 17)

    def test_answer_columns_of_another_type_or_value(self):
        cases = [
            ({"MESSAGEID": {"kind": "bigint", "value": 4294967297}}, "MESSAGEID", 4294967297),
            ({"messageid": {"kind": "bit", "value": True}}, "MESSAGEID", True),
            ({"LIGHTCODE": {"value": -7}}, "LIGHTCODE", -7),
            ({"MARKETID": {"kind": "float"}}, "MARKETID", 1453.0),
        ]
        for change, column, expected in cases:
            with self.subTest(change=change):
                server.set_control(answer_columns=change)
                self.cursor.execute(EXEC_WITH_MARKERS, (TODAY, 3, "{" + FOREIGN_TICKET + "}", None))
                row = as_dict(self.cursor, self.cursor.fetchone())
                self.assertEqual(row[column], expected)
                self.assertIs(type(row[column]), type(expected))
                self.assertEqual(row["GUESTNAME"], "İsmail")

    def test_photo_columns_of_another_type_or_value(self):
        server.set_control(photo_columns={"UID": {"kind": "varchar", "value": "../x/y"}})
        self.cursor.execute(PHOTO_QUERY.format(column="CARDNO", marker="%s"), (SERVICE_CARD,))
        photo_id, photo, uid = self.cursor.fetchall()[0]
        self.assertEqual((photo_id, uid), (1, "../x/y"))
        self.assertEqual(Image.open(io.BytesIO(photo)).format, "JPEG")
        self.cursor.execute(
            PHOTO_QUERY.format(column="UID", marker="%s"), ("{" + CHILD_TICKET + "}",)
        )
        self.assertEqual(self.cursor.fetchall(), [])

    def test_dropped_connection(self):
        server.set_control(drop_connection=True)
        with self.assertRaises(pytds.ClosedConnectionError):
            read_pass(self.cursor, card=SERVICE_CARD)
        self.assertTrue(server.calls()[-1]["dropped"])
        server.clear_control()
        with connect() as again:
            self.assertEqual(read_pass(again.cursor(), card=SERVICE_CARD)[0][1], 1)

    def test_refused_login(self):
        server.set_control(refuse_login=True)
        with self.assertRaises(pytds.OperationalError) as raised:
            connect()
        self.assertEqual(raised.exception.msg_no, 18456)
        self.assertEqual(server.calls("login")[-1]["accepted"], False)

    def test_silent_login(self):
        server.set_control(silent_login=True)
        logins_before = len(server.calls("login"))
        with self.assertRaises(TimeoutError):
            pytds.connect(
                dsn="127.0.0.1",
                port=server.port,
                user=server.user,
                password=server.password,
                login_timeout=0.5,
            )
        self.assertEqual(server.calls()[-1]["kind"], "silent_login")
        self.assertEqual(len(server.calls("login")), logins_before, "no login was answered")
        server.clear_control()
        with connect() as again:
            self.assertEqual(read_pass(again.cursor(), card=SERVICE_CARD)[0][1], 1)

    def test_wrong_password_is_refused(self):
        with self.assertRaisesRegex(pytds.OperationalError, "Login failed for user 'kiosk'."):
            pytds.connect(
                dsn="127.0.0.1",
                port=server.port,
                user=server.user,
                password=server.password + "x",
                login_timeout=10,
            )
        self.assertNotIn(server.password, server.log_file.read_text())

    # Timing is the behaviour here, so these two run in real time, with wide margins.
    def test_delay_before_answering(self):
        server.set_control(delay_seconds=0.3)
        started = time.monotonic()
        read_pass(self.cursor, card=SERVICE_CARD)
        self.assertGreaterEqual(time.monotonic() - started, 0.3)

    def test_client_that_gives_up_cancels_the_request(self):
        server.set_control(delay_seconds=30)
        with connect(timeout=0.3) as impatient:
            cursor = impatient.cursor()
            with self.assertRaises(TimeoutError):
                read_pass(cursor, card=SERVICE_CARD)
            server.clear_control()
            # python-tds sends its ATTENTION with the next request.
            self.assertEqual(read_pass(cursor, card=SERVICE_CARD)[0][1], 1)
        cancelled, answered = server.calls()[-2:]
        self.assertEqual((cancelled.get("cancelled"), "answer" in answered), (True, True))


class ConnectionsTest(unittest.TestCase):
    def test_several_clients_at_once(self):
        connections = [connect() for _ in range(3)]
        try:
            cursors = [c.cursor() for c in connections]
            for cursor in cursors + cursors[::-1]:
                self.assertEqual(read_pass(cursor, card=SERVICE_CARD)[0][1], 1)
        finally:
            for connection in connections:
                connection.close()

    def test_api_cursors_as_the_odbc_driver_opens_them(self):
        with connect() as connection:
            cursor = connection.cursor()
            direct = cursor.callproc(
                "sp_cursoropen",
                (
                    pytds.output(param_type=int),
                    "SET QUOTED_IDENTIFIER ON",
                    pytds.output(value=8),
                    pytds.output(value=0x2001),
                    pytds.output(value=0),
                ),
            )
            self.assertEqual(direct[0], 0)
            self.assertEqual(cursor.messages[-1][1].msg_no, 16954)
            cursor.callproc(
                "sp_cursoropen",
                (
                    pytds.output(param_type=int),
                    f"exec SP_PORTAL_TOUR_READPASS '20250303', 3, NULL, '{SERVICE_CARD}'",
                ),
            )
            self.assertEqual((len(cursor.description), cursor.fetchall()), (17, []))
            handle = cursor.get_proc_outputs()[0]
            self.assertGreater(handle, 0)
            cursor.callproc("sp_cursorfetch", (handle, 2, 0, 1))
            self.assertEqual(cursor.fetchall()[0][4], "Ayşe")
            cursor.callproc("sp_cursorfetch", (handle, 2, 0, 1))
            self.assertEqual(cursor.fetchall(), [])
            cursor.callproc("sp_cursorclose", (handle,))


class ShutdownTest(unittest.TestCase):
    def test_sigint_stops_the_server_with_a_client_connected(self):
        own = TdsServer().start()
        client = pytds.connect(
            dsn="127.0.0.1",
            port=own.port,
            user=own.user,
            password=own.password,
            autocommit=True,
            login_timeout=10,
        )
        try:
            self.assertEqual(own.stop(signal.SIGINT), 0)
        finally:
            client.close()


if __name__ == "__main__":
    unittest.main()
