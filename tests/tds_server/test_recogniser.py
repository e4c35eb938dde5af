"""The stand-in's T-SQL recogniser and SQL Server's conversion rules, checked directly; the
other test modules run the same pieces through real clients."""

import datetime
import unittest
import uuid

import server_fixture  # noqa: F401  (puts the stand-in's modules on the path)
import sql_values
import tds_calls
import tds_sql
from tds_types import SqlError, WireValue, encode_datetime


def statements(text):
    return tds_sql.split_statements(tds_sql.tokenize(text))


class RecogniserTest(unittest.TestCase):
    def test_kiosk_command_after_the_driver_rewrote_its_markers(self):
        text = server_fixture.KIOSK_READPASS.replace("?", "@P{}").format(1, 2, 3, 4)
        (only,) = statements(text)
        kind, call = tds_calls.compile_statement(only, first_in_batch=True)
        self.assertEqual((kind, call.procedure), ("exec", "SP_PORTAL_TOUR_READPASS"))
        self.assertEqual(
            [(a.name, a.value, a.is_variable) for a in call.arguments],
            [
                ("@DATE", "@P1", True),
                ("@TURNSTILENO", "@P2", True),
                ("@TICKETID", "@P3", True),
                ("@CARDID", "@P4", True),
            ],
        )

    def test_statement_boundaries(self):
        cases = [
            ("SET QUOTED_IDENTIFIER ON", 1),
            ("SET ANSI_NULLS ON SET TEXTSIZE 2147483647", 2),
            ("select 1; select 'a;b'", 2),
            ("IF @@TRANCOUNT > 0 COMMIT TRAN", 1),
            ("UPDATE T SET A = 1 /* SET B = 2 */ -- SELECT\r\nSELECT 1", 2),
        ]
        for text, count in cases:
            with self.subTest(text=text):
                self.assertEqual(len(statements(text)), count)

    def test_photo_query_filters(self):
        cases = [
            (server_fixture.PHOTO_QUERY.format(column="CARDNO", marker="@P1"), "CARDNO", "@P1"),
            (server_fixture.PHOTO_QUERY.format(column="UID", marker="@P1").lower(), "UID", "@P1"),
        ]
        for text, column, operand in cases:
            with self.subTest(text=text):
                query = tds_sql.parse_photo_query(statements(text)[0])
                self.assertEqual((query.column, query.operand), (column, operand))
        self.assertIsNone(tds_sql.parse_photo_query(statements("SELECT X FROM Y")[0]))
        wrong_column = server_fixture.PHOTO_QUERY.format(column="NAME", marker="@P1")
        with self.assertRaises(SqlError) as raised:
            tds_sql.parse_photo_query(statements(wrong_column)[0])
        self.assertEqual(raised.exception.number, 207)

    def test_parameter_declarations(self):
        self.assertEqual(
            tds_sql.parse_declarations(
                "@P1 DATETIME2,@P2 INT,@P3 NVARCHAR(76),@p4 decimal(10, 2) OUTPUT"
            ),
            [
                ("@P1", "datetime2"),
                ("@P2", "int"),
                ("@P3", "nvarchar(76)"),
                ("@P4", "decimal(10,2)"),
            ],
        )


class ConversionTest(unittest.TestCase):
    def test_guid_text(self):
        guid = uuid.UUID("C5E1A6C9-3EA4-406E-B479-17D4641AF53C")
        accepted = [
            "{C5E1A6C9-3EA4-406E-B479-17D4641AF53C}",
            "c5e1a6c9-3ea4-406e-b479-17d4641af53c",
            "C5E1A6C9-3EA4-406E-B479-17D4641AF53C and more",
        ]
        refused = [
            "{C5E1A6C9-3EA4-406E-B479-17D4641AF53C",
            "C5E1A6C93EA4406EB47917D4641AF53C",
            "C5E1A6C9-3EA4-406E-B479-17D4641AF53",
            "G5E1A6C9-3EA4-406E-B479-17D4641AF53C",
        ]
        for text in accepted:
            with self.subTest(text=text):
                self.assertEqual(sql_values.parse_guid_text(text), guid)
        for text in refused:
            with self.subTest(text=text), self.assertRaises(SqlError) as raised:
                sql_values.parse_guid_text(text)
            self.assertEqual(raised.exception.number, 8169)

    def test_datetime_keeps_three_hundredths_of_a_second(self):
        day = datetime.datetime(2025, 3, 3)
        cases = [
            (day.replace(microsecond=1000), day),
            (day.replace(microsecond=2000), day.replace(microsecond=3333)),
            (day.replace(microsecond=5000), day.replace(microsecond=6667)),
            (
                day.replace(hour=23, minute=59, second=59, microsecond=999000),
                datetime.datetime(2025, 3, 4),
            ),
        ]
        for value, stored in cases:
            with self.subTest(value=value):
                converted = sql_values.to_datetime(WireValue("datetime2(7)", value))
                self.assertEqual(converted, stored)
        self.assertEqual(
            encode_datetime(datetime.datetime(1900, 1, 2, 0, 0, 1)),
            bytes([1, 0, 0, 0, 44, 1, 0, 0]),
        )

    def test_card_number_is_cut_to_the_parameter_length(self):
        self.assertEqual(sql_values.to_varchar(WireValue("nvarchar(30)", "A" * 30), 20), "A" * 20)
        self.assertEqual(sql_values.to_varchar(WireValue("nvarchar(3)", "ş€✓"), 20), "ş€?")


if __name__ == "__main__":
    unittest.main()
