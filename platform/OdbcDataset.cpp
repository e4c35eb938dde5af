#include "platform/OdbcDataset.h"

#include "platform/IntegerText.h"
#include "platform/KioskError.h"
#include "platform/OdbcConnection.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QVariant boundValue(const SqlParameter& parameter)
{
    if (parameter.value.isNull())
        return QVariant(QMetaType(QMetaType::QString));
    switch (parameter.type) {
    case ParamType::DateTime: {
        QDateTime value = parameter.value.toDateTime();
        value.setTime(QTime(value.time().hour(), value.time().minute(), value.time().second()));
        return value;
    }
    case ParamType::SmallInt:
        return IntegerText::toInt(parameter.value.toString());
    case ParamType::Guid:
    case ParamType::AnsiString:
        return parameter.value.toString();
    }
    return parameter.value;
}

} // namespace

OdbcDataset::OdbcDataset(QString name, OdbcConnection& connection)
    : SqlDataset(std::move(name), connection), m_odbc(connection)
{
}

SqlAnswer OdbcDataset::run(const QString& statement, const QList<SqlParameter>& parameters)
{
    QSqlQuery query(m_odbc.database());
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        throw KioskError(query.lastError().text());
    for (const SqlParameter& parameter : parameters)
        query.addBindValue(boundValue(parameter));
    if (!query.exec())
        throw KioskError(query.lastError().text());
    while (!query.isSelect() && query.nextResult()) {
    }
    SqlAnswer answer;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        answer.columns << record.fieldName(i);
    if (query.next()) {
        QVariantMap row;
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), query.value(i));
        answer.firstRow = row;
    }
    return answer;
}
