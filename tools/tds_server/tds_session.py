"""One client connection: the login handshake, then SQL batches, RPCs and transaction
requests until the client leaves. Every call is written to the call log before it is answered,
so a test that has its answer can read the line at once."""

import hmac
import itertools
import select
import struct
import time
from dataclasses import dataclass, field, replace

import tds_protocol as tp
import tds_sql
from site_fixture import PHOTO_COLUMNS, READPASS_COLUMNS
from sql_values import json_value, to_datetime, to_guid, to_smallint, to_varchar
from system_procedures import SystemProcedures
from tds_calls import (
    READPASS,
    RPC_NO_METADATA,
    bind_arguments,
    compile_all,
    lookup,
    param_record,
    parse_rpc_calls,
    procedure_key,
    resolve,
    skip_all_headers,
)
from tds_types import Column, Reader, SqlError

READPASS_PARAMETERS = ["@DATE", "@TURNSTILENO", "@TICKETID", "@CARDID"]

TM_BEGIN, TM_COMMIT, TM_ROLLBACK = 5, 7, 8
DONE_RPC_IN_BATCH = 0x80

INT_COLUMN = Column("", "int")
FIRST_SESSION_ID = 51

_SYSTEM_VARIABLES = {
    "@@VERSION": ("nvarchar", 300),
    "@@SPID": ("smallint", 0),
    "@@SERVERNAME": ("nvarchar", 128),
    "@@SERVICENAME": ("nvarchar", 128),
    "@@TRANCOUNT": ("int", 0),
    "@@LANGUAGE": ("nvarchar", 128),
    "@@ROWCOUNT": ("int", 0),
    "@@TEXTSIZE": ("int", 0),
}
VERSION_TEXT = (
    "Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64)\n\tKelvora test stand-in, TDS 7.4\n"
)


class RaisedError(SqlError):
    """An error raised inside a procedure's body, after its arguments were accepted."""


@dataclass
class Settings:
    user: str
    password: str
    read_control: object  # callable returning the control dict
    call_log: object  # CallLog
    # Numbers the request messages of all sessions, so the log tells how many round trips a
    # client made (next() on a count is atomic in CPython).
    request_numbers: object = field(default_factory=lambda: itertools.count(1))


class Session(SystemProcedures):
    def __init__(self, sock, settings, site, session_id, stopping):
        self.sock = sock
        self.stream = tp.PacketStream(sock)
        self.settings = settings
        self.site = site
        self.session_id = session_id
        self.stopping = stopping
        self.database = "master"
        self.prepared = {}
        self.cursors = {}
        self.next_handle = 1
        self.transaction = None

    # -- connection life ------------------------------------------------------

    def run(self):
        try:
            if self._handshake():
                while not self.stopping.is_set():
                    self._handle(*self.stream.read_message())
        except (tp.ConnectionClosed, OSError):
            pass
        finally:
            self.sock.close()

    def _handshake(self):
        if self.settings.read_control().get("silent_login"):
            self.settings.call_log.write({"kind": "silent_login"})
            self._hold_without_answering()
            return False
        kind, _, payload = self.stream.read_message()
        if kind == tp.PRELOGIN:
            self.stream.write_message(tp.TABULAR_RESULT, tp.prelogin_response())
            kind, _, payload = self.stream.read_message()
        if kind != tp.LOGIN7:
            return False
        try:
            login = tp.parse_login7(payload)
        except (ValueError, struct.error):
            return False
        accepted = self._login_accepted(login)
        self.settings.call_log.write(
            {
                "kind": "login",
                "user": login.user,
                "database": login.database,
                "app": login.app,
                "host": login.host,
                "tds_version": f"{login.tds_version:08X}",
                "accepted": accepted,
            }
        )
        if not accepted:
            self.stream.write_message(
                tp.TABULAR_RESULT,
                tp.error(18456, f"Login failed for user '{login.user}'.", 14, 1)
                + tp.done(tp.TOKEN_DONE, tp.DONE_ERROR),
            )
            return False
        self.stream.write_message(tp.TABULAR_RESULT, self._login_tokens(login))
        return True

    def _hold_without_answering(self):
        """Reads whatever the client sends and answers nothing, until it gives up."""
        while not self.stopping.is_set():
            readable, _, _ = select.select([self.sock], [], [], 0.1)
            if readable and not self.sock.recv(4096):
                return

    def _login_accepted(self, login):
        if self.settings.read_control().get("refuse_login"):
            return False
        if login.tds_version < tp.TDS_7_2:
            return False  # older framing (no ALL_HEADERS, 4-byte row counts) is not spoken
        user_ok = hmac.compare_digest(login.user.encode(), self.settings.user.encode())
        password_ok = hmac.compare_digest(login.password.encode(), self.settings.password.encode())
        return user_ok and password_ok

    def _login_tokens(self, login):
        database = login.database or "master"
        packet_size = min(max(login.packet_size or 4096, 512), 32767)
        tokens = (
            tp.env_database(database, "master")
            + tp.info(5701, f"Changed database context to '{database}'.", state=2)
            + tp.env_collation()
            + tp.env_language("us_english")
            + tp.info(5703, "Changed language setting to us_english.")
            + tp.loginack(min(login.tds_version, tp.TDS_7_4))
            + tp.env_packet_size(packet_size, self.stream.packet_size)
            + tp.done(tp.TOKEN_DONE, tp.DONE_FINAL)
        )
        self.database = database
        self.stream.packet_size = packet_size
        return tokens

    # -- requests -------------------------------------------------------------

    def _handle(self, kind, status, payload):
        request = next(self.settings.request_numbers)
        if kind == tp.ATTENTION:
            self.settings.call_log.write({"kind": "attention", "request": request})
            self._reply(tp.done(tp.TOKEN_DONE, tp.DONE_ATTN))
            return
        prefix = b""
        if status & tp.STATUS_RESET_CONNECTION:
            self.prepared.clear()
            self.cursors.clear()
            prefix = tp.env_reset_connection()
        control = self.settings.read_control()
        try:
            calls = _parse_request(kind, payload)
        except SqlError as e:
            self.settings.call_log.write(
                {"kind": "unreadable", "request": request, "error": e.number}
            )
            self._reply(prefix + _error_token(e) + tp.done(tp.TOKEN_DONE, tp.DONE_ERROR))
            return
        answers = [prefix]
        for index, (call_kind, call) in enumerate(calls):
            last = index == len(calls) - 1
            answer = self._answer(call_kind, call, control, last, request)
            if answer is None:
                self._reply(tp.done(tp.TOKEN_DONE, tp.DONE_ATTN))
                return
            answers.append(answer)
        self._reply(b"".join(answers))

    def _answer(self, call_kind, call, control, last, request):
        """Runs one call and logs it; None when the client cancelled it while it waited."""
        record = {"kind": call_kind, "request": request}
        if call_kind == "batch":
            record["text"] = call
        elif call_kind == "rpc":
            record["procedure"] = call.procedure
            record["params"] = [param_record(p) for p in call.arguments]
        if control.get("drop_connection"):
            record["dropped"] = True
            self.settings.call_log.write(record)
            raise tp.ConnectionClosed()
        if self._cancelled_while_waiting(float(control.get("delay_seconds", 0))):
            record["cancelled"] = True
            self.settings.call_log.write(record)
            return None
        out = []
        if call_kind == "batch":
            self._run_batch(call, out, control, record)
        elif call_kind == "rpc":
            self._run_rpc(call, out, control, record, last)
        else:
            self._run_transaction(call, out, record)
        self.settings.call_log.write(record)
        return b"".join(out)

    def _cancelled_while_waiting(self, seconds):
        """The delay a control file asks for; a client that gives up sends an ATTENTION."""
        deadline = time.monotonic() + seconds
        while not self.stopping.is_set():
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            readable, _, _ = select.select([self.sock], [], [], min(left, 0.1))
            if readable:
                kind, _, _ = self.stream.read_message()
                if kind != tp.ATTENTION:
                    raise tp.ConnectionClosed()
                return True
        raise tp.ConnectionClosed()

    def _reply(self, tokens):
        self.stream.write_message(tp.TABULAR_RESULT, tokens)

    # -- SQL batches ----------------------------------------------------------

    def _run_batch(self, text, out, control, record):
        try:
            statements = compile_all(text)
        except SqlError as e:
            # A batch that does not compile runs no statement at all.
            record["error"] = e.number
            out.append(_error_token(e) + tp.done(tp.TOKEN_DONE, tp.DONE_ERROR))
            return
        if not statements:
            out.append(tp.done(tp.TOKEN_DONE, tp.DONE_FINAL))
        for index, statement in enumerate(statements):
            more = tp.DONE_MORE if index < len(statements) - 1 else 0
            self._run_statement(statement, {}, out, control, record, nested=False, more=more)

    def _run_statement(self, statement, variables, out, control, record, nested, more):
        """Runs one statement; at batch level it ends with DONE (or DONEPROC for EXEC),
        inside a procedure with DONEINPROC."""
        kind, detail = statement
        plain_done = tp.TOKEN_DONEINPROC if nested else tp.TOKEN_DONE
        if nested:
            more = tp.DONE_MORE
        try:
            if kind == "exec":
                arguments = [resolve(a, variables) for a in detail.arguments]
                status, _ = self._call_procedure(detail.procedure, arguments, out, control, record)
                if not nested:
                    out.append(
                        tp.return_status(status) + tp.done(tp.TOKEN_DONEPROC, more, tp.CMD_EXECUTE)
                    )
                return
            done_status, curcmd, count = self._run_simple(
                kind, detail, variables, out, control, record
            )
        except SqlError as e:
            record["error"] = e.number
            out.append(_error_token(e) + tp.done(plain_done, tp.DONE_ERROR | more))
            return
        out.append(tp.done(plain_done, done_status | more, curcmd, count))

    def _run_simple(self, kind, detail, variables, out, control, record):
        if kind in ("photo", "literals"):
            columns, rows = self._select(kind, detail, variables, control, record)
            out.append(tp.colmetadata(columns) + b"".join(tp.row(columns, r) for r in rows))
            return tp.DONE_COUNT, tp.CMD_SELECT, len(rows)
        if kind == "use":
            out.append(
                tp.env_database(detail, self.database)
                + tp.info(5701, f"Changed database context to '{detail}'.", state=1)
            )
            self.database = detail
        return 0, tp.CMD_NONE, 0

    # -- RPC ------------------------------------------------------------------

    def _run_rpc(self, call, out, control, record, last):
        more = 0 if last else tp.DONE_MORE | DONE_RPC_IN_BATCH
        try:
            status, outputs = self._call_procedure(
                call.procedure,
                call.arguments,
                out,
                control,
                record,
                no_metadata=call.flags & RPC_NO_METADATA,
            )
        except SqlError as e:
            record["error"] = e.number
            out.append(_error_token(e) + tp.done(tp.TOKEN_DONEPROC, tp.DONE_ERROR | more))
            return
        out.append(tp.return_status(status))
        for ordinal, name, value in outputs:
            out.append(tp.return_value(ordinal, name, INT_COLUMN, value))
        out.append(tp.done(tp.TOKEN_DONEPROC, more))

    def _call_procedure(self, name, arguments, out, control, record, no_metadata=False):
        """Writes a procedure's results (ending in DONEINPROC) and returns its return status
        and output parameters as (ordinal, name, value). Raises SqlError when the call fails
        before the procedure runs."""
        key = procedure_key(name)
        if key == READPASS:
            return self._read_pass(arguments, out, control, record), []
        if key in ("SP_DATATYPE_INFO_100", "SP_DATATYPE_INFO"):
            return self._datatype_info(arguments, out), []
        if key == "SP_EXECUTESQL":
            return self._executesql(arguments, out, control, record), []
        if key == "SP_PREPARE":
            return self._prepare(arguments, out, record)
        if key == "SP_EXECUTE":
            return self._execute(arguments, out, control, record), []
        if key == "SP_PREPEXEC":
            return self._prepexec(arguments, out, control, record)
        if key == "SP_UNPREPARE":
            return self._unprepare(arguments), []
        if key == "SP_CURSOROPEN":
            return self._cursor_open(arguments, out, control, record)
        if key == "SP_CURSORFETCH":
            return self._cursor_fetch(arguments, out, no_metadata), []
        if key == "SP_CURSOROPTION":
            return self._cursor_option(arguments), []
        if key == "SP_CURSORCLOSE":
            return self._cursor_close(arguments), []
        raise SqlError(2812, f"Could not find stored procedure '{name}'.", 16, 62)

    # -- the read-pass procedure ----------------------------------------------

    def _read_pass(self, arguments, out, control, record):
        try:
            row_counts, columns, rows = self._read_pass_answer(arguments, control, record)
        except RaisedError as e:
            out.append(
                _error_token(e, READPASS)
                + tp.done(tp.TOKEN_DONEINPROC, tp.DONE_MORE | tp.DONE_ERROR)
            )
            return 0
        for _ in range(row_counts):
            out.append(tp.done(tp.TOKEN_DONEINPROC, tp.DONE_MORE | tp.DONE_COUNT, tp.CMD_INSERT, 1))
        out.append(tp.result_set(columns, rows))
        return 0

    def _read_pass_answer(self, arguments, control, record):
        """Returns the one-row INSERT counts to report first, then the result set. Raises
        SqlError when the arguments do not bind or convert, RaisedError for an error that the
        control file makes the procedure raise."""
        bound = bind_arguments(READPASS, READPASS_PARAMETERS, arguments)
        date = to_datetime(bound["@DATE"].wire)
        turnstile = to_smallint(bound["@TURNSTILENO"].wire)
        ticket = to_guid(bound["@TICKETID"].wire)
        card = to_varchar(bound["@CARDID"].wire, 20)
        record["readpass"] = {
            name: {
                "value": json_value(value),
                "type": bound[name].wire.type_name,
                "from": bound[name].source,
            }
            for name, value in zip(READPASS_PARAMETERS, (date, turnstile, ticket, card))
        }
        failure = control.get("readpass_error")
        if failure:
            record["error"] = failure["number"]
            raise RaisedError(*_control_failure(failure))
        columns, answer = _changed_columns(
            control.get("answer_columns", {}),
            READPASS_COLUMNS,
            self.site.readpass_answer(ticket, card),
        )
        omitted = {c.upper() for c in control.get("omit_columns", [])}
        kept = [i for i, c in enumerate(columns) if c.name not in omitted]
        rows = [] if control.get("no_row") else [[answer[i] for i in kept]]
        record["answer"] = {"MESSAGEID": answer[1], "rows": len(rows)}
        return (int(control.get("row_counts_before", 0)), [columns[i] for i in kept], rows)

    def _read_pass_columns(self, arguments, variables, control, record):
        """The read-pass result set on its own, for a cursor opened on the procedure."""
        resolved = [resolve(a, variables) for a in arguments]
        _, columns, rows = self._read_pass_answer(resolved, control, record)
        return columns, rows

    # -- SELECT ---------------------------------------------------------------

    def _select(self, kind, detail, variables, control, record):
        """Columns and rows of a SELECT the stand-in knows."""
        if kind == "photo":
            rows = self._photo_query(detail, variables, control, record)
            changes = control.get("photo_columns", {})
            if not rows:
                return _changed_columns(changes, PHOTO_COLUMNS, [None] * 3)[0], rows
            columns, row = _changed_columns(changes, PHOTO_COLUMNS, rows[0])
            return columns, [row]
        return self._literal_select(detail)

    def _photo_query(self, query, variables, control, record):
        if query.column is None:
            row = self.site.first_photo_row()
            record["photo"] = {"filter": None}
        else:
            wire = lookup(query.operand, variables) if query.is_variable else query.operand
            record["photo"] = {
                "filter": query.column,
                "value": json_value(wire.value),
                "type": wire.type_name,
                "from": query.operand if query.is_variable else "literal",
            }
            row = self._photo_row(query.column, wire)
        failure = control.get("photo_error")
        if failure:
            raise SqlError(*_control_failure(failure))
        rows = [row] if row else []
        record["answer"] = {"rows": len(rows)}
        return rows

    def _photo_row(self, column, wire):
        if wire.value is None:
            return None  # "= NULL" matches nothing
        if column == "UID":
            return self.site.photo_row_by_uid(to_guid(wire))
        return self.site.photo_row_by_card(to_varchar(wire, 8000))

    def _literal_select(self, items):
        selected = [self._select_item(item) for item in items]
        return [column for column, _ in selected], [[value for _, value in selected]]

    def _select_item(self, item):
        """The column and value of one constant or @@ function in a SELECT list."""
        token = item.token
        if token.kind == "sysvar":
            if token.value not in _SYSTEM_VARIABLES:
                raise SqlError(137, f'Must declare the scalar variable "{token.text}".', 15, 2)
            kind, size = _SYSTEM_VARIABLES[token.value]
            return Column(item.name, kind, size), self._system_variable(token.value)
        wire = token.value
        base = wire.base_type
        if base in ("varchar", "nvarchar"):
            return Column(item.name, base, len(wire.value) or 1), wire.value
        if base in ("int", "float"):
            return Column(item.name, base), wire.value
        raise tds_sql.syntax_error(token.text)

    def _system_variable(self, name):
        return {
            "@@VERSION": VERSION_TEXT,
            "@@SPID": self.session_id,
            "@@SERVERNAME": tp.SERVER_NAME,
            "@@SERVICENAME": "MSSQLSERVER",
            "@@TRANCOUNT": 1 if self.transaction else 0,
            "@@LANGUAGE": "us_english",
            "@@ROWCOUNT": 0,
            "@@TEXTSIZE": 2147483647,
        }[name]

    # -- transaction manager requests -----------------------------------------

    def _run_transaction(self, payload, out, record):
        r = Reader(skip_all_headers(payload))
        request = r.u16()
        if request == TM_BEGIN:
            record["request"] = "begin"
            self.transaction = struct.pack("<Q", self.next_handle)
            self.next_handle += 1
            out.append(tp.env_begin_transaction(self.transaction))
        elif request in (TM_COMMIT, TM_ROLLBACK):
            committed = request == TM_COMMIT
            record["request"] = "commit" if committed else "rollback"
            r.b_varchar()
            begin_again = not r.at_end() and r.u8() & 0x01
            if self.transaction:
                out.append(tp.env_end_transaction(self.transaction, committed))
            self.transaction = None
            if begin_again:
                self.transaction = struct.pack("<Q", self.next_handle)
                self.next_handle += 1
                out.append(tp.env_begin_transaction(self.transaction))
        else:
            record["request"] = request
            record["error"] = 8009
            out.append(
                tp.error(8009, "The transaction manager request is not supported.")
                + tp.done(tp.TOKEN_DONE, tp.DONE_ERROR)
            )
            return
        out.append(tp.done(tp.TOKEN_DONE, tp.DONE_FINAL))


# ---------------------------------------------------------------------------
# Helpers


def _parse_request(kind, payload):
    """The calls in one request message; a message that breaks the protocol ends the
    connection, as SQL Server ends it."""
    try:
        if kind == tp.SQL_BATCH:
            return [("batch", skip_all_headers(payload).decode("utf-16-le"))]
        if kind == tp.RPC_REQUEST:
            return [("rpc", call) for call in parse_rpc_calls(payload)]
        if kind == tp.TRANSACTION_MANAGER:
            return [("transaction", payload)]
    except (ValueError, KeyError, IndexError, struct.error) as e:
        raise tp.ConnectionClosed() from e
    raise tp.ConnectionClosed()


def _changed_columns(changes, columns, row):
    """The columns and the row's values with the types and values a control file gives some
    of them instead."""
    columns, values = list(columns), list(row)
    for index, column in enumerate(columns):
        change = {k.upper(): v for k, v in changes.items()}.get(column.name)
        if change is None:
            continue
        if "kind" in change:
            columns[index] = replace(column, kind=change["kind"])
        if "size" in change:
            columns[index] = replace(columns[index], size=int(change["size"]))
        if "value" in change:
            values[index] = change["value"]
    return columns, values


def _error_token(e, proc_name=""):
    return tp.error(e.number, e.message, e.severity, e.state, proc_name)


def _control_failure(failure):
    return (
        int(failure["number"]),
        str(failure["message"]),
        int(failure.get("severity", 16)),
        int(failure.get("state", 1)),
    )
