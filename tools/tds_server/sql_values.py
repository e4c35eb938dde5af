"""Values as SQL Server treats them: the types it gives literals, the implicit conversions
to a parameter's declared type with its error messages, and how values are logged."""

import datetime
import decimal
import uuid

from tds_types import SERVER_CODEC, SqlError, WireValue, round_to_datetime

DATETIME_MIN = datetime.datetime(1753, 1, 1)


def literal_value(kind, text):
    if kind == "null":
        return WireValue("int", None)
    if kind == "nstring":
        return WireValue(f"nvarchar({max(len(text), 1)})", text)
    if kind == "string":
        return WireValue(f"varchar({max(len(text), 1)})", text)
    if kind == "binary":
        raw = bytes.fromhex(text if len(text) % 2 == 0 else "0" + text)
        return WireValue(f"varbinary({max(len(raw), 1)})", raw)
    if kind == "float":
        return WireValue("float", float(text))
    if kind == "decimal":
        value = decimal.Decimal(text)
        digits = value.as_tuple()
        scale = -digits.exponent
        return WireValue(f"numeric({max(len(digits.digits), scale, 1)},{scale})", value)
    value = int(text)
    if -(2**31) <= value < 2**31:
        return WireValue("int", value)
    return WireValue(f"numeric({len(str(abs(value)))},0)", decimal.Decimal(value))


# ---------------------------------------------------------------------------
# Implicit conversions to a procedure's or a column's declared type

_TEXT_TYPES = {"varchar", "nvarchar", "char", "nchar", "text", "ntext"}
_INTEGER_TYPES = {"tinyint", "smallint", "int", "bigint", "bit"}
_EXACT_TYPES = _INTEGER_TYPES | {"decimal", "numeric", "money", "smallmoney", "real", "float"}
_DATETIME_TYPES = {"datetime", "smalldatetime", "datetime2", "date", "datetimeoffset"}


def _conversion_error(source, target):
    return SqlError(8114, f"Error converting data type {source} to {target}.", 16, 5)


def _type_clash(source, target):
    return SqlError(206, f"Operand type clash: {source} is incompatible with {target}", 16, 2)


def to_datetime(wire):
    """datetime keeps 1/300 s; values outside 1753..9999 do not fit."""
    if wire.value is None:
        return None
    base = wire.base_type
    if base in _TEXT_TYPES:
        value = _parse_datetime_text(wire.value)
        if value is None:
            raise _conversion_error(base, "datetime")
    elif base in _DATETIME_TYPES:
        value = wire.value
        if not isinstance(value, datetime.datetime):
            value = datetime.datetime.combine(value, datetime.time())
        value = value.replace(tzinfo=None)
    else:
        raise _type_clash(base, "datetime")
    if value < DATETIME_MIN:
        raise SqlError(
            242,
            f"The conversion of a {base} data type to a datetime data type "
            "resulted in an out-of-range value.",
            16,
            3,
        )
    return round_to_datetime(value)


def _parse_datetime_text(text):
    text = text.strip()
    formats = (
        "%Y-%m-%d",
        "%Y%m%d",
        "%Y-%m-%dT%H:%M:%S",
        "%Y-%m-%d %H:%M:%S",
        "%Y-%m-%dT%H:%M:%S.%f",
        "%Y-%m-%d %H:%M:%S.%f",
        "%Y%m%d %H:%M:%S",
        "%Y-%m-%d %H:%M",
        "%Y-%m-%dT%H:%M",
    )
    for pattern in formats:
        try:
            return datetime.datetime.strptime(text, pattern)
        except ValueError:
            continue
    return None


def to_smallint(wire):
    if wire.value is None:
        return None
    base = wire.base_type
    if base in _TEXT_TYPES:
        text = wire.value.strip()
        try:
            value = int(text)
        except ValueError:
            raise _conversion_error(base, "smallint") from None
    elif base in _EXACT_TYPES:
        value = int(wire.value)
    else:
        raise _type_clash(base, "smallint")
    if not -32768 <= value <= 32767:
        raise SqlError(
            8115, "Arithmetic overflow error converting expression to data type smallint.", 16, 2
        )
    return value


def to_int(wire):
    if wire.value is None:
        return None
    base = wire.base_type
    if base in _TEXT_TYPES:
        try:
            return int(wire.value.strip())
        except ValueError:
            raise _conversion_error(base, "int") from None
    if base in _EXACT_TYPES:
        return int(wire.value)
    raise _type_clash(base, "int")


def to_guid(wire):
    if wire.value is None:
        return None
    base = wire.base_type
    if base == "uniqueidentifier":
        return wire.value
    if base in _TEXT_TYPES:
        return parse_guid_text(wire.value)
    if base in ("binary", "varbinary") and len(wire.value) == 16:
        return uuid.UUID(bytes_le=wire.value)
    raise _type_clash(base, "uniqueidentifier")


def parse_guid_text(text):
    """SQL Server takes 36 characters in the 8-4-4-4-12 layout, optionally in braces,
    and ignores whatever follows them."""
    body = text[1:37] if text.startswith("{") else text[:36]
    braced_ok = not text.startswith("{") or text[37:38] == "}"
    if len(body) == 36 and braced_ok and all(body[i] == "-" for i in (8, 13, 18, 23)):
        hex_digits = body.replace("-", "")
        if len(hex_digits) == 32 and all(c in "0123456789abcdefABCDEF" for c in hex_digits):
            return uuid.UUID(hex_digits)
    raise SqlError(
        8169,
        "Conversion failed when converting from a character string to uniqueidentifier.",
        16,
        2,
    )


def to_varchar(wire, length):
    """Procedure arguments longer than the parameter are cut without a message."""
    if wire.value is None:
        return None
    value = wire.value
    if isinstance(value, (bytes, bytearray)):
        text = value.decode(SERVER_CODEC, errors="replace")
    elif isinstance(value, uuid.UUID):
        text = str(value).upper()
    elif isinstance(value, bool):
        text = "1" if value else "0"
    elif isinstance(value, datetime.datetime):
        text = value.strftime("%b %d %Y %I:%M%p").replace(" 0", "  ")
    else:
        text = str(value)
    # Characters that the server's code page lacks arrive as "?".
    text = text.encode(SERVER_CODEC, errors="replace").decode(SERVER_CODEC)
    return text[:length]


def json_value(value):
    """How a value appears in the call log."""
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return value.isoformat()
    if isinstance(value, uuid.UUID):
        return "{" + str(value).upper() + "}"
    if isinstance(value, decimal.Decimal):
        return str(value)
    if isinstance(value, (bytes, bytearray)):
        return "0x" + value.hex().upper()
    return value
