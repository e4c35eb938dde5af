#include "platform/SqlDataset.h"

#include "platform/KioskError.h"
#include "platform/RegionalFormat.h"
#include "platform/SqlConnection.h"

namespace {

QString fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::Boolean:
        return QStringLiteral("Boolean");
    case FieldType::Integer:
        return QStringLiteral("Integer");
    case FieldType::Text:
        return QStringLiteral("String");
    case FieldType::DateTime:
        return QStringLiteral("DateTime");
    case FieldType::Bytes:
        return QStringLiteral("Blob");
    case FieldType::Guid:
        return QStringLiteral("Guid");
    }
    return {};
}

QString valueTypeName(const QVariant& value)
{
    return QString::fromLatin1(value.metaType().name());
}

bool isNumeric(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool isCompatible(FieldType type, const QVariant& value)
{
    if (value.isNull())
        return true;
    switch (type) {
    case FieldType::Boolean:
    case FieldType::Integer:
        return isNumeric(value);
    case FieldType::DateTime:
        return value.metaType().id() == QMetaType::QDateTime ||
               value.metaType().id() == QMetaType::QDate;
    case FieldType::Bytes:
        return value.metaType().id() == QMetaType::QByteArray;
    case FieldType::Text:
    case FieldType::Guid:
        return value.canConvert<QString>();
    }
    return false;
}

int columnIndex(const QStringList& columns, const QString& name)
{
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

SqlDataset::SqlDataset(QString name, SqlConnection& connection)
    : m_name(std::move(name)), m_connection(connection)
{
}

void SqlDataset::addParameter(const QString& name, ParamType type, int size)
{
    m_parameters.append(SqlParameter{name, type, size, QVariant()});
}

qsizetype SqlDataset::parameterIndex(const QString& name) const
{
    for (qsizetype i = 0; i < m_parameters.size(); ++i) {
        if (m_parameters[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    throw KioskError(QStringLiteral("%1: Parameter '%2' not found").arg(m_name, name));
}

void SqlDataset::setParameter(const QString& name, const QVariant& value)
{
    m_parameters[parameterIndex(name)].value = value;
}

QVariant SqlDataset::parameter(const QString& name) const
{
    return m_parameters[parameterIndex(name)].value;
}

bool SqlDataset::parameterIsNull(const QString& name) const
{
    return parameter(name).isNull();
}

void SqlDataset::addField(const QString& name, FieldType type)
{
    m_fields.append(Field{name, type});
}

void SqlDataset::open()
{
    if (m_open)
        return;
    if (beforeOpen)
        beforeOpen();
    if (!m_connection.connected())
        m_connection.setConnected(true);

    const BoundStatement bound = bindMarkers(m_commandText);
    QList<SqlParameter> ordered;
    for (const QString& marker : bound.markerNames)
        ordered.append(m_parameters[parameterIndex(marker)]);
    SqlAnswer answer = run(bound.statement, ordered);
    checkFields(answer);

    m_answer = std::move(answer);
    m_open = true;
    notifyDataChanged();
    if (afterOpen)
        afterOpen();
}

void SqlDataset::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_answer = SqlAnswer();
    notifyDataChanged();
}

void SqlDataset::notifyDataChanged()
{
    if (dataChanged)
        dataChanged();
}

void SqlDataset::checkFields(const SqlAnswer& answer) const
{
    for (const Field& field : m_fields) {
        const int index = columnIndex(answer.columns, field.name);
        if (index < 0)
            throw KioskError(QStringLiteral("%1: Field '%2' not found").arg(m_name, field.name));
        if (!answer.firstRow)
            continue;
        const QVariant value = answer.firstRow->value(answer.columns[index]);
        if (!isCompatible(field.type, value))
            throw KioskError(
                QStringLiteral("%1: Type mismatch for field '%2', expecting: %3 actual: %4")
                    .arg(m_name, field.name, fieldTypeName(field.type), valueTypeName(value)));
    }
}

const SqlDataset::Field& SqlDataset::findField(const QString& name) const
{
    for (const Field& field : m_fields) {
        if (field.name.compare(name, Qt::CaseInsensitive) == 0)
            return field;
    }
    throw KioskError(QStringLiteral("%1: Field '%2' not found").arg(m_name, name));
}

QVariant SqlDataset::fieldValue(const QString& name) const
{
    const Field& field = findField(name);
    if (!hasRow())
        return {};
    const int index = columnIndex(m_answer.columns, field.name);
    return m_answer.firstRow->value(m_answer.columns[index]);
}

bool SqlDataset::fieldIsNull(const QString& name) const
{
    return fieldValue(name).isNull();
}

int SqlDataset::fieldInt(const QString& name) const
{
    const QVariant value = fieldValue(name);
    return value.isNull() ? 0 : value.toInt();
}

QString SqlDataset::fieldText(const QString& name) const
{
    const QVariant value = fieldValue(name);
    if (value.isNull())
        return {};
    if (findField(name).type == FieldType::DateTime)
        return RegionalFormat::dateTime(value.toDateTime());
    return value.toString();
}

QString SqlDataset::fieldDateText(const QString& name) const
{
    const QVariant value = fieldValue(name);
    if (value.isNull())
        return {};
    return RegionalFormat::shortDate(value.toDateTime().date());
}

QByteArray SqlDataset::fieldBytes(const QString& name) const
{
    return fieldValue(name).toByteArray();
}

BoundStatement bindMarkers(const QString& commandText)
{
    BoundStatement bound;
    bool quoted = false;
    for (qsizetype i = 0; i < commandText.size(); ++i) {
        const QChar c = commandText[i];
        if (c == u'\'')
            quoted = !quoted;
        const bool markerStart = !quoted && c == u':' && i + 1 < commandText.size() &&
                                 (commandText[i + 1].isLetter() || commandText[i + 1] == u'_');
        if (!markerStart) {
            bound.statement += c;
            continue;
        }
        qsizetype end = i + 1;
        while (end < commandText.size() &&
               (commandText[end].isLetterOrNumber() || commandText[end] == u'_'))
            ++end;
        bound.markerNames.append(commandText.mid(i + 1, end - i - 1));
        bound.statement += u'?';
        i = end - 1;
    }
    return bound;
}
