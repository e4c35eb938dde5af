#!/usr/bin/python3
"""A virtual contactless card for the virtual reader vpcd (Debian's vsmartcard-vpcd, loaded by
pcscd): it answers the PC/SC GET DATA command for the UID (FF CA 00 00 00) with its UID and 90 00.

Presenting the card means starting this program; removing it means stopping it (SIGTERM or
Ctrl+C). Run with Debian's Python, for example:
    /usr/bin/python3 tools/virtual_card/uid_card.py --uid 04A2B3C4D5E6F7
It speaks vpcd's own socket protocol, so it needs nothing beyond the standard library: every
message is a two-byte big-endian length and its bytes; a one-byte message from the reader is a
control code (power off, power on, reset, send the ATR), anything longer is a command APDU
that gets one response APDU.
"""

import argparse
import signal
import socket
import struct
import sys

DEFAULT_PORT = 35963  # vpcd's port in Debian's /etc/reader.conf.d/vpcd

CONTROL_POWER_OFF = 0
CONTROL_POWER_ON = 1
CONTROL_RESET = 2
CONTROL_SEND_ATR = 4

# What a PC/SC contactless reader reports for an ISO 14443-4 card without historical bytes.
ATR = bytes.fromhex("3B80800101")

SW_OK = bytes.fromhex("9000")
SW_WRONG_LENGTH = bytes.fromhex("6700")
SW_FUNCTION_NOT_SUPPORTED = bytes.fromhex("6A81")
SW_WRONG_P1_P2 = bytes.fromhex("6B00")
SW_INS_NOT_SUPPORTED = bytes.fromhex("6D00")
SW_CLA_NOT_SUPPORTED = bytes.fromhex("6E00")

CLA_READER = 0xFF
INS_GET_DATA = 0xCA


def hex_bytes(text):
    try:
        data = bytes.fromhex(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not hexadecimal: {text!r}")
    # vpcd waits for the bytes of an empty message for ever, which would hang pcscd's reader.
    if not data:
        raise argparse.ArgumentTypeError("needs at least one byte")
    return data


def get_data_answer(apdu, uid):
    """The answer to GET DATA: P1 00 asks for the UID; Le 00 (or none) takes it whole."""
    p1, p2 = apdu[2], apdu[3]
    if p1 != 0x00:
        return SW_FUNCTION_NOT_SUPPORTED
    if p2 != 0x00:
        return SW_WRONG_P1_P2
    le = apdu[4] if len(apdu) == 5 else 0
    if le != 0 and le < len(uid):
        return bytes([0x6C, len(uid)])
    return uid + SW_OK


def answer(apdu, uid, raw_response):
    if len(apdu) < 4 or len(apdu) > 5:
        return SW_WRONG_LENGTH
    if apdu[0] != CLA_READER:
        return SW_CLA_NOT_SUPPORTED
    if apdu[1] != INS_GET_DATA:
        return SW_INS_NOT_SUPPORTED
    if raw_response is not None:
        return raw_response
    return get_data_answer(apdu, uid)


def receive_exactly(sock, size):
    data = b""
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def receive_message(sock):
    header = receive_exactly(sock, 2)
    if header is None:
        return None
    (size,) = struct.unpack("!H", header)
    return receive_exactly(sock, size)


def send_message(sock, payload):
    sock.sendall(struct.pack("!H", len(payload)) + payload)


def serve(sock, uid, raw_response):
    """Answers the reader until it closes the connection."""
    while True:
        message = receive_message(sock)
        if message is None:
            return
        if len(message) == 1:
            if message[0] == CONTROL_SEND_ATR:
                send_message(sock, ATR)
            # Power off, power on and reset need no answer: the card keeps no session state.
            continue
        send_message(sock, answer(message, uid, raw_response))


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "--uid",
        type=hex_bytes,
        default=bytes.fromhex("04A2B3C4D5E6F7"),
        help="the card's UID in hexadecimal (default 04A2B3C4D5E6F7)",
    )
    parser.add_argument(
        "--response",
        type=hex_bytes,
        help="answer GET DATA with exactly these bytes (hexadecimal) instead "
        "of the UID and 90 00, to act as a faulty card",
    )
    parser.add_argument("--host", default="127.0.0.1", help="where vpcd listens")
    parser.add_argument(
        "--port", type=int, default=DEFAULT_PORT, help=f"vpcd's port (default {DEFAULT_PORT})"
    )
    return parser.parse_args()


def main():
    arguments = parse_arguments()
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(0))
    try:
        sock = socket.create_connection((arguments.host, arguments.port), timeout=5)
    except OSError as error:
        sys.exit(f"uid_card: cannot reach vpcd at {arguments.host}:{arguments.port}: {error}")
    sock.settimeout(None)
    with sock:
        try:
            serve(sock, arguments.uid, arguments.response)
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
