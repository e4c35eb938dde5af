#include "platform/OdbcDataset.h"

#include "platform/KioskError.h"
#include "platform/OdbcConnection.h"
#include "platform/OdbcHandles.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sqlext.h>

namespace {

// QtSql reads a bit column as a whole number; its ODBC type tells the two apart, so that a bit
// can never stand for an integer field.
QMetaType columnType(const QSqlField& field)
{
    return field.typeID() == SQL_BIT ? QMetaType::fromType<bool>() : field.metaType();
}

} // namespace

OdbcDataset::OdbcDataset(QString name, OdbcConnection& connection)
    : SqlDataset(std::move(name), connection), m_odbc(connection)
{
}

// Forward-only: a scrollable query goes through a server cursor, and FreeTDS then loses the rows
// of a procedure that runs more than one statement.
SqlAnswer OdbcDataset::run(const QString& statement, const QList<SqlParameter>& parameters)
{
    // A server that restarted has closed the link the request would go on; it goes on a new
    // link instead, and so is sent once, where it can be answered. A request that was sent is
    // never sent again: it may have reached the procedure and used the ticket up.
    if (m_odbc.deadBeforeSending()) {
        m_odbc.setConnected(false);
        m_odbc.setConnected(true);
    }
    QSqlQuery query(m_odbc.database());
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        throw m_odbc.statementFailure(query);
    OdbcHandles::setQueryTimeout(query, m_odbc.commandTimeout());
    // The values already carry their declared types, NULLs included (see SqlTypes).
    for (const SqlParameter& parameter : parameters)
        query.addBindValue(parameter.value);
    if (!query.exec())
        throw m_odbc.statementFailure(query);
    moveToFirstResultSet(query);
    return readFirstRow(query);
}

// A procedure without SET NOCOUNT ON reports row counts before its result set; drivers other
// than FreeTDS show each count as a result of its own.
void OdbcDataset::moveToFirstResultSet(QSqlQuery& query)
{
    while (!query.isSelect()) {
        if (query.nextResult())
            continue;
        if (query.lastError().isValid())
            throw m_odbc.statementFailure(query);
        return;
    }
}

SqlAnswer OdbcDataset::readFirstRow(QSqlQuery& query)
{
    SqlAnswer answer;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        answer.columns << record.fieldName(i);
        answer.columnTypes << columnType(record.field(i));
    }
    if (!query.next()) {
        if (query.lastError().isValid())
            throw m_odbc.statementFailure(query);
        return answer;
    }
    QVariantMap row;
    for (int i = 0; i < record.count(); ++i)
        row.insert(record.fieldName(i), query.value(i));
    answer.firstRow = row;
    return answer;
}
