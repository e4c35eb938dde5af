#include "platform/OdbcHandles.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

namespace {

// QtSql hands out its ODBC handles as a QVariant holding the SQLHANDLE.
SQLHANDLE odbcHandle(const QVariant& handle)
{
    return handle.metaType() == QMetaType::fromType<SQLHANDLE>() ? handle.value<SQLHANDLE>()
                                                                 : SQL_NULL_HANDLE;
}

SQLHANDLE statementHandle(const QSqlQuery& query)
{
    return query.result() ? odbcHandle(query.result()->handle()) : SQL_NULL_HANDLE;
}

} // namespace

namespace OdbcHandles {

QList<OdbcDiagnostic> statementDiagnostics(const QSqlQuery& query)
{
    QList<OdbcDiagnostic> diagnostics;
    const SQLHANDLE statement = statementHandle(query);
    if (statement == SQL_NULL_HANDLE)
        return diagnostics;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER nativeError = 0;
        SQLSMALLINT textLength = 0;
        const SQLRETURN result = SQLGetDiagRec(SQL_HANDLE_STMT, statement, record, state,
                                               &nativeError, nullptr, 0, &textLength);
        if (!SQL_SUCCEEDED(result))
            break;
        diagnostics.append({QString::fromLatin1(reinterpret_cast<const char*>(state)),
                            static_cast<int>(nativeError)});
    }
    return diagnostics;
}

bool connectionDead(const QSqlDatabase& database)
{
    const SQLHANDLE connection =
        database.driver() ? odbcHandle(database.driver()->handle()) : SQL_NULL_HANDLE;
    if (connection == SQL_NULL_HANDLE)
        return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN result =
        SQLGetConnectAttr(connection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return SQL_SUCCEEDED(result) && dead == SQL_CD_TRUE;
}

void setQueryTimeout(const QSqlQuery& query, int seconds)
{
    const SQLHANDLE statement = statementHandle(query);
    if (statement == SQL_NULL_HANDLE)
        return;
    SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
}

} // namespace OdbcHandles
