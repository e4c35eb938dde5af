/*
 * Joins verdict, subject and detail into one printable line, its verdict padded to five characters
 * so subjects line up.
 */
#include "ops/CheckLine.h"

QString CheckLine::text() const
{
    return (ok ? QStringLiteral("OK   ") : QStringLiteral("FAIL ")) + subject +
           QStringLiteral(": ") + detail;
}

CheckLine passed(const QString& subject, const QString& detail)
{
    return {true, subject, detail};
}

CheckLine failed(const QString& subject, const QString& detail)
{
    return {false, subject, detail};
}
