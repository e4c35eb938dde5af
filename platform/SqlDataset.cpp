/*
 * Runs a command with named parameters and serves the first row of its answer by field name.
 * open() rewrites the markers, lines up the converted parameters, hands both to the subclass's
 * run(), and keeps the answer only once the declared fields have been checked against it. The
 * readers go through fieldValue, which insists on a declared field and gives a null value while no
 * row is held. Parameters and fields are therefore declared before open(). Names are matched
 * without regard to case.
 */
#include "platform/SqlDataset.h"

#include "platform/KioskError.h"
#include "platform/RegionalFormat.h"
#include "platform/SqlConnection.h"
#include "platform/SqlTypes.h"

namespace {

// The first match wins when two columns of an answer share a name.
int columnIndex(const QStringList& columns, const QString& name)
{
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Types reported by the driver come first because they are known even without a row. Failing that,
// the first row's value tells the type; with neither, the result is an invalid type, which
// SqlTypes::fits accepts.
QMetaType columnType(const SqlAnswer& answer, int index)
{
    if (index < answer.columnTypes.size())
        return answer.columnTypes[index];
    if (answer.firstRow)
        return answer.firstRow->value(answer.columns[index]).metaType();
    return {};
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

// Throws for an unknown name instead of returning -1, so callers can index the list without a
// check.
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
    // Runs before the connect and before the markers are bound, so the handler can still set the
    // command text and the parameter values.
    if (beforeOpen)
        beforeOpen();
    if (!m_connection.connected())
        m_connection.setConnected(true);

    const BoundStatement bound = bindMarkers(m_commandText);
    QList<SqlParameter> ordered;
    // The "?" markers are matched by position, so a name used twice adds its parameter twice: "a =
    // :X or b = :X" gives two entries for X.
    for (const QString& marker : bound.markerNames)
        ordered.append(SqlTypes::withDeclaredType(m_parameters[parameterIndex(marker)]));
    SqlAnswer answer = run(bound.statement, ordered);
    // A throw here or in run() comes before any member is changed, so the dataset stays closed and
    // without a row.
    checkFields(answer);

    m_answer = std::move(answer);
    m_open = true;
    // The answer and the open flag are already in place, so both callbacks can read the fields.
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
    // Told after the row is gone, so that listeners read empty values rather than the old ones.
    notifyDataChanged();
}

void SqlDataset::notifyDataChanged()
{
    if (dataChanged)
        dataChanged();
}

// Missing columns and wrong types are found even when the answer has no row; only the range check
// needs a value, and the null used in its place passes.
void SqlDataset::checkFields(const SqlAnswer& answer) const
{
    for (const Field& field : m_fields) {
        const int index = columnIndex(answer.columns, field.name);
        if (index < 0)
            throw KioskError(QStringLiteral("%1: Field '%2' not found").arg(m_name, field.name));
        const QMetaType type = columnType(answer, index);
        if (!SqlTypes::fits(field.type, type))
            throw KioskError(
                QStringLiteral("%1: Type mismatch for field '%2', expecting: %3 actual: %4")
                    .arg(m_name, field.name, SqlTypes::fieldTypeName(field.type),
                         SqlTypes::columnTypeName(type)));
        const QVariant value =
            answer.firstRow ? answer.firstRow->value(answer.columns[index]) : QVariant();
        // The column type alone does not settle it: an integer column suits a Word field, but a
        // value of 70000 in it is refused here.
        if (!SqlTypes::valueFits(field.type, value))
            throw KioskError(
                QStringLiteral("%1: Value %2 of field '%3' is out of range (%4)")
                    .arg(m_name, value.toString(), field.name, SqlTypes::rangeText(field.type)));
    }
}

// The reference points into m_fields, so it must not be kept across an addField.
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
    // Looked up ahead of the row test, so an undeclared name throws even when there is no row.
    const Field& field = findField(name);
    if (!hasRow())
        return {};
    // Relies on checkFields having found a column for this field during open(). The row is then
    // read by the server's spelling of the name, because QVariantMap keys are case-sensitive.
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
    switch (findField(name).type) {
    case FieldType::DateTime:
        return RegionalFormat::dateTime(value.toDateTime());
    case FieldType::Guid:
        // Text that does not have the GUID layout is returned as it came.
        return SqlTypes::canonicalGuid(value.toString()).value_or(value.toString());
    default:
        return value.toString();
    }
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

// Copies the text character by character and swaps each marker for "?". "k = :ID_1 and s = ':A'"
// becomes "k = ? and s = ':A'" with the single name ID_1. A doubled quote inside quoted text flips
// the flag twice and so leaves it as it was.
BoundStatement bindMarkers(const QString& commandText)
{
    BoundStatement bound;
    bool quoted = false;
    for (qsizetype i = 0; i < commandText.size(); ++i) {
        const QChar c = commandText[i];
        if (c == u'\'')
            quoted = !quoted;
        // A colon followed by anything but a letter or underscore, or standing last, is copied as
        // ordinary text.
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
        // The loop's own step then lands on the first character after the name: for ":ID" at 5,
        // end is 8, i becomes 7 and the next pass reads 8.
        i = end - 1;
    }
    return bound;
}
