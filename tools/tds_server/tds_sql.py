"""Just enough T-SQL to recognise what the kiosk and its drivers send: a tokenizer, statement
splitting, EXEC argument lists, parameter declarations, literal SELECTs and the photo query.
No statement text is ever executed or built from input; it is only matched."""

import re
from dataclasses import dataclass, field

from sql_values import literal_value
from tds_types import SqlError, WireValue

_TOKEN = re.compile(
    r"""
      (?P<space>\s+)
    | (?P<line_comment>--[^\n]*)
    | (?P<block_comment>/\*.*?\*/)
    | (?P<nstring>[Nn]'(?:[^']|'')*')
    | (?P<string>'(?:[^']|'')*')
    | (?P<binary>0[xX][0-9a-fA-F]*)
    | (?P<number>(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)
    | (?P<sysvar>@@\w+)
    | (?P<var>@\w+)
    | (?P<bracketed>\[(?:[^\]]|\]\])*\])
    | (?P<quoted>"(?:[^"]|"")*")
    | (?P<word>[^\W\d]\w*|\#\w+)
    | (?P<op><>|!=|<=|>=|[-+*/%=<>(),.;~&|^])
    """,
    re.VERBOSE | re.DOTALL,
)


@dataclass
class Token:
    kind: str  # word, name (bracketed/quoted identifier), var, sysvar, literal, op
    text: str  # as written
    value: object = None  # upper-case word, identifier text, or WireValue for literals

    def is_word(self, *words):
        return self.kind == "word" and self.value in words

    def is_op(self, op):
        return self.kind == "op" and self.text == op


def tokenize(text):
    tokens = []
    pos = 0
    while pos < len(text):
        match = _TOKEN.match(text, pos)
        if not match:
            raise _unreadable(text, pos)
        pos = match.end()
        kind = match.lastgroup
        raw = match.group()
        if kind in ("space", "line_comment", "block_comment"):
            continue
        tokens.append(_make_token(kind, raw))
    return tokens


def _unreadable(text, pos):
    quote = text.find("'", pos, pos + 2)
    if quote >= 0:
        return SqlError(
            105,
            f"Unclosed quotation mark after the character string '{text[quote + 1:]}'.",
            15,
            1,
        )
    return syntax_error(text[pos : pos + 20].split()[0])


def _make_token(kind, raw):
    if kind == "nstring":
        return Token("literal", raw, literal_value("nstring", raw[2:-1].replace("''", "'")))
    if kind == "string":
        return Token("literal", raw, literal_value("string", raw[1:-1].replace("''", "'")))
    if kind == "binary":
        return Token("literal", raw, literal_value("binary", raw[2:]))
    if kind == "number":
        number_kind = "float" if "e" in raw.lower() else "decimal" if "." in raw else "int"
        return Token("literal", raw, literal_value(number_kind, raw))
    if kind == "bracketed":
        return Token("name", raw, raw[1:-1].replace("]]", "]"))
    if kind == "quoted":
        return Token("name", raw, raw[1:-1].replace('""', '"'))
    if kind == "word":
        upper = raw.upper()
        if upper == "NULL":
            return Token("literal", raw, literal_value("null", raw))
        return Token("word", raw, upper)
    if kind in ("var", "sysvar"):
        return Token(kind, raw, raw.upper())
    return Token("op", raw, raw)


def syntax_error(near):
    return SqlError(102, f"Incorrect syntax near '{near}'.", 15, 1)


# ---------------------------------------------------------------------------
# Statements

STATEMENT_WORDS = {
    "SELECT",
    "SET",
    "EXEC",
    "EXECUTE",
    "USE",
    "DECLARE",
    "BEGIN",
    "COMMIT",
    "ROLLBACK",
    "IF",
    "PRINT",
    "INSERT",
    "UPDATE",
    "DELETE",
    "CREATE",
    "DROP",
    "ALTER",
    "SAVE",
    "WHILE",
    "RETURN",
    "TRUNCATE",
    "MERGE",
    "GRANT",
    "DENY",
    "REVOKE",
    "WAITFOR",
}


def split_statements(tokens):
    """Splits a batch at semicolons and at words that begin a statement. An IF keeps the
    one statement it guards; UPDATE ... SET and INSERT ... SELECT stay one statement."""
    statements = []
    current = []
    depth = 0
    guarded_by_if = False
    for token in tokens:
        if token.is_op("("):
            depth += 1
        elif token.is_op(")"):
            depth -= 1
        if token.is_op(";") and depth == 0:
            statements.append(current)
            current, guarded_by_if = [], False
            continue
        starts = depth == 0 and token.kind == "word" and token.value in STATEMENT_WORDS
        if starts and current:
            if current[0].is_word("IF") and not guarded_by_if:
                guarded_by_if = True
            elif not _belongs_to(current[0], token):
                statements.append(current)
                current, guarded_by_if = [], False
        current.append(token)
    statements.append(current)
    return [statement for statement in statements if statement]


def _belongs_to(first, token):
    return (token.is_word("SET") and first.is_word("UPDATE")) or (
        token.is_word("SELECT") and first.is_word("INSERT")
    )


# ---------------------------------------------------------------------------
# EXEC


@dataclass
class ExecArgument:
    name: str | None  # "@DATE" or None for a positional argument
    value: object  # WireValue for a literal, or the upper-case "@VARIABLE" it refers to
    is_variable: bool = False
    output: bool = False
    default: bool = False


@dataclass
class ExecCall:
    procedure: str
    arguments: list = field(default_factory=list)


def parse_exec(tokens):
    """EXEC[UTE] [@status =] procedure [argument [, ...]]; the EXEC word may be left out."""
    pos = 1 if tokens[0].is_word("EXEC", "EXECUTE") else 0
    if pos + 2 < len(tokens) and tokens[pos].kind == "var" and tokens[pos + 1].is_op("="):
        pos += 2
    procedure, pos = _parse_object_name(tokens, pos)
    call = ExecCall(procedure)
    while pos < len(tokens):
        argument, pos = _parse_argument(tokens, pos)
        call.arguments.append(argument)
        if pos < len(tokens):
            if not tokens[pos].is_op(","):
                raise syntax_error(tokens[pos].text)
            pos += 1
            if pos == len(tokens):
                raise syntax_error(",")
    return call


def _parse_object_name(tokens, pos):
    """Returns the last part of a possibly qualified name (db.schema.name, db..name)."""
    parts = []
    while pos < len(tokens):
        token = tokens[pos]
        if token.kind in ("word", "name"):
            parts.append(token.value if token.kind == "name" else token.text)
            pos += 1
            if pos < len(tokens) and tokens[pos].is_op("."):
                pos += 1
                continue
            break
        if token.is_op(".") and parts:
            pos += 1
            continue
        break
    if not parts:
        raise syntax_error(tokens[pos].text if pos < len(tokens) else "EXEC")
    return parts[-1], pos


def _parse_argument(tokens, pos):
    name = None
    if pos + 1 < len(tokens) and tokens[pos].kind == "var" and tokens[pos + 1].is_op("="):
        name = tokens[pos].value
        pos += 2
    if pos >= len(tokens):
        raise syntax_error("=" if name else ",")
    token = tokens[pos]
    negative = False
    if token.is_op("-") and pos + 1 < len(tokens) and tokens[pos + 1].kind == "literal":
        negative = True
        pos += 1
        token = tokens[pos]
    pos += 1
    if token.kind == "literal":
        value = token.value
        if negative:
            if isinstance(value.value, (str, bytes)) or value.value is None:
                raise syntax_error("-")
            value = WireValue(value.type_name, -value.value)
        argument = ExecArgument(name, value)
    elif token.kind == "var":
        argument = ExecArgument(name, token.value, is_variable=True)
    elif token.is_word("DEFAULT"):
        argument = ExecArgument(name, None, default=True)
    elif token.kind in ("word", "name"):
        # A bare word passed to a procedure is taken as a character string.
        argument = ExecArgument(
            name, literal_value("nstring", token.value if token.kind == "name" else token.text)
        )
    else:
        raise syntax_error(token.text)
    if pos < len(tokens) and tokens[pos].is_word("OUTPUT", "OUT"):
        argument.output = True
        pos += 1
    return argument, pos


# ---------------------------------------------------------------------------
# Parameter declarations of sp_executesql, sp_prepare and friends


def parse_declarations(text):
    """'@P1 datetime2,@P2 nvarchar(38) OUTPUT' -> [('@P1', 'datetime2'), ...]"""
    if not text or not text.strip():
        return []
    declarations = []
    for part in _split_top_level(text):
        words = part.split(None, 1)
        if len(words) != 2 or not words[0].startswith("@"):
            raise syntax_error(part.strip()[:20] or ",")
        type_text = re.sub(r"\s+(OUTPUT|OUT)\s*$", "", words[1].strip(), flags=re.IGNORECASE)
        declarations.append((words[0].upper(), re.sub(r"\s+", "", type_text).lower()))
    return declarations


def _split_top_level(text):
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return parts


# ---------------------------------------------------------------------------
# SELECT


@dataclass
class PhotoQuery:
    column: str | None  # "CARDNO", "UID", or None when the query has no filter
    operand: object = None  # WireValue literal or "@VARIABLE"
    is_variable: bool = False


PHOTO_TABLE = "PACKAGETOUR_RESERVATION_TEMPDATA"
GUEST_TABLE = "PACKAGETOUR_RESERVATION_GUEST"


def referenced_tables(tokens):
    """Names that follow FROM or JOIN, as written, without schema."""
    tables = []
    for i, token in enumerate(tokens[:-1]):
        if token.is_word("FROM", "JOIN"):
            name, _ = _parse_object_name(tokens, i + 1)
            tables.append(name)
    return tables


def parse_photo_query(tokens):
    """The photo query joins the two reservation tables and filters on the guest's card
    number or identifier; returns None for any other SELECT."""
    tables = {name.upper() for name in referenced_tables(tokens)}
    if PHOTO_TABLE not in tables or GUEST_TABLE not in tables:
        return None
    where = next((i for i, t in enumerate(tokens) if t.is_word("WHERE")), None)
    if where is None:
        return PhotoQuery(None)
    condition = tokens[where + 1 :]
    while condition and condition[-1].is_op(";"):
        condition.pop()
    return _parse_filter(condition)


def _parse_filter(condition):
    equals = next((i for i, t in enumerate(condition) if t.is_op("=")), None)
    if equals is None or equals + 2 != len(condition):
        raise syntax_error(condition[-1].text if condition else "WHERE")
    column = condition[equals - 1] if equals >= 1 else None
    if column is None or column.kind not in ("word", "name"):
        raise syntax_error("=")
    name = column.value.upper()
    if name not in ("CARDNO", "UID"):
        raise SqlError(207, f"Invalid column name '{column.text}'.", 16, 1)
    operand = condition[-1]
    if operand.kind == "var":
        return PhotoQuery(name, operand.value, is_variable=True)
    if operand.kind == "literal":
        return PhotoQuery(name, operand.value)
    raise syntax_error(operand.text)


@dataclass
class SelectItem:
    name: str
    token: Token


def parse_literal_select(tokens):
    """SELECT of constants and @@ functions only, e.g. "select 'test'" or "SELECT @@VERSION".
    Returns None when the list holds anything else."""
    items = []
    pos = 1
    while pos < len(tokens):
        token = tokens[pos]
        if token.kind not in ("literal", "sysvar"):
            return None
        pos += 1
        name = ""
        if pos < len(tokens) and tokens[pos].is_word("AS"):
            pos += 1
        if pos < len(tokens) and tokens[pos].kind in ("word", "name", "literal"):
            alias = tokens[pos]
            if alias.kind == "literal" and not isinstance(alias.value.value, str):
                return None
            name = (
                alias.value.value
                if alias.kind == "literal"
                else (alias.value if alias.kind == "name" else alias.text)
            )
            pos += 1
        items.append(SelectItem(name, token))
        if pos < len(tokens):
            if not tokens[pos].is_op(","):
                return None
            pos += 1
    return items or None
