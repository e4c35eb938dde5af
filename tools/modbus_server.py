#!/usr/bin/python3
"""A Modbus/TCP I/O module on loopback for tests and the demo: 32 coils, all off at start.

Every coil change goes to --log as "<timestamp> coil <n> on|off", flushed at once, so a test or
a person can watch the outputs. --port 0 takes a free port; --port-file receives the port once
the server listens. SIGTERM or SIGINT stops the server.
"""
import argparse
import asyncio
import datetime
import logging
import signal

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusTcpServer

from port_file import write_port_file

COIL_COUNT = 32


class LoggedCoils(ModbusSequentialDataBlock):
    """Coils that write each change of state to a log file."""

    def __init__(self, log):
        super().__init__(0, [False] * COIL_COUNT)
        self.log = log

    def setValues(self, address, values):  # pylint: disable=invalid-name
        if not isinstance(values, list):
            values = [values]
        before = self.getValues(address, len(values))
        super().setValues(address, [bool(value) for value in values])
        for offset, (old, new) in enumerate(zip(before, values)):
            if bool(old) != bool(new):
                self.write_log(address + offset, bool(new))

    def write_log(self, coil, state):
        if self.log is None:
            return
        stamp = datetime.datetime.now().isoformat(timespec="milliseconds")
        self.log.write(f"{stamp} coil {coil} {'on' if state else 'off'}\n")
        self.log.flush()


async def serve(arguments, log):
    # zero_mode: coil n of a request is coil n of the store, as on the module.
    slave = ModbusSlaveContext(co=LoggedCoils(log), zero_mode=True)
    server = ModbusTcpServer(
        ModbusServerContext(slaves=slave, single=True),
        address=("127.0.0.1", arguments.port),
        allow_reuse_address=True,
    )
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signal_number, stop.set)

    serving = asyncio.create_task(server.serve_forever())
    await server.serving
    if arguments.port_file:
        write_port_file(arguments.port_file, server.server.sockets[0].getsockname()[1])
    await stop.wait()
    await server.server_close()
    serving.cancel()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True, help="TCP port; 0 takes a free one")
    parser.add_argument("--port-file", help="file that receives the port once listening")
    parser.add_argument("--log", help="file that receives one line per coil change")
    arguments = parser.parse_args()

    # pymodbus reports every client that hangs up as an error; the tests hang up all the time.
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    log = open(arguments.log, "a", encoding="utf-8") if arguments.log else None
    try:
        asyncio.run(serve(arguments, log))
    finally:
        if log is not None:
            log.close()


if __name__ == "__main__":
    main()
