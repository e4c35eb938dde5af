"""The calls a client makes, before they run: RPC requests decoded from the wire, statements
classified, and arguments bound to the parameters of the procedure they are for."""

import struct
from dataclasses import dataclass

import tds_sql
from sql_values import json_value
from tds_types import Reader, SqlError, WireValue, read_type_info, read_value, type_name

READPASS = "SP_PORTAL_TOUR_READPASS"

RPC_PROCEDURE_IDS = {
    1: "sp_cursor",
    2: "sp_cursoropen",
    3: "sp_cursorprepare",
    4: "sp_cursorexecute",
    5: "sp_cursorprepexec",
    6: "sp_cursorunprepare",
    7: "sp_cursorfetch",
    8: "sp_cursoroption",
    9: "sp_cursorclose",
    10: "sp_executesql",
    11: "sp_prepare",
    12: "sp_execute",
    13: "sp_prepexec",
    14: "sp_prepexecrpc",
    15: "sp_unprepare",
}
RPC_NO_METADATA = 0x02
RPC_SEPARATORS = (0x80, 0xFE, 0xFF)


@dataclass
class Argument:
    """A procedure argument after variables have been looked up."""

    name: str | None
    wire: WireValue
    source: str  # "rpc", "literal" or the variable it came from
    output: bool = False
    ordinal: int = 0


# ---------------------------------------------------------------------------
# Statements


def compile_statement(tokens, first_in_batch):
    """Classifies one statement, raising the error SQL Server would give at compile time."""
    first = tokens[0]
    if first.is_word("EXEC", "EXECUTE"):
        return "exec", tds_sql.parse_exec(tokens)
    if (
        first_in_batch
        and first.kind in ("word", "name")
        and first.value not in tds_sql.STATEMENT_WORDS
    ):
        return "exec", tds_sql.parse_exec(tokens)
    if first.is_word("SELECT"):
        photo = tds_sql.parse_photo_query(tokens)
        if photo:
            return "photo", photo
        items = tds_sql.parse_literal_select(tokens)
        if items:
            return "literals", items
        tables = tds_sql.referenced_tables(tokens)
        if tables:
            raise SqlError(208, f"Invalid object name '{tables[0]}'.", 16, 1)
        raise tds_sql.syntax_error(tokens[1].text if len(tokens) > 1 else "SELECT")
    if first.is_word("USE") and len(tokens) == 2 and tokens[1].kind in ("word", "name"):
        name = tokens[1].value if tokens[1].kind == "name" else tokens[1].text
        return "use", name
    if first.is_word(*HARMLESS_WORDS):
        return "harmless", None
    raise tds_sql.syntax_error(first.text)


def compile_all(text):
    return [
        compile_statement(tokens, index == 0)
        for index, tokens in enumerate(tds_sql.split_statements(tds_sql.tokenize(text)))
    ]


def procedure_key(name):
    return name.split(".")[-1].strip("[]").upper()


# Session settings, transaction control and declarations change nothing here.
HARMLESS_WORDS = ("SET", "BEGIN", "COMMIT", "ROLLBACK", "SAVE", "IF", "DECLARE", "PRINT")


# ---------------------------------------------------------------------------
# RPC requests


@dataclass
class RpcCall:
    procedure: str
    flags: int
    arguments: list


def skip_all_headers(payload):
    total = struct.unpack_from("<I", payload)[0] if len(payload) >= 4 else 0
    return payload[total:] if 4 <= total <= len(payload) else payload


def parse_rpc_calls(payload):
    r = Reader(skip_all_headers(payload))
    calls = []
    while not r.at_end():
        name_length = r.u16()
        if name_length == 0xFFFF:
            procedure = RPC_PROCEDURE_IDS.get(r.u16(), "sp_unknown")
        else:
            procedure = r.take(name_length * 2).decode("utf-16-le")
        flags = r.u16()
        arguments = []
        while not r.at_end():
            if r.data[r.pos] in RPC_SEPARATORS:
                r.pos += 1
                break
            name = r.b_varchar()
            status = r.u8()
            info = read_type_info(r)
            wire = WireValue(type_name(info), read_value(r, info))
            arguments.append(
                Argument(name.upper() or None, wire, "rpc", bool(status & 0x01), len(arguments))
            )
        calls.append(RpcCall(procedure, flags, arguments))
    return calls


def param_record(argument):
    return {
        "name": argument.name,
        "type": argument.wire.type_name,
        "value": json_value(argument.wire.value),
        "output": argument.output,
    }


# ---------------------------------------------------------------------------
# Binding arguments to parameters


def bind_arguments(procedure, parameters, arguments, optional=False):
    """Named arguments go to their parameter, positional ones in order, as SQL Server binds
    a procedure call."""
    bound = {}
    position = 0
    for argument in arguments:
        if argument.name is None:
            if position >= len(parameters):
                raise SqlError(
                    8144,
                    f"Procedure or function {procedure} has too many arguments specified.",
                    16,
                    2,
                )
            name = parameters[position]
            position += 1
        elif argument.name in parameters:
            name = argument.name
        else:
            raise SqlError(
                8145, f"{argument.name} is not a parameter for procedure {procedure}.", 16, 1
            )
        bound[name] = argument
    if not optional:
        for name in parameters:
            if name not in bound:
                raise SqlError(
                    201,
                    f"Procedure or function '{procedure}' expects parameter "
                    f"'{name}', which was not supplied.",
                    16,
                    4,
                )
    return bound


def split_system_arguments(names, arguments):
    """System procedures take a few leading parameters of their own, by name or in order;
    the arguments after those are the user's."""
    fixed, rest = {}, []
    for argument in arguments:
        free = [name for name in names if name not in fixed]
        if argument.name in free:
            fixed[argument.name] = argument
        elif argument.name is None and free and not rest:
            fixed[free[0]] = argument
        else:
            rest.append(argument)
    return fixed, rest


def bind_declared_values(text, declarations, values):
    """Maps the values of a parameterised statement to its declared @names, by name or in
    declaration order."""
    declared = [name for name, _ in declarations]
    variables = {}
    position = 0
    for argument in values:
        if argument.name is not None and argument.name in declared:
            name = argument.name
        elif argument.name is None and position < len(declared):
            name = declared[position]
        else:
            raise SqlError(
                8145,
                f"{argument.name or '?'} is not a parameter for procedure sp_executesql.",
                16,
                1,
            )
        position = declared.index(name) + 1
        variables[name] = WireValue(argument.wire.type_name, argument.wire.value)
    for name, _ in declarations:
        if name not in variables:
            preview = "(" + ",".join(f"{n} {t}" for n, t in declarations) + ")" + text
            raise SqlError(
                8178,
                f"The parameterized query '{preview[:100]}' expects the "
                f"parameter '{name}', which was not supplied.",
                16,
                1,
            )
    return variables


def declarations_of(argument):
    if argument is None or argument.wire.value is None:
        return []
    return tds_sql.parse_declarations(argument.wire.value)


def resolve(argument, variables):
    if argument.is_variable:
        return Argument(
            argument.name, lookup(argument.value, variables), argument.value, argument.output
        )
    if argument.default:
        return Argument(argument.name, WireValue("int", None), "default")
    return Argument(argument.name, argument.value, "literal", argument.output)


def lookup(variable, variables):
    if variable not in variables:
        raise SqlError(137, f'Must declare the scalar variable "{variable}".', 15, 2)
    return variables[variable]
