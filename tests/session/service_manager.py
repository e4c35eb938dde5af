"""The service manager's end of a kiosk's notifications: a datagram socket bound where
NOTIFY_SOCKET says. Each message keeps the time the kernel received it (not the time the test
happened to read it), so the gaps between watchdog pings are the kiosk's own."""
import os
import socket
import struct
import time

SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)


class NotifySocket:
    def __init__(self, path):
        self.path = str(path)
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        self.socket.bind(self.path)
        # The kiosk may run as another user; it must be able to send here.
        os.chmod(self.path, 0o666)
        self.socket.setblocking(False)
        self.messages = []  # (arrival, wall-clock seconds; text)

    def poll(self):
        while True:
            try:
                data, ancillary, _, _ = self.socket.recvmsg(4096, socket.CMSG_SPACE(16))
            except BlockingIOError:
                return self.texts()
            arrival = time.time()
            for level, kind, value in ancillary:
                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                    seconds, nanoseconds = struct.unpack("qq", value[:16])
                    arrival = seconds + nanoseconds / 1e9
            self.messages.append((arrival, data.decode()))

    def texts(self):
        return [text for _, text in self.messages]

    def wait_for(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition(self.poll()):
                return self.texts()
            time.sleep(0.02)
        raise TimeoutError(f"timed out waiting for {what}; received {self.texts()}")

    def close(self):
        self.socket.close()
