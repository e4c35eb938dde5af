// How values meet the declared types of a dataset's parameters and fields: a parameter converted
// to its declared type as the command runs, the GUID text the kiosk reads, and which column
// types a field accepts.
#pragma once

#include "platform/SqlDataset.h"

#include <QMetaType>
#include <QString>
#include <optional>

namespace SqlTypes {

// The value as its declared type: QDateTime, short, the braced upper-case GUID text, or a
// QString; NULL as a null QVariant of that type. Throws KioskError with the platform's wording
// when the value does not convert.
SqlParameter withDeclaredType(SqlParameter parameter);

// The 36 characters of a GUID in the 8-4-4-4-12 layout, with or without braces, as braced
// upper-case text; nothing for any other text.
std::optional<QString> canonicalGuid(const QString& text);

// Whether a column of that type can feed the field. An integer field takes whole-number
// columns only, never a bit column; a Boolean field also takes whole numbers. ODBC reports
// GUIDs as text, so those fit a GUID field. A column of unknown type (a NULL in an answer
// without column types) fits any field.
bool fits(FieldType field, QMetaType column);

// Whether the value lies in the range of its integer field, so that it is never read as
// another number; NULL and the values of other fields always do.
bool valueFits(FieldType field, const QVariant& value);
// The range of an integer field, for the out-of-range message: "0 to 65535".
QString rangeText(FieldType field);

// Names for the type-mismatch message.
QString fieldTypeName(FieldType type);
QString columnTypeName(QMetaType type);

} // namespace SqlTypes
