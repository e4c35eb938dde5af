"""The answer of sp_datatype_info_100 / sp_datatype_info, which ODBC drivers run for
SQLGetTypeInfo: one row per server type, ordered by ODBC type code and closeness."""

from tds_types import Column

COLUMNS = [
    Column("TYPE_NAME", "nvarchar", 128, nullable=False),
    Column("DATA_TYPE", "smallint", nullable=False),
    Column("PRECISION", "int"),
    Column("LITERAL_PREFIX", "varchar", 32),
    Column("LITERAL_SUFFIX", "varchar", 32),
    Column("CREATE_PARAMS", "varchar", 32),
    Column("NULLABLE", "smallint", nullable=False),
    Column("CASE_SENSITIVE", "smallint", nullable=False),
    Column("SEARCHABLE", "smallint", nullable=False),
    Column("UNSIGNED_ATTRIBUTE", "smallint"),
    Column("MONEY", "smallint", nullable=False),
    Column("AUTO_INCREMENT", "smallint"),
    Column("LOCAL_TYPE_NAME", "nvarchar", 128),
    Column("MINIMUM_SCALE", "smallint"),
    Column("MAXIMUM_SCALE", "smallint"),
    Column("SQL_DATA_TYPE", "smallint", nullable=False),
    Column("SQL_DATETIME_SUB", "smallint"),
    Column("NUM_PREC_RADIX", "int"),
    Column("INTERVAL_PRECISION", "smallint"),
    Column("USERTYPE", "smallint"),
]

_Q = "'"
_N = "N'"
# name, type, precision, prefix, suffix, create params, nullable, case sensitive, searchable,
# unsigned, money, auto increment, minimum scale, maximum scale, sql data type,
# datetime sub-code, radix, user type
_TYPES = [
    ("datetimeoffset", -155, 34, _Q, _Q, "scale", 1, 0, 3, None, 0, None, 0, 7, -155, 0, None, 0),
    ("time", -154, 16, _Q, _Q, "scale", 1, 0, 3, None, 0, None, 0, 7, -154, 0, None, 0),
    ("xml", -152, 0, _N, _Q, None, 1, 1, 0, None, 0, None, None, None, -152, None, None, 0),
    ("sql_variant", -150, 8000, None, None, None, 1, 0, 2, None, 0, None, 0, 0, -150, None, 10, 0),
    ("uniqueidentifier", -11, 36, _Q, _Q, None, 1, 0, 2, None, 0, None, None, None, -11, None,
     None, 0),
    ("ntext", -10, 1073741823, _N, _Q, None, 1, 0, 1, None, 0, None, None, None, -10, None, None,
     0),
    ("nvarchar", -9, 4000, _N, _Q, "max length", 1, 0, 3, None, 0, None, None, None, -9, None,
     None, 0),
    ("sysname", -9, 128, _N, _Q, None, 0, 0, 3, None, 0, None, None, None, -9, None, None, 18),
    ("nchar", -8, 4000, _N, _Q, "length", 1, 0, 3, None, 0, None, None, None, -8, None, None, 0),
    ("bit", -7, 1, None, None, None, 1, 0, 2, None, 0, None, 0, 0, -7, None, None, 16),
    ("tinyint", -6, 3, None, None, None, 1, 0, 2, 1, 0, 0, 0, 0, -6, None, 10, 5),
    ("tinyint identity", -6, 3, None, None, None, 0, 0, 2, 1, 0, 1, 0, 0, -6, None, 10, 5),
    ("bigint", -5, 19, None, None, None, 1, 0, 2, 0, 0, 0, 0, 0, -5, None, 10, 0),
    ("bigint identity", -5, 19, None, None, None, 0, 0, 2, 0, 0, 1, 0, 0, -5, None, 10, 0),
    ("image", -4, 2147483647, "0x", None, None, 1, 0, 0, None, 0, None, None, None, -4, None, None,
     20),
    ("varbinary", -3, 8000, "0x", None, "max length", 1, 0, 2, None, 0, None, None, None, -3, None,
     None, 4),
    ("binary", -2, 8000, "0x", None, "length", 1, 0, 2, None, 0, None, None, None, -2, None, None,
     3),
    ("timestamp", -2, 8, "0x", None, None, 0, 0, 2, None, 0, None, None, None, -2, None, None, 80),
    ("text", -1, 2147483647, _Q, _Q, None, 1, 0, 1, None, 0, None, None, None, -1, None, None, 19),
    ("char", 1, 8000, _Q, _Q, "length", 1, 0, 3, None, 0, None, None, None, 1, None, None, 1),
    ("numeric", 2, 38, None, None, "precision,scale", 1, 0, 2, 0, 0, 0, 0, 38, 2, None, 10, 10),
    ("numeric() identity", 2, 38, None, None, "precision", 0, 0, 2, 0, 0, 1, 0, 0, 2, None, 10,
     10),
    ("decimal", 3, 38, None, None, "precision,scale", 1, 0, 2, 0, 0, 0, 0, 38, 3, None, 10, 24),
    ("money", 3, 19, "$", None, None, 1, 0, 2, 0, 1, 0, 4, 4, 3, None, 10, 11),
    ("smallmoney", 3, 10, "$", None, None, 1, 0, 2, 0, 1, 0, 4, 4, 3, None, 10, 21),
    ("decimal() identity", 3, 38, None, None, "precision", 0, 0, 2, 0, 0, 1, 0, 0, 3, None, 10,
     24),
    ("int", 4, 10, None, None, None, 1, 0, 2, 0, 0, 0, 0, 0, 4, None, 10, 7),
    ("int identity", 4, 10, None, None, None, 0, 0, 2, 0, 0, 1, 0, 0, 4, None, 10, 7),
    ("smallint", 5, 5, None, None, None, 1, 0, 2, 0, 0, 0, 0, 0, 5, None, 10, 6),
    ("smallint identity", 5, 5, None, None, None, 0, 0, 2, 0, 0, 1, 0, 0, 5, None, 10, 6),
    ("float", 6, 53, None, None, None, 1, 0, 2, 0, 0, 0, None, None, 6, None, 2, 8),
    ("real", 7, 24, None, None, None, 1, 0, 2, 0, 0, 0, None, None, 7, None, 2, 23),
    ("varchar", 12, 8000, _Q, _Q, "max length", 1, 0, 3, None, 0, None, None, None, 12, None,
     None, 2),
    ("date", 91, 10, _Q, _Q, None, 1, 0, 3, None, 0, None, None, 0, 9, 1, None, 0),
    ("datetime2", 93, 27, _Q, _Q, "scale", 1, 0, 3, None, 0, None, 0, 7, 9, 3, None, 0),
    ("datetime", 93, 23, _Q, _Q, None, 1, 0, 3, None, 0, None, 3, 3, 9, 3, None, 12),
    ("smalldatetime", 93, 16, _Q, _Q, None, 1, 0, 3, None, 0, None, 0, 0, 9, 3, None, 22),
]

# ODBC 2 applications know the date and time types by their older codes.
_ODBC2_CODES = {91: 9, 92: 10, 93: 11}


def type_rows(data_type, odbc_version):
    """Rows for one ODBC type code, or for all types when data_type is 0."""
    rows = []
    for entry in _TYPES:
        (name, code, precision, prefix, suffix, params, nullable, case, searchable, unsigned,
         money, auto, min_scale, max_scale, sql_type, sub, radix, user_type) = entry
        if odbc_version < 3:
            code = _ODBC2_CODES.get(code, code)
        if data_type and code != data_type:
            continue
        rows.append([name, code, precision, prefix, suffix, params, nullable, case, searchable,
                     unsigned, money, auto, name, min_scale, max_scale, sql_type, sub, radix,
                     None, user_type])
    return rows
