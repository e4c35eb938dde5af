#!/usr/bin/python3
"""A stand-in for the site's SQL Server, speaking TDS 7.4 on 127.0.0.1, for the kiosk's tests
and demo. It answers SP_PORTAL_TOUR_READPASS and the guest photo query from a JSON file of
sample guests, plus what FreeTDS, its ODBC driver and python-tds send around them.

    tds_server.py --port 0 --port-file PORT --user kiosk --password secret \
        [--data sample_site.json] [--log calls.jsonl] [--control control.json]

--port 0 picks a free port; the port file is written (atomically) once the server listens.
No TLS: PRELOGIN answers that encryption is not supported.

Call log (--log): one JSON object per line, flushed at once, written before the answer is
sent. "kind" is "login", "batch", "rpc", "transaction" or "attention" (a client's cancel).
"request" numbers the request messages across all sessions; records that share a number came
in one message, so the count of numbers is the count of the client's round trips. Batches carry "text"; RPCs carry
"procedure" and "params" (name, declared wire type, value; dates ISO, GUIDs "{...}", NULL
null) and, for sp_executesql and the prepared-statement procedures, "statement". A call that
reached the read-pass procedure has "readpass": its four named arguments @DATE, @TURNSTILENO,
@TICKETID, @CARDID, each with the converted "value", the wire "type" it arrived in and "from"
(the @variable, "literal" or "rpc"). The photo query adds "photo". "answer" and "error" tell
what was returned. "time" is when the line was written, just before the answer goes out, in
seconds since the epoch. Passwords are never logged.

Control file (--control): JSON, re-read at every login and request, so a test can change the
server's behaviour while it runs (write it to a temporary name and rename it into place). Keys:
    "readpass_error":     {"number": 50000, "message": "...", "severity": 16, "state": 1}
                          the read-pass procedure answers with this error instead of a row
    "photo_error":        the same for the photo query
    "drop_connection":    true - close the socket instead of answering, at every request
    "refuse_login":       true - every login fails with error 18456
    "delay_seconds":      1.5 - wait this long before answering a request; an ATTENTION
                          from the client during the wait cancels the request
    "row_counts_before":  2 - the read-pass procedure first reports this many one-row
                          INSERT counts (as a procedure without SET NOCOUNT ON does)
    "omit_columns":       ["MARKETID"] - leave these columns out of the read-pass result
    "no_row":             true - the read-pass result set has its columns but no row
    "answer_columns":     {"MESSAGEID": {"kind": "bigint", "value": 4294967297}} - these
                          read-pass columns carry this type (a kind of tds_types.Column),
                          this "size" (characters or bytes, 0 for max) and/or this value
                          instead of their own
    "photo_columns":      {"UID": {"kind": "varchar", "value": "../x"}} - the same for the
                          photo query's columns
    "silent_login":       true - a new connection is accepted and its login never answered;
                          each one is logged as {"kind": "silent_login"}
A missing file or key means normal behaviour.
"""

import argparse
import json
import os
import signal
import socket
import socketserver
import sys
import threading
import time
from pathlib import Path

from site_fixture import Site
from tds_session import FIRST_SESSION_ID, Session, Settings

CONTROL_KEYS = {
    "readpass_error",
    "photo_error",
    "drop_connection",
    "refuse_login",
    "delay_seconds",
    "row_counts_before",
    "omit_columns",
    "no_row",
    "answer_columns",
    "photo_columns",
    "silent_login",
}


class CallLog:
    def __init__(self, path):
        self._file = open(path, "a", encoding="utf-8") if path else None
        self._lock = threading.Lock()

    def write(self, record):
        if self._file is None:
            return
        line = json.dumps({**record, "time": round(time.time(), 6)}, ensure_ascii=False)
        with self._lock:
            self._file.write(line + "\n")
            self._file.flush()


def control_reader(path):
    def read():
        if not path:
            return {}
        try:
            with open(path, encoding="utf-8") as f:
                control = json.load(f)
        except FileNotFoundError:
            return {}
        except (OSError, ValueError) as e:
            print(f"tds_server: control file ignored: {e}", file=sys.stderr)
            return {}
        unknown = set(control) - CONTROL_KEYS
        if unknown:
            print(f"tds_server: unknown control keys ignored: {sorted(unknown)}", file=sys.stderr)
        return control

    return read


class TdsServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, settings, site):
        self.settings = settings
        self.site = site
        self.stopping = threading.Event()
        self._session_ids = iter(range(FIRST_SESSION_ID, 32768))
        self._ids_lock = threading.Lock()
        self._clients = set()
        super().__init__(("127.0.0.1", port), None)

    def finish_request(self, request, client_address):
        # A reply goes out in several packets; without this some wait for the client's delayed
        # acknowledgement, as SQL Server's own replies never do.
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with self._ids_lock:
            session_id = next(self._session_ids)
            self._clients.add(request)
        try:
            Session(request, self.settings, self.site, session_id, self.stopping).run()
        finally:
            with self._ids_lock:
                self._clients.discard(request)

    def shutdown_request(self, request):
        """Sessions close their own sockets."""

    def close_clients(self):
        self.stopping.set()
        with self._ids_lock:
            for client in list(self._clients):
                try:
                    client.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


def write_port_file(path, port):
    temporary = Path(f"{path}.tmp")
    temporary.write_text(f"{port}\n")
    os.replace(temporary, path)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="TDS 7.4 stand-in for the site database")
    parser.add_argument("--port", type=int, default=0, help="TCP port; 0 picks a free one")
    parser.add_argument("--port-file", help="file to write the chosen port to")
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--data", default=str(Path(__file__).with_name("sample_site.json")))
    parser.add_argument("--log", help="JSON-lines file of every call")
    parser.add_argument("--control", help="JSON file that makes the server misbehave")
    return parser.parse_args(argv)


def main(argv):
    args = parse_arguments(argv)
    site = Site.load(args.data)
    settings = Settings(args.user, args.password, control_reader(args.control), CallLog(args.log))
    server = TdsServer(args.port, settings, site)
    port = server.server_address[1]
    stop = threading.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: stop.set())
    serving = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2})
    serving.start()
    if args.port_file:
        write_port_file(args.port_file, port)
    print(f"tds_server: listening on 127.0.0.1:{port}", file=sys.stderr, flush=True)
    stop.wait()
    server.shutdown()
    server.close_clients()
    server.server_close()
    serving.join()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
