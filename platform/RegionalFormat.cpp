#include "platform/RegionalFormat.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// Qt takes the formats of dates and times from LC_ALL, LC_TIME or LANG, the first that is set. A
// kiosk started by hand or a unit without LANG has none of them, or the C locale ("C", "POSIX",
// "C.UTF-8"), whose dates read "1 Jan 1991" in the middle of a Turkish welcome. Windows always
// has the user's region.
bool environmentNamesNoRegion()
{
#ifdef Q_OS_WIN
    return false;
#else
    QString name = qEnvironmentVariable("LC_ALL");
    if (name.isEmpty())
        name = qEnvironmentVariable("LC_TIME");
    if (name.isEmpty())
        name = qEnvironmentVariable("LANG");
    const QString language = name.section(u'.', 0, 0).section(u'@', 0, 0);
    return language.isEmpty() || language == QLatin1String("C") ||
           language == QLatin1String("POSIX");
#endif
}

QString longTimeFormat()
{
    QString format = RegionalFormat::formats().timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
    return format.trimmed();
}

QChar timeSeparator()
{
    const QString format = longTimeFormat();
    const qsizetype hour = format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    for (qsizetype i = hour + 1; hour >= 0 && i < format.size(); ++i) {
        if (format[i] != u'h' && format[i] != u'H')
            return format[i];
    }
    return u':';
}

} // namespace

namespace RegionalFormat {

QLocale formats()
{
    if (environmentNamesNoRegion())
        return QLocale(QLocale::Turkish, QLocale::Turkey);
    return QLocale::system();
}

QString shortDate(const QDate& date)
{
    return formats().toString(date, QLocale::ShortFormat);
}

QString longTime(const QTime& time)
{
    return formats().toString(time, longTimeFormat());
}

// Not value.isValid(): a local time that the time zone skipped is invalid as a moment, yet its
// day and time of day are what the database holds.
QString dateTime(const QDateTime& value)
{
    if (!value.date().isValid())
        return {};
    QString text = shortDate(value.date());
    if (value.time() != QTime(0, 0))
        text += u' ' + longTime(value.time());
    return text;
}

QString traceTime(const QTime& time)
{
    const QString separator(timeSeparator());
    return time.toString(QStringLiteral("hh%1mm%1ss").arg(separator));
}

} // namespace RegionalFormat
