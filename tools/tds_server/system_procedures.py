"""The system procedures that drivers call around the kiosk's own statements: sp_executesql,
the prepared-statement procedures, the API server cursors and sp_datatype_info."""

from dataclasses import dataclass

import tds_protocol as tp
import type_catalog
from site_fixture import PHOTO_COLUMNS, READPASS_COLUMNS
from sql_values import to_int
from tds_calls import (
    READPASS,
    bind_arguments,
    bind_declared_values,
    compile_all,
    declarations_of,
    procedure_key,
    split_system_arguments,
)
from tds_types import SqlError

FETCH_FIRST, FETCH_NEXT, FETCH_PREVIOUS, FETCH_LAST = 1, 2, 4, 8
FETCH_ABSOLUTE, FETCH_RELATIVE = 16, 32


@dataclass
class Cursor:
    """A materialised result set behind an API server cursor."""

    columns: list
    rows: list
    start: int = 0  # first row of the last block fetched
    fetched: int = 0  # rows in that block

    def fetch(self, fetch_type, row_number, count):
        starts = {
            FETCH_FIRST: 0,
            FETCH_NEXT: self.start + self.fetched,
            FETCH_PREVIOUS: self.start - count,
            FETCH_LAST: len(self.rows) - count,
            FETCH_ABSOLUTE: row_number - 1,
            FETCH_RELATIVE: self.start + row_number,
        }
        self.start = max(starts.get(fetch_type, self.start + self.fetched), 0)
        block = self.rows[self.start : self.start + count]
        self.fetched = len(block)
        return block


class SystemProcedures:
    """Part of a Session: needs its _run_statement, _select, _select_item and
    _read_pass_columns, and the prepared, cursors and next_handle state."""

    def _datatype_info(self, arguments, out):
        bound = bind_arguments(
            "sp_datatype_info_100", ["@DATA_TYPE", "@ODBCVER"], arguments, optional=True
        )
        data_type = to_int(bound["@DATA_TYPE"].wire) if "@DATA_TYPE" in bound else 0
        odbc_version = to_int(bound["@ODBCVER"].wire) if "@ODBCVER" in bound else 2
        rows = type_catalog.type_rows(data_type or 0, odbc_version or 2)
        out.append(tp.result_set(type_catalog.COLUMNS, rows))
        return 0

    # -- sp_executesql and prepared statements --------------------------------

    def _executesql(self, arguments, out, control, record):
        fixed, values = split_system_arguments(["@STMT", "@PARAMS"], arguments)
        if "@STMT" not in fixed:
            raise SqlError(
                201,
                "Procedure or function 'sp_executesql' expects parameter "
                "'@statement', which was not supplied.",
                16,
                4,
            )
        text = fixed["@STMT"].wire.value or ""
        declarations = declarations_of(fixed.get("@PARAMS"))
        self._run_parameterised(text, declarations, values, out, control, record)
        return 0

    def _prepare(self, arguments, out, record):
        """Drivers that describe a statement before running it read the result set's
        columns from sp_prepare's answer."""
        fixed, _ = split_system_arguments(["@HANDLE", "@PARAMS", "@STMT", "@OPTIONS"], arguments)
        handle = self._store_prepared("sp_prepare", fixed, record)
        statements = compile_all(self.prepared[handle][0])
        columns = self._result_shape(statements[0]) if len(statements) == 1 else None
        if columns is not None:
            out.append(
                tp.colmetadata(columns)
                + tp.done(tp.TOKEN_DONEINPROC, tp.DONE_MORE | tp.DONE_COUNT, tp.CMD_SELECT, 0)
            )
        return 0, [(fixed["@HANDLE"].ordinal, fixed["@HANDLE"].name or "", handle)]

    def _prepexec(self, arguments, out, control, record):
        fixed, values = split_system_arguments(["@HANDLE", "@PARAMS", "@STMT"], arguments)
        handle = self._store_prepared("sp_prepexec", fixed, record)
        text, declarations = self.prepared[handle]
        self._run_parameterised(text, declarations, values, out, control, record)
        return 0, [(fixed["@HANDLE"].ordinal, fixed["@HANDLE"].name or "", handle)]

    def _store_prepared(self, procedure, fixed, record):
        if "@STMT" not in fixed or "@HANDLE" not in fixed:
            raise SqlError(
                201,
                f"Procedure or function '{procedure}' expects parameter "
                "'@stmt', which was not supplied.",
                16,
                4,
            )
        text = fixed["@STMT"].wire.value or ""
        declarations = declarations_of(fixed.get("@PARAMS"))
        compile_all(text)  # a statement that does not compile fails to prepare
        handle = self.next_handle
        self.next_handle += 1
        self.prepared[handle] = (text, declarations)
        record["handle"] = handle
        return handle

    def _execute(self, arguments, out, control, record):
        fixed, values = split_system_arguments(["@HANDLE"], arguments)
        handle = to_int(fixed["@HANDLE"].wire) if "@HANDLE" in fixed else None
        if handle not in self.prepared:
            raise SqlError(8179, f"Could not find prepared statement with handle {handle}.", 16, 4)
        record["handle"] = handle
        text, declarations = self.prepared[handle]
        self._run_parameterised(text, declarations, values, out, control, record)
        return 0

    def _unprepare(self, arguments):
        fixed, _ = split_system_arguments(["@HANDLE"], arguments)
        handle = to_int(fixed["@HANDLE"].wire) if "@HANDLE" in fixed else None
        if self.prepared.pop(handle, None) is None:
            raise SqlError(8179, f"Could not find prepared statement with handle {handle}.", 16, 4)
        return 0

    def _run_parameterised(self, text, declarations, values, out, control, record):
        record["statement"] = text
        variables = bind_declared_values(text, declarations, values)
        for statement in compile_all(text):
            self._run_statement(
                statement, variables, out, control, record, nested=True, more=tp.DONE_MORE
            )

    # -- API server cursors ---------------------------------------------------

    def _cursor_open(self, arguments, out, control, record):
        fixed, values = split_system_arguments(
            ["@CURSOR", "@STMT", "@SCROLLOPT", "@CCOPT", "@ROWCOUNT", "@PARAMDEF"], arguments
        )
        text = fixed["@STMT"].wire.value or ""
        record["statement"] = text
        declarations = declarations_of(fixed.get("@PARAMDEF"))
        variables = bind_declared_values(text, declarations, values)
        statements = compile_all(text)
        if len(statements) == 1 and self._result_shape(statements[0]) is not None:
            columns, rows = self._cursor_rows(statements[0], variables, control, record)
            handle = self.next_handle
            self.next_handle += 1
            self.cursors[handle] = Cursor(columns, rows)
            out.append(tp.colmetadata(columns))
            row_count = len(rows)
        else:
            # Anything but a single query runs at once, as SQL Server does.
            out.append(tp.info(16954, "Executing SQL directly; no cursor.", state=2))
            for statement in statements:
                self._run_statement(
                    statement, variables, out, control, record, nested=True, more=tp.DONE_MORE
                )
            handle, row_count = 0, 0
        outputs = [(fixed["@CURSOR"].ordinal, fixed["@CURSOR"].name or "", handle)]
        for name, value in (("@SCROLLOPT", None), ("@CCOPT", None), ("@ROWCOUNT", row_count)):
            argument = fixed.get(name)
            if argument is not None and argument.output:
                outputs.append(
                    (
                        argument.ordinal,
                        argument.name or "",
                        argument.wire.value if value is None else value,
                    )
                )
        return 0, outputs

    def _result_shape(self, statement):
        """The columns a statement's result set will have, for cursors and sp_prepare."""
        kind, detail = statement
        if kind == "photo":
            return PHOTO_COLUMNS
        if kind == "literals":
            return [self._select_item(item)[0] for item in detail]
        if kind == "exec" and procedure_key(detail.procedure) == READPASS:
            return READPASS_COLUMNS
        return None

    def _cursor_rows(self, statement, variables, control, record):
        kind, detail = statement
        if kind == "exec":
            return self._read_pass_columns(detail.arguments, variables, control, record)
        return self._select(kind, detail, variables, control, record)

    def _cursor_fetch(self, arguments, out, no_metadata):
        fixed, _ = split_system_arguments(["@CURSOR", "@FETCHTYPE", "@ROWNUM", "@NROWS"], arguments)
        cursor = self._cursor(fixed)
        fetch_type = to_int(fixed["@FETCHTYPE"].wire) if "@FETCHTYPE" in fixed else FETCH_NEXT
        row_number = to_int(fixed["@ROWNUM"].wire) if "@ROWNUM" in fixed else None
        count = to_int(fixed["@NROWS"].wire) if "@NROWS" in fixed else None
        rows = cursor.fetch(fetch_type or FETCH_NEXT, row_number or 0, max(count or 1, 1))
        tokens = b"" if no_metadata else tp.colmetadata(cursor.columns)
        out.append(
            tokens
            + b"".join(tp.row(cursor.columns, r) for r in rows)
            + tp.done(tp.TOKEN_DONEINPROC, tp.DONE_MORE | tp.DONE_COUNT, tp.CMD_SELECT, len(rows))
        )
        return 0

    def _cursor(self, fixed):
        handle = to_int(fixed["@CURSOR"].wire) if "@CURSOR" in fixed else None
        if handle not in self.cursors:
            raise SqlError(16916, "A cursor with the name '' does not exist.", 16, 1)
        return self.cursors[handle]

    def _cursor_option(self, arguments):
        """Cursor names and text-pointer options change nothing for these read-only cursors."""
        fixed, _ = split_system_arguments(["@CURSOR", "@CODE", "@VALUE"], arguments)
        self._cursor(fixed)
        return 0

    def _cursor_close(self, arguments):
        fixed, _ = split_system_arguments(["@CURSOR"], arguments)
        self._cursor(fixed)
        self.cursors.pop(to_int(fixed["@CURSOR"].wire))
        return 0
