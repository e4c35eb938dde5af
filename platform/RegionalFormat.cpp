#include "platform/RegionalFormat.h"

#include <QLocale>
#include <QRegularExpression>
#include <optional>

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

// The long time format without its time-zone name, and the trace line's "hh:mm:ss" with the
// same separator, as worked out from one locale's long time format.
struct TimeFormats
{
    QString longTime;
    QString traceTime;
};

TimeFormats timeFormatsOf(const QString& longFormat)
{
    static const QRegularExpression timeZone(QStringLiteral("\\s*t+\\s*"));
    static const QRegularExpression hour(QStringLiteral("[hH]"));
    TimeFormats formats;
    formats.longTime = QString(longFormat).remove(timeZone).trimmed();
    QChar separator = u':';
    const qsizetype hourAt = formats.longTime.indexOf(hour);
    for (qsizetype i = hourAt + 1; hourAt >= 0 && i < formats.longTime.size(); ++i) {
        if (formats.longTime[i] != u'h' && formats.longTime[i] != u'H') {
            separator = formats.longTime[i];
            break;
        }
    }
    formats.traceTime = QStringLiteral("hh%1mm%1ss").arg(separator);
    return formats;
}

// Worked out again only when the locale's long time format is another than last time: the clock
// and several trace lines of each pass ask for them, and the formats change only with the
// environment.
const TimeFormats& timeFormats()
{
    static std::optional<QString> workedOutFrom;
    static TimeFormats formats;
    const QString longFormat = RegionalFormat::formats().timeFormat(QLocale::LongFormat);
    if (workedOutFrom != longFormat) {
        formats = timeFormatsOf(longFormat);
        workedOutFrom = longFormat;
    }
    return formats;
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
    return formats().toString(time, timeFormats().longTime);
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
    return time.toString(timeFormats().traceTime);
}

} // namespace RegionalFormat
