#include "platform/RegionalFormat.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

QString longTimeFormat()
{
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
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

QString shortDate(const QDate& date)
{
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString longTime(const QTime& time)
{
    return QLocale::system().toString(time, longTimeFormat());
}

QString dateTime(const QDateTime& value)
{
    if (!value.isValid())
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
