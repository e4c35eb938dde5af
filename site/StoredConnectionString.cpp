/*
 * Inverts the bits of each UTF-16 unit: 0x0041 becomes 0xFFBE.
 */
#include "site/StoredConnectionString.h"

QString scrambleConnectionString(const QString& value)
{
    QString result = value;
    for (qsizetype i = 0; i < value.size(); ++i)
        result[i] = QChar(static_cast<char16_t>(~value[i].unicode()));
    return result;
}
