#include "platform/OdbcDataset.h"

#include "platform/KioskError.h"
#include "platform/OdbcAnswer.h"
#include "platform/OdbcApi.h"
#include "platform/OdbcConnection.h"
#include "platform/OdbcStatementText.h"

#include <QDateTime>
#include <algorithm>
#include <vector>

namespace {

// One parameter's value in the form the API reads it when the statement runs.
struct BoundValue
{
    QString text;
    SQLSMALLINT number = 0;
    SQL_TIMESTAMP_STRUCT timestamp = {};
    SQLLEN indicator = 0;
};

SQL_TIMESTAMP_STRUCT timestampOf(const QDateTime& dateTime)
{
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    return {SQLSMALLINT(date.year()),          SQLUSMALLINT(date.month()),
            SQLUSMALLINT(date.day()),          SQLUSMALLINT(time.hour()),
            SQLUSMALLINT(time.minute()),       SQLUSMALLINT(time.second()),
            SQLUINTEGER(time.msec()) * 1000000};
}

// Binds the parameter with its declared SQL type. Narrow text and GUID text go from UTF-16 to
// varchar, converted by the driver to the server's code page; their declared size is a lower
// bound, so a longer value is never cut short here.
SQLRETURN bind(SQLHSTMT statement, SQLUSMALLINT position, const SqlParameter& parameter,
               BoundValue& value)
{
    const bool isNull = parameter.value.isNull();
    switch (parameter.type) {
    case ParamType::DateTime:
        // SQL Server's datetime: 23 characters, milliseconds.
        if (!isNull)
            value.timestamp = timestampOf(parameter.value.toDateTime());
        value.indicator = isNull ? SQL_NULL_DATA : SQLLEN(sizeof value.timestamp);
        return SQLBindParameter(statement, position, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP,
                                SQL_TYPE_TIMESTAMP, 23, 3, &value.timestamp, 0, &value.indicator);
    case ParamType::SmallInt:
        if (!isNull)
            value.number = parameter.value.value<short>();
        value.indicator = isNull ? SQL_NULL_DATA : 0;
        return SQLBindParameter(statement, position, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 0,
                                0, &value.number, 0, &value.indicator);
    case ParamType::Guid:
    case ParamType::AnsiString:
        value.text = parameter.value.toString();
        value.indicator =
            isNull ? SQL_NULL_DATA : SQLLEN(value.text.size() * qsizetype(sizeof(SQLWCHAR)));
        return SQLBindParameter(
            statement, position, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_VARCHAR,
            SQLULEN(std::max<qsizetype>({parameter.size, value.text.size(), 1})), 0,
            OdbcApi::wide(value.text), SQLLEN((value.text.size() + 1) * sizeof(SQLWCHAR)),
            &value.indicator);
    }
    return SQL_ERROR;
}

} // namespace

OdbcDataset::OdbcDataset(QString name, OdbcConnection& connection)
    : SqlDataset(std::move(name), connection), m_odbc(connection)
{
}

// FreeTDS waits the query time-out for the answer, then as long again for the server to
// acknowledge its cancel; a statement with a time limit gets half of it for each wait.
int OdbcDataset::queryTimeoutSeconds() const
{
    const std::optional<int> limit = timeLimitSeconds();
    return limit ? std::max(1, *limit / 2) : m_odbc.commandTimeout();
}

SqlAnswer OdbcDataset::run(const QString& statement, const QList<SqlParameter>& parameters)
{
    // A server that restarted has closed the link the request would go on; it goes on a new
    // link instead, and so is sent once, where it can be answered. A request that was sent is
    // never sent again: it may have reached the procedure and used the ticket up.
    if (m_odbc.deadBeforeSending()) {
        m_odbc.setConnected(false);
        m_odbc.setConnected(true);
    }
    const OdbcHandle handle = m_odbc.newStatement();
    SQLSetStmtAttr(handle.get(), SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(SQLULEN(queryTimeoutSeconds())), 0);
    // Sized once: the driver keeps pointers into the values until the statement has run.
    std::vector<BoundValue> values(size_t(parameters.size()));
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        if (!SQL_SUCCEEDED(bind(handle.get(), SQLUSMALLINT(i + 1), parameters[i], values[i])))
            throw m_odbc.statementFailure(handle);
    }
    const QString text = OdbcStatementText::forDriver(statement);
    const SQLRETURN result = SQLExecDirectW(handle.get(), OdbcApi::wide(text), SQL_NTS);
    if (result == SQL_NO_DATA)
        return {};
    if (!SQL_SUCCEEDED(result))
        throw m_odbc.statementFailure(handle);
    return OdbcAnswer::read(handle, m_odbc);
}
