"""TDS 7.4 framing: packets, the PRELOGIN and LOGIN7 handshake, and the response tokens."""

import struct
from dataclasses import dataclass

from tds_types import TURKISH_CI_AS, Reader, column_flags, column_type_info, encode_column_value

# Packet types
SQL_BATCH = 0x01
RPC_REQUEST = 0x03
TABULAR_RESULT = 0x04
ATTENTION = 0x06
TRANSACTION_MANAGER = 0x0E
LOGIN7 = 0x10
PRELOGIN = 0x12

STATUS_EOM = 0x01
STATUS_RESET_CONNECTION = 0x08
HEADER = struct.Struct(">BBHHBB")

TDS_7_2 = 0x72090002
TDS_7_4 = 0x74000004
SERVER_VERSION = (15, 0, 2000)  # reported as a 2019 server
SERVER_NAME = "KELVORA-DB"
PROGRAM_NAME = "Microsoft SQL Server"

# DONE status bits
DONE_FINAL = 0x00
DONE_MORE = 0x01
DONE_ERROR = 0x02
DONE_COUNT = 0x10
DONE_ATTN = 0x20

# DONE CurCmd values as the server fills them in
CMD_NONE = 0x00
CMD_SELECT = 0xC1
CMD_INSERT = 0xC3
CMD_EXECUTE = 0xE0

TOKEN_DONE = 0xFD
TOKEN_DONEPROC = 0xFE
TOKEN_DONEINPROC = 0xFF


class ConnectionClosed(Exception):
    pass


class PacketStream:
    """Reads whole messages from, and writes messages to, one client socket."""

    def __init__(self, sock):
        self.sock = sock
        self.packet_size = 4096

    def _recv_exact(self, count):
        chunks = []
        while count:
            chunk = self.sock.recv(count)
            if not chunk:
                raise ConnectionClosed()
            chunks.append(chunk)
            count -= len(chunk)
        return b"".join(chunks)

    def read_message(self):
        """Returns (packet type, status of the first packet, payload)."""
        payload = []
        first_status = None
        while True:
            kind, status, length, _, _, _ = HEADER.unpack(self._recv_exact(HEADER.size))
            if length < HEADER.size:
                raise ConnectionClosed()
            payload.append(self._recv_exact(length - HEADER.size))
            if first_status is None:
                first_status = status
            if status & STATUS_EOM:
                return kind, first_status, b"".join(payload)

    def write_message(self, kind, payload):
        room = self.packet_size - HEADER.size
        packet_id = 1
        offset = 0
        while True:
            chunk = payload[offset : offset + room]
            offset += len(chunk)
            last = offset >= len(payload)
            header = HEADER.pack(
                kind, STATUS_EOM if last else 0, len(chunk) + HEADER.size, 0, packet_id, 0
            )
            self.sock.sendall(header + chunk)
            packet_id = (packet_id + 1) % 256
            if last:
                return


# ---------------------------------------------------------------------------
# Handshake


def prelogin_response():
    """Version, no encryption, no instance check, no MARS."""
    options = [
        (
            0x00,
            bytes([SERVER_VERSION[0], SERVER_VERSION[1]])
            + struct.pack(">H", SERVER_VERSION[2])
            + b"\x00\x00",
        ),
        (0x01, b"\x02"),  # ENCRYPT_NOT_SUP
        (0x02, b"\x00"),
        (0x03, b""),
        (0x04, b"\x00"),
    ]
    offset = len(options) * 5 + 1
    table = b""
    data = b""
    for token, value in options:
        table += struct.pack(">BHH", token, offset + len(data), len(value))
        data += value
    return table + b"\xff" + data


@dataclass
class Login:
    tds_version: int
    packet_size: int
    host: str
    user: str
    password: str
    app: str
    database: str


def decode_password(raw):
    """LOGIN7 hides the password by swapping each byte's nibbles and XORing with 0xA5."""
    plain = bytes((((b ^ 0xA5) << 4) & 0xF0) | ((b ^ 0xA5) >> 4) for b in raw)
    return plain.decode("utf-16-le")


def parse_login7(payload):
    r = Reader(payload)
    r.take(4)  # total length
    tds_version = r.u32()
    packet_size = r.u32()

    def text_at(position, hide=False):
        offset, count = struct.unpack_from("<HH", payload, position)
        raw = payload[offset : offset + count * 2]
        return decode_password(raw) if hide else raw.decode("utf-16-le")

    return Login(
        tds_version=tds_version,
        packet_size=packet_size,
        host=text_at(36),
        user=text_at(40),
        password=text_at(44, hide=True),
        app=text_at(48),
        database=text_at(68),
    )


# ---------------------------------------------------------------------------
# Tokens


def _b_varchar(text):
    raw = text.encode("utf-16-le")
    return bytes([len(raw) // 2]) + raw


def _us_varchar(text):
    raw = text.encode("utf-16-le")
    return struct.pack("<H", len(raw) // 2) + raw


def _b_varbyte(raw):
    return bytes([len(raw)]) + raw


def envchange(change_type, new, old):
    """new/old are text for most changes and bytes for collation and transactions."""

    def encode(value):
        return _b_varbyte(value) if isinstance(value, bytes) else _b_varchar(value)

    body = bytes([change_type]) + encode(new) + encode(old)
    return b"\xe3" + struct.pack("<H", len(body)) + body


def env_database(new, old):
    return envchange(1, new, old)


def env_language(new):
    return envchange(2, new, "")


def env_packet_size(new, old):
    return envchange(4, str(new), str(old))


def env_collation():
    return envchange(7, TURKISH_CI_AS, b"")


def env_begin_transaction(descriptor):
    return envchange(8, descriptor, b"")


def env_end_transaction(descriptor, committed):
    return envchange(9 if committed else 10, b"", descriptor)


def env_reset_connection():
    return envchange(18, b"", b"")


def _message(token, number, state, severity, text, proc_name, line):
    body = (
        struct.pack("<iBB", number, state, severity)
        + _us_varchar(text)
        + _b_varchar(SERVER_NAME)
        + _b_varchar(proc_name)
        + struct.pack("<i", line)
    )
    return bytes([token]) + struct.pack("<H", len(body)) + body


def error(number, text, severity=16, state=1, proc_name="", line=1):
    return _message(0xAA, number, state, severity, text, proc_name, line)


def info(number, text, state=1, severity=0, proc_name="", line=1):
    return _message(0xAB, number, state, severity, text, proc_name, line)


def loginack(tds_version):
    major, minor, build = SERVER_VERSION
    body = (
        b"\x01"
        + struct.pack(">I", tds_version)
        + _b_varchar(PROGRAM_NAME)
        + bytes([major, minor])
        + struct.pack(">H", build)
    )
    return b"\xad" + struct.pack("<H", len(body)) + body


def done(token, status, curcmd=CMD_NONE, count=0):
    return struct.pack("<BHHQ", token, status, curcmd, count)


def return_status(value):
    return b"\x79" + struct.pack("<i", value)


def colmetadata(columns):
    parts = [b"\x81", struct.pack("<H", len(columns))]
    for col in columns:
        parts.append(struct.pack("<IH", 0, column_flags(col)))
        parts.append(column_type_info(col))
        parts.append(_b_varchar(col.name))
    return b"".join(parts)


def row(columns, values):
    return b"\xd1" + b"".join(encode_column_value(c, v) for c, v in zip(columns, values))


def result_set(columns, rows):
    """A result set of a statement inside a procedure."""
    return (
        colmetadata(columns)
        + b"".join(row(columns, r) for r in rows)
        + done(TOKEN_DONEINPROC, DONE_MORE | DONE_COUNT, CMD_SELECT, len(rows))
    )


def return_value(ordinal, name, column, value):
    """An output parameter of an RPC, e.g. a prepared-statement or cursor handle."""
    return (
        b"\xac"
        + struct.pack("<H", ordinal)
        + _b_varchar(name)
        + b"\x01"
        + struct.pack("<IH", 0, column_flags(column))
        + column_type_info(column)
        + encode_column_value(column, value)
    )
