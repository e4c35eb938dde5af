"""A pcscd of the test's own with vsmartcard's virtual reader, as the C++ card-reader tests start
it: reached through a socket in a temporary folder (PCSCLITE_CSOCK_NAME), so a system pcscd is
left alone, and, where the system allows, with a private /run/pcscd for its pid file."""
import ctypes
import os
import socket
import subprocess
import time
from pathlib import Path

PCSCD = "/usr/sbin/pcscd"
VPCD_DRIVER = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so"
SCARD_SCOPE_SYSTEM = 2

# Takes the listening socket as descriptor 3 and becomes pcscd under the same process id, as
# systemd's socket activation hands a socket over.
_ACTIVATE = (
    "import os, sys\n"
    "fd = int(sys.argv[1])\n"
    "if fd != 3:\n"
    "    os.dup2(fd, 3)\n"
    "    os.close(fd)\n"
    "os.environ.update(LISTEN_PID=str(os.getpid()), LISTEN_FDS='1')\n"
    "os.execv(sys.argv[2], sys.argv[2:])\n"
)


def _two_free_ports_in_a_row():
    for _ in range(50):
        with socket.socket() as probe:
            probe.bind(("", 0))
            port = probe.getsockname()[1]
        try:
            with socket.socket() as second:
                second.bind(("", port + 1))
            return port
        except OSError:
            continue
    raise RuntimeError("found no two free TCP ports in a row for vpcd")


def _private_run_folder_possible():
    os.makedirs("/run/pcscd", exist_ok=True)
    probe = subprocess.run(
        ["/usr/bin/unshare", "--mount", "/bin/mount", "-t", "tmpfs", "tmpfs", "/run/pcscd"],
        capture_output=True,
    )
    return probe.returncode == 0


class PcscStack:
    def __init__(self, folder):
        self.folder = Path(folder)
        self.socket_path = self.folder / "pcscd.comm"
        self.process = None
        # The client library reads the socket's name once, at its first call in this process.
        os.environ["PCSCLITE_CSOCK_NAME"] = str(self.socket_path)

    def start(self, friendly_name="Virtual PCD"):
        if not (os.access(PCSCD, os.X_OK) and os.access(VPCD_DRIVER, os.R_OK)):
            raise RuntimeError("pcscd and vsmartcard-vpcd are needed (tools/install-packages.sh)")
        port = _two_free_ports_in_a_row()
        conf = self.folder / "reader.conf.d"
        conf.mkdir(parents=True, exist_ok=True)
        # "/dev/null" as the host makes vpcd listen for a card rather than call out to one.
        (conf / "vpcd").write_text(
            f'FRIENDLYNAME "{friendly_name}"\nDEVICENAME /dev/null:{port}\n'
            f"LIBPATH {VPCD_DRIVER}\nCHANNELID {port}\n"
        )
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(str(self.socket_path))
        listener.listen()
        command = [
            "/usr/bin/python3",
            "-c",
            _ACTIVATE,
            str(listener.fileno()),
            PCSCD,
            "--foreground",
            "--config",
            str(conf),
        ]
        if _private_run_folder_possible():
            command = [
                "/usr/bin/unshare",
                "--mount",
                "/bin/sh",
                "-c",
                'mount -t tmpfs tmpfs /run/pcscd && exec "$0" "$@"',
            ] + command
        with open(self.folder / "pcscd.log", "wb") as log:
            self.process = subprocess.Popen(
                command, pass_fds=(listener.fileno(),), stdout=log, stderr=subprocess.STDOUT
            )
        listener.close()
        reader = f"{friendly_name} 00 00"
        deadline = time.monotonic() + 20
        while reader not in self.readers():
            if self.process.poll() is not None or time.monotonic() > deadline:
                log = (self.folder / "pcscd.log").read_text(errors="replace")
                self.stop()
                raise RuntimeError(f'pcscd does not list "{reader}"; its log:\n{log}')
            time.sleep(0.05)

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None
        self.socket_path.unlink(missing_ok=True)

    @staticmethod
    def readers():
        """The names pcscd lists, or an empty list when it does not answer."""
        library = ctypes.CDLL("libpcsclite.so.1")
        context = ctypes.c_long()
        if (
            library.SCardEstablishContext(
                ctypes.c_ulong(SCARD_SCOPE_SYSTEM), None, None, ctypes.byref(context)
            )
            != 0
        ):
            return []
        try:
            size = ctypes.c_ulong(0)
            if library.SCardListReaders(context, None, None, ctypes.byref(size)) != 0:
                return []
            names = ctypes.create_string_buffer(size.value)
            if library.SCardListReaders(context, None, names, ctypes.byref(size)) != 0:
                return []
            return [name.decode() for name in names.raw[: size.value].split(b"\0") if name]
        finally:
            library.SCardReleaseContext(context)
