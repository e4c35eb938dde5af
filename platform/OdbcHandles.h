// Direct calls on the ODBC handles behind QtSql, for what QtSql leaves out: the SQLSTATE and
// native error of each diagnostic record (Qt 6.4's QSqlError keeps neither reliably), the
// driver's own verdict on whether the link is dead, and a statement's query time-out.
#pragma once

#include <QList>
#include <QString>

class QSqlDatabase;
class QSqlQuery;

struct OdbcDiagnostic
{
    QString sqlState;
    int nativeError = 0;
};

namespace OdbcHandles {

// The diagnostic records of the query's statement, as its last call left them.
QList<OdbcDiagnostic> statementDiagnostics(const QSqlQuery& query);

// SQL_ATTR_CONNECTION_DEAD; false when the driver cannot tell.
bool connectionDead(const QSqlDatabase& database);

// SQL_ATTR_QUERY_TIMEOUT of a prepared query. A driver that refuses the attribute runs the
// statement without a time-out.
void setQueryTimeout(const QSqlQuery& query, int seconds);

} // namespace OdbcHandles
