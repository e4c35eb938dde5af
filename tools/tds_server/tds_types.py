"""SQL Server data types on the TDS wire: reading the parameter values that clients send and
writing result columns."""

import datetime
import decimal
import struct
import uuid
from dataclasses import dataclass

# A collation is four little-endian bytes (LCID in the low 20 bits, then the comparison
# flags) and a sort id. Turkish_CI_AS: LCID 0x041F, ignore case, kana and width.
TURKISH_CI_AS = bytes([0x1F, 0x04, 0xD0, 0x00, 0x00])
SERVER_CODEC = "cp1254"

BASE_DATE = datetime.date(1900, 1, 1)


class SqlError(Exception):
    """An error the server reports to the client as an ERROR token."""

    def __init__(self, number, message, severity=16, state=1):
        super().__init__(message)
        self.number = number
        self.message = message
        self.severity = severity
        self.state = state


def codec_for_collation(collation):
    """Clients send narrow text in the collation the server announced at login (Turkish);
    anything else is taken as Latin-1's Windows code page, or UTF-8 where flagged."""
    if not collation:
        return SERVER_CODEC
    info = int.from_bytes(collation[:4], "little")
    if info & (1 << 26):
        return "utf-8"
    if (info & 0x3FF) == 0x1F and collation[4] == 0:
        return SERVER_CODEC
    return "cp1252"


# ---------------------------------------------------------------------------
# Values as they arrive


@dataclass
class WireValue:
    """A value with the SQL type it was sent as (a parameter's declared wire type,
    or the type SQL Server gives a literal)."""

    type_name: str
    value: object

    @property
    def base_type(self):
        return self.type_name.split("(")[0]


@dataclass
class TypeInfo:
    code: int
    size: int = 0
    precision: int = 0
    scale: int = 0
    collation: bytes = b""


class Reader:
    """Little-endian reads over one message payload."""

    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def take(self, count):
        if self.pos + count > len(self.data):
            raise ValueError("message ends inside a field")
        chunk = self.data[self.pos : self.pos + count]
        self.pos += count
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def b_varchar(self):
        return self.take(self.u8() * 2).decode("utf-16-le")

    def at_end(self):
        return self.pos >= len(self.data)


FIXED_TYPES = {
    0x1F: ("null", 0),
    0x30: ("tinyint", 1),
    0x32: ("bit", 1),
    0x34: ("smallint", 2),
    0x38: ("int", 4),
    0x3A: ("smalldatetime", 4),
    0x3B: ("real", 4),
    0x3C: ("money", 8),
    0x3D: ("datetime", 8),
    0x3E: ("float", 8),
    0x7A: ("smallmoney", 4),
    0x7F: ("bigint", 8),
}
BYTE_LEN_TYPES = {0x24, 0x26, 0x68, 0x6D, 0x6E, 0x6F, 0x25, 0x27, 0x2D, 0x2F}
DECIMAL_TYPES = {0x37, 0x3F, 0x6A, 0x6C}
SCALED_TIME_TYPES = {0x29, 0x2A, 0x2B}
DATE_TYPE = 0x28
SHORT_LEN_TYPES = {0xA5, 0xA7, 0xAD, 0xAF, 0xE7, 0xEF}
COLLATED_TYPES = {0xA7, 0xAF, 0xE7, 0xEF, 0x23, 0x63}
LONG_LEN_TYPES = {0x22, 0x23, 0x63}
PLP_SIZE = 0xFFFF


def read_type_info(r):
    code = r.u8()
    info = TypeInfo(code)
    if code in FIXED_TYPES or code == DATE_TYPE:
        return info
    if code in BYTE_LEN_TYPES:
        info.size = r.u8()
    elif code in DECIMAL_TYPES:
        info.size = r.u8()
        info.precision = r.u8()
        info.scale = r.u8()
    elif code in SCALED_TIME_TYPES:
        info.scale = r.u8()
    elif code in SHORT_LEN_TYPES:
        info.size = r.u16()
    elif code in LONG_LEN_TYPES:
        info.size = r.u32()
    else:
        raise SqlError(
            8009,
            f"The incoming tabular data stream (TDS) remote procedure call "
            f"(RPC) protocol stream is incorrect. Type 0x{code:02X} is unknown.",
        )
    if code in COLLATED_TYPES:
        info.collation = r.take(5)
    return info


def type_name(info):
    code = info.code
    if code in FIXED_TYPES:
        return FIXED_TYPES[code][0]
    names = {
        0x24: "uniqueidentifier",
        0x28: "date",
        0x22: "image",
        0x23: "text",
        0x63: "ntext",
    }
    if code in names:
        return names[code]
    if code == 0x26:
        return {1: "tinyint", 2: "smallint", 4: "int", 8: "bigint"}[info.size]
    if code == 0x68:
        return "bit"
    if code == 0x6D:
        return "real" if info.size == 4 else "float"
    if code == 0x6E:
        return "smallmoney" if info.size == 4 else "money"
    if code == 0x6F:
        return "smalldatetime" if info.size == 4 else "datetime"
    if code in DECIMAL_TYPES:
        kind = "decimal" if code in (0x37, 0x6A) else "numeric"
        return f"{kind}({info.precision},{info.scale})"
    if code in SCALED_TIME_TYPES:
        kind = {0x29: "time", 0x2A: "datetime2", 0x2B: "datetimeoffset"}[code]
        return f"{kind}({info.scale})"
    kind = {
        0x25: "varbinary",
        0x27: "varchar",
        0x2D: "binary",
        0x2F: "char",
        0xA5: "varbinary",
        0xA7: "varchar",
        0xAD: "binary",
        0xAF: "char",
        0xE7: "nvarchar",
        0xEF: "nchar",
    }[code]
    if info.size == PLP_SIZE and code in (0xA5, 0xA7, 0xE7):
        return f"{kind}(max)"
    length = info.size // 2 if code in (0xE7, 0xEF) else info.size
    return f"{kind}({length})"


def read_value(r, info):
    code = info.code
    if code in FIXED_TYPES:
        return _decode_fixed(code, r.take(FIXED_TYPES[code][1]))
    if code in SHORT_LEN_TYPES and info.size == PLP_SIZE:
        raw = _read_plp(r)
    elif code in SHORT_LEN_TYPES:
        length = r.u16()
        raw = None if length == 0xFFFF else r.take(length)
    elif code in LONG_LEN_TYPES:
        length = r.u32()
        raw = None if length == 0xFFFFFFFF else r.take(length)
    else:
        length = r.u8()
        raw = None if length == 0 else r.take(length)
    if raw is None:
        return None
    return _decode_variable(info, raw)


def _read_plp(r):
    total = r.u64()
    if total == 0xFFFFFFFFFFFFFFFF:
        return None
    chunks = []
    while True:
        length = r.u32()
        if length == 0:
            return b"".join(chunks)
        chunks.append(r.take(length))


def _decode_fixed(code, raw):
    if code == 0x1F:
        return None
    if code in (0x30, 0x34, 0x38, 0x7F):
        return int.from_bytes(raw, "little", signed=code != 0x30)
    if code == 0x32:
        return raw[0] != 0
    if code == 0x3B:
        return struct.unpack("<f", raw)[0]
    if code == 0x3E:
        return struct.unpack("<d", raw)[0]
    if code in (0x3C, 0x7A):
        return _decode_money(raw)
    if code == 0x3D:
        return _decode_datetime(raw)
    return _decode_smalldatetime(raw)


def _decode_variable(info, raw):
    code = info.code
    if code == 0x24:
        return uuid.UUID(bytes_le=raw)
    if code == 0x26:
        return int.from_bytes(raw, "little", signed=len(raw) != 1)
    if code == 0x68:
        return raw[0] != 0
    if code == 0x6D:
        return struct.unpack("<f" if len(raw) == 4 else "<d", raw)[0]
    if code == 0x6E:
        return _decode_money(raw)
    if code == 0x6F:
        return _decode_datetime(raw) if len(raw) == 8 else _decode_smalldatetime(raw)
    if code in DECIMAL_TYPES:
        magnitude = int.from_bytes(raw[1:], "little")
        value = decimal.Decimal(magnitude).scaleb(-info.scale)
        return value if raw[0] == 1 else -value
    if code == DATE_TYPE:
        return _decode_date(raw)
    if code == 0x29:
        return _decode_time(raw, info.scale)
    if code == 0x2A:
        return _decode_datetime2(raw, info.scale)
    if code == 0x2B:
        return _decode_datetimeoffset(raw, info.scale)
    if code in (0xE7, 0xEF, 0x63):
        return raw.decode("utf-16-le")
    if code in (0x27, 0x2F, 0xA7, 0xAF, 0x23):
        return raw.decode(codec_for_collation(info.collation), errors="replace")
    return bytes(raw)


def _decode_money(raw):
    if len(raw) == 4:
        units = int.from_bytes(raw, "little", signed=True)
    else:
        high, low = struct.unpack("<iI", raw)
        units = (high << 32) | low
    return decimal.Decimal(units).scaleb(-4)


def _decode_datetime(raw):
    days, ticks = struct.unpack("<iI", raw)
    return datetime.datetime.combine(BASE_DATE, datetime.time()) + datetime.timedelta(
        days=days, microseconds=_ticks_to_micros(ticks)
    )


def _decode_smalldatetime(raw):
    days, minutes = struct.unpack("<HH", raw)
    return datetime.datetime.combine(BASE_DATE, datetime.time()) + datetime.timedelta(
        days=days, minutes=minutes
    )


def _decode_date(raw):
    return datetime.date(1, 1, 1) + datetime.timedelta(days=int.from_bytes(raw[:3], "little"))


def _time_length(scale):
    return 3 if scale <= 2 else 4 if scale <= 4 else 5


def _decode_time(raw, scale):
    units = int.from_bytes(raw[: _time_length(scale)], "little")
    micros = units * 10 ** (6 - scale) if scale <= 6 else units // 10 ** (scale - 6)
    return (datetime.datetime.min + datetime.timedelta(microseconds=micros)).time()


def _decode_datetime2(raw, scale):
    length = _time_length(scale)
    return datetime.datetime.combine(_decode_date(raw[length:]), _decode_time(raw, scale))


def _decode_datetimeoffset(raw, scale):
    length = _time_length(scale)
    utc = _decode_datetime2(raw[: length + 3], scale)
    offset = datetime.timedelta(minutes=struct.unpack("<h", raw[length + 3 :])[0])
    return (utc + offset).replace(tzinfo=datetime.timezone(offset))


# ---------------------------------------------------------------------------
# The datetime type


def _datetime_ticks(value):
    """Days since 1900-01-01 and the time of day in the 1/300 s steps that datetime stores."""
    midnight = value.replace(hour=0, minute=0, second=0, microsecond=0)
    micros = (value - midnight) // datetime.timedelta(microseconds=1)
    return (midnight.date() - BASE_DATE).days, (micros * 300 + 500_000) // 1_000_000


def _ticks_to_micros(ticks):
    return (ticks * 1_000_000 + 150) // 300


def round_to_datetime(value):
    days, ticks = _datetime_ticks(value)
    return datetime.datetime.combine(BASE_DATE, datetime.time()) + datetime.timedelta(
        days=days, microseconds=_ticks_to_micros(ticks)
    )


# ---------------------------------------------------------------------------
# Result columns


@dataclass
class Column:
    name: str
    kind: str  # bit, tinyint, smallint, int, bigint, float, nvarchar, varchar, text, ntext,
    # datetime, uniqueidentifier, varbinary
    size: int = 0  # characters for text, bytes for binary; 0 means max
    nullable: bool = True
    identity: bool = False


_INT_SIZES = {"tinyint": 1, "smallint": 2, "int": 4, "bigint": 8}
_FIXED_CODES = {
    "tinyint": 0x30,
    "smallint": 0x34,
    "int": 0x38,
    "bigint": 0x7F,
    "bit": 0x32,
    "datetime": 0x3D,
    "float": 0x3E,
}


def column_type_info(col):
    if col.kind in _FIXED_CODES and not col.nullable:
        return bytes([_FIXED_CODES[col.kind]])
    if col.kind in _INT_SIZES:
        return bytes([0x26, _INT_SIZES[col.kind]])
    if col.kind == "bit":
        return bytes([0x68, 1])
    if col.kind == "float":
        return bytes([0x6D, 8])
    if col.kind == "datetime":
        return bytes([0x6F, 8])
    if col.kind == "uniqueidentifier":
        return bytes([0x24, 16])
    if col.kind == "nvarchar":
        return (
            bytes([0xE7])
            + struct.pack("<H", col.size * 2 if col.size else PLP_SIZE)
            + TURKISH_CI_AS
        )
    if col.kind == "varchar":
        return bytes([0xA7]) + struct.pack("<H", col.size or PLP_SIZE) + TURKISH_CI_AS
    if col.kind == "varbinary":
        return bytes([0xA5]) + struct.pack("<H", col.size or PLP_SIZE)
    if col.kind in _LEGACY_LOB_CODES:
        code, longest = _LEGACY_LOB_CODES[col.kind]
        # The table a text column comes from: one part, as SQL Server names it.
        table = _us_varchar(_LEGACY_LOB_TABLE)
        return bytes([code]) + struct.pack("<I", longest) + TURKISH_CI_AS + b"\x01" + table
    raise ValueError(f"no wire form for column kind {col.kind}")


# The old large-object text types: their type code and longest length in bytes.
_LEGACY_LOB_CODES = {"text": (0x23, 0x7FFFFFFF), "ntext": (0x63, 0x7FFFFFFE)}
_LEGACY_LOB_TABLE = "PORTAL_MESSAGES"
# Text pointer and timestamp that precede a text value; the client only checks their sizes.
_TEXT_POINTER = bytes(16)
_TEXT_TIMESTAMP = bytes(8)


def _us_varchar(text):
    return struct.pack("<H", len(text)) + text.encode("utf-16-le")


def column_flags(col):
    return (0x0001 if col.nullable else 0) | (0x0010 if col.identity else 0)


def encode_column_value(col, value):
    if col.kind in _LEGACY_LOB_CODES:
        if value is None:
            return b"\x00"  # no text pointer
        raw = _text_or_bytes(col, value)
        return (
            bytes([len(_TEXT_POINTER)])
            + _TEXT_POINTER
            + _TEXT_TIMESTAMP
            + struct.pack("<I", len(raw))
            + raw
        )
    if col.kind in ("nvarchar", "varchar", "varbinary"):
        raw = None if value is None else _text_or_bytes(col, value)
        if col.size == 0:
            return _encode_plp(raw)
        return b"\xff\xff" if raw is None else struct.pack("<H", len(raw)) + raw
    fixed = col.kind in _FIXED_CODES and not col.nullable
    if value is None:
        if fixed:
            raise ValueError(f"column {col.name} is not nullable")
        return b"\x00"
    raw = _encode_scalar(col.kind, value)
    return raw if fixed else bytes([len(raw)]) + raw


def _text_or_bytes(col, value):
    if col.kind in ("nvarchar", "ntext"):
        return value.encode("utf-16-le")
    if col.kind in ("varchar", "text"):
        return value.encode(SERVER_CODEC)
    return bytes(value)


def _encode_scalar(kind, value):
    if kind in _INT_SIZES:
        return int(value).to_bytes(_INT_SIZES[kind], "little", signed=kind != "tinyint")
    if kind == "bit":
        return b"\x01" if value else b"\x00"
    if kind == "float":
        return struct.pack("<d", value)
    if kind == "uniqueidentifier":
        return value.bytes_le
    if kind == "datetime":
        return encode_datetime(value)
    raise ValueError(f"no wire form for column kind {kind}")


def encode_datetime(value):
    # Rounded first, so that 23:59:59.999 is stored as the next day's midnight.
    days, ticks = _datetime_ticks(round_to_datetime(value))
    return struct.pack("<iI", days, ticks)


_PLP_CHUNK = 8000


def _encode_plp(raw):
    if raw is None:
        return b"\xff" * 8
    parts = [struct.pack("<Q", len(raw))]
    for start in range(0, len(raw), _PLP_CHUNK):
        chunk = raw[start : start + _PLP_CHUNK]
        parts.append(struct.pack("<I", len(chunk)) + chunk)
    parts.append(b"\x00\x00\x00\x00")
    return b"".join(parts)
