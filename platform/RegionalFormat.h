// Dates and times in the formats of the system's regional settings; where the environment names
// no region (C or POSIX), in the Turkish formats a site expects.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace RegionalFormat {

// The locale whose formats the kiosk's dates and times take.
QLocale formats();
QString shortDate(const QDate& date);
// The long time format without a time-zone name, as the kiosk's clock shows it.
QString longTime(const QTime& time);
// The short date, plus a blank and the long time when the time of day is not midnight. A value
// is a day and a time of day as the database holds it, shown even where the local time zone
// skipped that moment (a midnight lost to a clock change).
QString dateTime(const QDateTime& value);
// "hh:mm:ss" joined by the regional time separator: the stamp of a trace line.
QString traceTime(const QTime& time);

} // namespace RegionalFormat
