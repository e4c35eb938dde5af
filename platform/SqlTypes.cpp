/*
 * Converts parameter values to their declared types and decides whether a column and its value may
 * feed a declared field. withDeclaredType picks the conversion by parameter type and runs before
 * the statement does. For an answer, fits judges the column's type and valueFits then the value
 * itself, since a whole-number column of any width passes the first test. The remaining functions
 * word the error messages. Nothing here keeps state between calls.
 */
#include "platform/SqlTypes.h"

#include "platform/IntegerText.h"
#include "platform/KioskError.h"

#include <QDateTime>
#include <limits>

namespace {

// Bool is not listed, which is what keeps bit columns out of the integer fields; fits admits it
// separately for Boolean.
bool isWholeNumber(QMetaType type)
{
    switch (type.id()) {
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

// Both bounds are inclusive, and 64 bits wide so that the unsigned 16-bit and the signed 32-bit
// limits fit one type.
struct IntegerRange
{
    qint64 lowest;
    qint64 highest;
};

// Gives nothing for a field type without a range; valueFits takes that as a pass and rangeText as
// empty text.
std::optional<IntegerRange> integerRange(FieldType field)
{
    if (field == FieldType::Word)
        return IntegerRange{0, std::numeric_limits<quint16>::max()};
    if (field == FieldType::Integer)
        return IntegerRange{std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()};
    return std::nullopt;
}

// ULongLong and ULong matter most here: left out, they would be read through toLongLong, where a
// value above the signed maximum turns negative.
bool isUnsigned(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// A date-only column counts too, so it can feed a DateTime field.
bool isDateTime(QMetaType type)
{
    return type.id() == QMetaType::QDateTime || type.id() == QMetaType::QDate;
}

// Accepts ASCII only, whereas QChar::isDigit would also take the digits of other scripts.
bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QVariant dateTimeValue(const QVariant& value)
{
    const QDateTime dateTime = value.toDateTime();
    // Text that Qt cannot read as a date and time arrives here as an invalid QDateTime. NULL never
    // gets this far, as withDeclaredType handles it first.
    if (!dateTime.isValid())
        throw KioskError(QStringLiteral("'%1' is not a valid date and time").arg(value.toString()));
    // QDateTime holds milliseconds, as many as the declared scale of 3 keeps.
    return dateTime;
}

QVariant smallIntValue(const QVariant& value)
{
    const QString text = value.toString();
    const qint32 number = IntegerText::toInt(text);
    // Checked while the number is still 32 bits wide, because the cast below would wrap silently:
    // 40000 would become -25536.
    if (number < std::numeric_limits<qint16>::min() || number > std::numeric_limits<qint16>::max())
        throw KioskError(
            QStringLiteral("'%1' is out of the range of a 16-bit integer (-32768 to 32767)")
                .arg(text));
    // A short binds as smallint.
    return QVariant::fromValue(static_cast<short>(number));
}

// A GUID travels as its braced upper-case text, which the server converts to a uniqueidentifier.
QVariant guidValue(const QVariant& value)
{
    const QString text = value.toString();
    const std::optional<QString> guid = SqlTypes::canonicalGuid(text);
    if (!guid)
        throw KioskError(QStringLiteral("'%1' is not a valid GUID value").arg(text));
    return *guid;
}

// Supplies the type that a NULL parameter carries; values that are not NULL get theirs from the
// conversions.
QMetaType declaredType(ParamType type)
{
    switch (type) {
    case ParamType::DateTime:
        return QMetaType::fromType<QDateTime>();
    case ParamType::SmallInt:
        return QMetaType::fromType<short>();
    case ParamType::Guid:
    case ParamType::AnsiString:
        return QMetaType::fromType<QString>();
    }
    return {};
}

} // namespace

namespace SqlTypes {

SqlParameter withDeclaredType(SqlParameter parameter)
{
    // NULL has to leave before the switch: the date and GUID conversions would reject it as
    // invalid text. The QVariant built from a type alone is null yet still tells run() which type
    // was declared.
    if (parameter.value.isNull()) {
        parameter.value = QVariant(declaredType(parameter.type));
        return parameter;
    }
    switch (parameter.type) {
    case ParamType::DateTime:
        parameter.value = dateTimeValue(parameter.value);
        break;
    case ParamType::SmallInt:
        parameter.value = smallIntValue(parameter.value);
        break;
    case ParamType::Guid:
        parameter.value = guidValue(parameter.value);
        break;
    case ParamType::AnsiString:
        parameter.value = parameter.value.toString();
        break;
    }
    return parameter;
}

std::optional<QString> canonicalGuid(const QString& text)
{
    // Braces are stripped only as a pair. With just one of them a GUID keeps 37 characters and
    // fails the length test below.
    const bool braced = text.startsWith(u'{') && text.endsWith(u'}');
    const QString body = braced ? text.mid(1, text.size() - 2) : text;
    if (body.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < body.size(); ++i) {
        // The hyphens follow the groups of 8, 4, 4 and 4 digits: 8, then 8 + 1 + 4 = 13, then 18
        // and 23.
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? body[i] != u'-' : !isHexDigit(body[i]))
            return std::nullopt;
    }
    return u'{' + body.toUpper() + u'}';
}

bool fits(FieldType field, QMetaType column)
{
    if (!column.isValid())
        return true;
    switch (field) {
    case FieldType::Boolean:
        return column.id() == QMetaType::Bool || isWholeNumber(column);
    case FieldType::Word:
    case FieldType::Integer:
        return isWholeNumber(column);
    case FieldType::DateTime:
        return isDateTime(column);
    case FieldType::Bytes:
        return column.id() == QMetaType::QByteArray;
    case FieldType::Text:
        return column.id() == QMetaType::QString;
    case FieldType::Guid:
        return column.id() == QMetaType::QString || column.id() == QMetaType::QUuid;
    }
    return false;
}

// For a Word field, whose range is 0 to 65535, a signed -1 fails the lower bound and 65536 the
// upper one. The unsigned branch needs no lower bound, and its cast keeps the value because the
// highest bound of either integer field is positive.
bool valueFits(FieldType field, const QVariant& value)
{
    const std::optional<IntegerRange> range = integerRange(field);
    if (!range || value.isNull())
        return true;
    // Unsigned values compare as unsigned, so the largest 64-bit ones never read as negative.
    if (isUnsigned(value.metaType()))
        return value.toULongLong() <= static_cast<quint64>(range->highest);
    const qint64 number = value.toLongLong();
    return number >= range->lowest && number <= range->highest;
}

QString rangeText(FieldType field)
{
    const std::optional<IntegerRange> range = integerRange(field);
    return range ? QStringLiteral("%1 to %2").arg(range->lowest).arg(range->highest) : QString();
}

// Text is called "String" and Bytes "Blob", the same words columnTypeName uses, so the expected
// and actual types in a message can be compared directly.
QString fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::Boolean:
        return QStringLiteral("Boolean");
    case FieldType::Word:
        return QStringLiteral("Word");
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

QString columnTypeName(QMetaType type)
{
    if (type.id() == QMetaType::Bool)
        return QStringLiteral("Boolean");
    // Whole numbers of all widths share one name, since width never causes a type mismatch; a
    // value that is too large is reported by the range check instead.
    if (isWholeNumber(type))
        return QStringLiteral("Integer");
    if (isDateTime(type))
        return QStringLiteral("DateTime");
    switch (type.id()) {
    case QMetaType::QString:
        return QStringLiteral("String");
    case QMetaType::QByteArray:
        return QStringLiteral("Blob");
    case QMetaType::QUuid:
        return QStringLiteral("Guid");
    default:
        // Other types show Qt's own name, so a floating-point column reads "double".
        return QString::fromLatin1(type.name());
    }
}

} // namespace SqlTypes
