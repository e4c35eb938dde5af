// How a statement reaches the ODBC driver. A statement that only calls one procedure with its
// arguments by name ("exec P @A = ?, @B = ?") goes as the ODBC call itself, "{call P(?,?)}":
// the driver sends that as one remote procedure call, with the values bound, nothing prepared
// before it and nothing unprepared after it. The driver passes the arguments by position, so
// the procedure must declare its parameters in the order the statement names them. Any other
// statement goes as it is written (FreeTDS runs one with parameters through sp_executesql,
// also one call).
#pragma once

#include <QString>

namespace OdbcStatementText {

QString forDriver(const QString& statement);

} // namespace OdbcStatementText
