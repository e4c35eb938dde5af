#include "platform/OdbcAnswer.h"

#include "platform/KioskError.h"
#include "platform/OdbcApi.h"
#include "platform/OdbcConnection.h"

#include <QDateTime>
#include <algorithm>
#include <iterator>
#include <optional>

namespace {

// Long values come in pieces of this size; a value whose length the driver knows is read into
// one buffer of its size.
const SQLLEN PieceBytes = 64 * 1024;

struct Column
{
    QString name;
    SQLSMALLINT sqlType = 0;
};

QMetaType metaType(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_BIT:
        return QMetaType::fromType<bool>();
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
        return QMetaType::fromType<int>();
    case SQL_BIGINT:
        return QMetaType::fromType<qlonglong>();
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return QMetaType::fromType<double>();
    case SQL_TYPE_DATE:
        return QMetaType::fromType<QDate>();
    case SQL_TYPE_TIMESTAMP:
        return QMetaType::fromType<QDateTime>();
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return QMetaType::fromType<QByteArray>();
    default:
        // Texts of every kind, GUIDs, times and anything newer read as text.
        return QMetaType::fromType<QString>();
    }
}

class Reader
{
public:
    Reader(const OdbcHandle& statement, OdbcConnection& connection)
        : m_statement(statement), m_connection(connection)
    {
    }

    SqlAnswer read()
    {
        SqlAnswer answer;
        if (!moveToFirstResultSet())
            return answer;
        const QList<Column> columns = describeColumns();
        for (const Column& column : columns) {
            answer.columns << column.name;
            answer.columnTypes << metaType(column.sqlType);
        }
        const SQLRETURN fetched = SQLFetch(handle());
        if (fetched == SQL_ERROR)
            throw m_connection.statementFailure(m_statement);
        if (SQL_SUCCEEDED(fetched))
            answer.firstRow = readRow(columns);
        readTheRest();
        return answer;
    }

private:
    SQLHSTMT handle() const { return m_statement.get(); }

    // A procedure without SET NOCOUNT ON reports row counts before its result set; some
    // drivers show each count as a result without columns.
    bool moveToFirstResultSet()
    {
        for (;;) {
            SQLSMALLINT count = 0;
            if (!SQL_SUCCEEDED(SQLNumResultCols(handle(), &count)))
                throw m_connection.statementFailure(m_statement);
            if (count > 0)
                return true;
            const SQLRETURN next = SQLMoreResults(handle());
            if (next == SQL_NO_DATA)
                return false;
            if (!SQL_SUCCEEDED(next))
                throw m_connection.statementFailure(m_statement);
        }
    }

    QList<Column> describeColumns()
    {
        SQLSMALLINT count = 0;
        SQLNumResultCols(handle(), &count);
        QList<Column> columns;
        for (SQLUSMALLINT number = 1; number <= SQLUSMALLINT(count); ++number) {
            SQLWCHAR name[256] = {};
            SQLSMALLINT nameLength = 0;
            Column column;
            SQLULEN size = 0;
            SQLSMALLINT digits = 0;
            SQLSMALLINT nullable = 0;
            const SQLRETURN result =
                SQLDescribeColW(handle(), number, name, SQLSMALLINT(std::size(name)), &nameLength,
                                &column.sqlType, &size, &digits, &nullable);
            if (!SQL_SUCCEEDED(result))
                throw m_connection.statementFailure(m_statement);
            column.name = OdbcApi::text(name, std::min<qsizetype>(nameLength, 255));
            columns.append(column);
        }
        return columns;
    }

    QVariantMap readRow(const QList<Column>& columns)
    {
        QVariantMap row;
        for (qsizetype i = 0; i < columns.size(); ++i)
            row.insert(columns[i].name, value(SQLUSMALLINT(i + 1), columns[i].sqlType));
        return row;
    }

    QVariant value(SQLUSMALLINT number, SQLSMALLINT sqlType)
    {
        const QMetaType type = metaType(sqlType);
        switch (type.id()) {
        case QMetaType::Bool: {
            unsigned char bit = 0;
            return fixed(number, SQL_C_BIT, &bit, sizeof bit) ? QVariant(bit != 0) : QVariant(type);
        }
        case QMetaType::Int:
        case QMetaType::LongLong: {
            SQLBIGINT whole = 0;
            if (!fixed(number, SQL_C_SBIGINT, &whole, sizeof whole))
                return QVariant(type);
            // A bigint keeps its whole value, so a field's range check sees what was sent.
            return type.id() == QMetaType::Int ? QVariant(int(whole)) : QVariant(qlonglong(whole));
        }
        case QMetaType::Double: {
            double real = 0;
            return fixed(number, SQL_C_DOUBLE, &real, sizeof real) ? QVariant(real)
                                                                   : QVariant(type);
        }
        case QMetaType::QDate: {
            SQL_DATE_STRUCT date = {};
            return fixed(number, SQL_C_TYPE_DATE, &date, sizeof date)
                       ? QVariant(QDate(date.year, date.month, date.day))
                       : QVariant(type);
        }
        case QMetaType::QDateTime: {
            SQL_TIMESTAMP_STRUCT stamp = {};
            if (!fixed(number, SQL_C_TYPE_TIMESTAMP, &stamp, sizeof stamp))
                return QVariant(type);
            return QDateTime(
                QDate(stamp.year, stamp.month, stamp.day),
                QTime(stamp.hour, stamp.minute, stamp.second, int(stamp.fraction / 1000000)));
        }
        case QMetaType::QByteArray: {
            std::optional<QByteArray> bytes = whole(number, SQL_C_BINARY, 0);
            return bytes ? QVariant(*bytes) : QVariant(type);
        }
        default: {
            std::optional<QByteArray> units = whole(number, SQL_C_WCHAR, sizeof(SQLWCHAR));
            if (!units)
                return QVariant(type);
            return OdbcApi::text(reinterpret_cast<const SQLWCHAR*>(units->constData()),
                                 units->size() / qsizetype(sizeof(SQLWCHAR)));
        }
        }
    }

    // A value of fixed size; false for NULL.
    bool fixed(SQLUSMALLINT number, SQLSMALLINT cType, void* target, SQLLEN size)
    {
        SQLLEN indicator = 0;
        if (!SQL_SUCCEEDED(SQLGetData(handle(), number, cType, target, size, &indicator)))
            throw m_connection.statementFailure(m_statement);
        return indicator != SQL_NULL_DATA;
    }

    // A value of any length, read piece by piece until the driver has given all of it: its
    // length may be unknown in advance (SQL_NO_TOTAL), or larger than one piece. Each piece of
    // text ends in a terminator that is not part of the value. Nothing for NULL.
    std::optional<QByteArray> whole(SQLUSMALLINT number, SQLSMALLINT cType, SQLLEN terminator)
    {
        QByteArray value;
        QByteArray piece(PieceBytes, Qt::Uninitialized);
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN result =
                SQLGetData(handle(), number, cType, piece.data(), SQLLEN(piece.size()), &indicator);
            if (result == SQL_NO_DATA)
                return value;
            if (!SQL_SUCCEEDED(result))
                throw m_connection.statementFailure(m_statement);
            if (indicator == SQL_NULL_DATA)
                return std::nullopt;
            const SQLLEN room = SQLLEN(piece.size()) - terminator;
            const bool more = indicator == SQL_NO_TOTAL || indicator > room;
            value.append(piece.constData(), more ? room : indicator);
            if (!more)
                return value;
            // The rest of a value of known length comes in one piece.
            if (indicator != SQL_NO_TOTAL && indicator - room + terminator > piece.size())
                piece.resize(qsizetype(indicator - room + terminator));
        }
    }

    // Rows after the first and results after the first result set are read and dropped; an
    // error among them is not the kiosk's concern, the first row stands.
    void readTheRest()
    {
        for (;;) {
            while (SQL_SUCCEEDED(SQLFetch(handle()))) {
            }
            if (!SQL_SUCCEEDED(SQLMoreResults(handle())))
                return;
        }
    }

    const OdbcHandle& m_statement;
    OdbcConnection& m_connection;
};

} // namespace

namespace OdbcAnswer {

SqlAnswer read(const OdbcHandle& statement, OdbcConnection& connection)
{
    return Reader(statement, connection).read();
}

} // namespace OdbcAnswer
