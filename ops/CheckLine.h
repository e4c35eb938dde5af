// One line of the commissioning check: what was checked, whether it is usable, and why.
#pragma once

#include <QString>

struct CheckLine
{
    bool ok = false;
    QString subject;
    QString detail;

    // "OK   subject: detail" or "FAIL subject: detail"
    QString text() const;
};

CheckLine passed(const QString& subject, const QString& detail);
CheckLine failed(const QString& subject, const QString& detail);
