#!/usr/bin/python3
"""A loopback TCP listener that accepts every connection and never answers, for time-out tests.

Outbound connections are intercepted on the build machines, so a silent peer on loopback is the
dependable way to make a client wait. --port 0 takes a free port; --port-file receives the port
once listening. SIGTERM or SIGINT stops it.
"""
import argparse
import signal
import socket
import sys

from port_file import write_port_file


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True, help="TCP port; 0 takes a free one")
    parser.add_argument("--port-file", help="file that receives the port once listening")
    arguments = parser.parse_args()

    for signal_number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signal_number, lambda *_: sys.exit(0))

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", arguments.port))
    listener.listen()
    if arguments.port_file:
        write_port_file(arguments.port_file, listener.getsockname()[1])

    # Accepted connections are kept open and never read, so the client hears nothing at all.
    held = []
    while True:
        held.append(listener.accept()[0])


if __name__ == "__main__":
    main()
