#!/usr/bin/python3
"""Prints the coils of a Modbus/TCP I/O module on loopback, one "coil <n> on|off" line each."""
import argparse
import sys

from pymodbus.client import ModbusTcpClient


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--count", type=int, default=8, help="coils to read from coil 0")
    arguments = parser.parse_args()

    client = ModbusTcpClient(arguments.host, port=arguments.port, timeout=3)
    if not client.connect():
        sys.exit(f"cannot connect to {arguments.host}:{arguments.port}")
    try:
        answer = client.read_coils(0, arguments.count)
    finally:
        client.close()
    if answer.isError():
        sys.exit(f"reading the coils failed: {answer}")
    for coil, state in enumerate(answer.bits[: arguments.count]):
        print(f"coil {coil} {'on' if state else 'off'}")


if __name__ == "__main__":
    main()
