#include "ops/SettingChecks.h"

#include "platform/IntegerText.h"
#include "site/SettingsTable.h"

#include <QRegularExpression>
#include <limits>
#include <optional>

namespace {

QString quoted(const QString& value)
{
    return u'"' + value + u'"';
}

// A flag as the kiosk's Boolean reader takes it; a missing key reads as 0. Text that is no number
// also reads as 0, but then the file does not say what the kiosk does.
CheckLine flag(const Setting& setting, const QString& value, const QString& off, const QString& on)
{
    const QString subject = setting.name();
    if (value.isEmpty())
        return passed(subject, QStringLiteral("0, not set (%1)").arg(off));
    const std::optional<bool> yes = Settings::flag(value);
    if (!yes)
        return failed(subject, QStringLiteral("%1 is not a whole number; the kiosk reads it as 0 "
                                              "(%2)")
                                   .arg(quoted(value), off));
    return passed(subject, QStringLiteral("%1 (%2)").arg(value, *yes ? on : off));
}

} // namespace

namespace SettingChecks {

// The number travels to the read-pass procedure as a 16-bit integer.
CheckLine turnstileId(const QString& value)
{
    const QString subject = Settings::turnstileId().name();
    if (value.isEmpty())
        return failed(subject,
                      QStringLiteral("missing; the kiosk does not start without the number"));
    const std::optional<qint32> number = IntegerText::parse(value);
    if (!number || *number < std::numeric_limits<qint16>::min() ||
        *number > std::numeric_limits<qint16>::max())
        return failed(subject, QStringLiteral("%1 is not a whole number from -32768 to 32767; "
                                              "every read-pass request would fail")
                                   .arg(quoted(value)));
    return passed(subject, value);
}

// The I/O library takes exactly four decimal numbers from 0 to 255 with dots between them.
CheckLine ioAddress(const QString& value)
{
    static const QRegularExpression dotted(QStringLiteral(
        "^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-"
        "9]?[0-9])){3}$"));
    const QString subject = Settings::ioAddress().name();
    if (!dotted.match(value).hasMatch())
        return failed(subject, QStringLiteral("%1 is not an IPv4 address (four numbers from 0 to "
                                              "255 with dots, such as 192.168.1.100)")
                                   .arg(quoted(value)));
    return passed(subject, value);
}

CheckLine ioPort(const QString& value)
{
    const QString subject = Settings::ioPort().name();
    const std::optional<qint32> number = IntegerText::parse(value);
    if (!number || *number < 1 || *number > 65535)
        return failed(subject,
                      QStringLiteral("%1 is not a port from 1 to 65535").arg(quoted(value)));
    return passed(subject, value);
}

CheckLine ioTimeout(const QString& value)
{
    const QString subject = Settings::ioTimeout().name();
    const std::optional<qint32> number = IntegerText::parse(value);
    if (!number || *number <= 0)
        return failed(
            subject,
            QStringLiteral("%1 is not a number of milliseconds above 0").arg(quoted(value)));
    return passed(subject, QStringLiteral("%1 ms").arg(value));
}

CheckLine keyboardEmulation(const QString& value)
{
    return flag(Settings::keyboardEmulation(), value, QStringLiteral("a PC/SC card reader"),
                QStringLiteral("a card reader that types into the window"));
}

CheckLine adminMode(const QString& value)
{
    return flag(Settings::adminMode(), value, QStringLiteral("service mode off"),
                QStringLiteral("service mode on: output buttons and trace list on screen"));
}

// How long the holds may be is the event loop's check (EventLoopHold): they add to every other
// wait of a pass.
CheckLine sound(const QString& value)
{
    return flag(Settings::sound(), value, QStringLiteral("sound off"),
                QStringLiteral("sound on: a chime for a grant, two low tones for a refusal"));
}

CheckLine holdSeconds(const QString& value)
{
    const QString subject = Settings::holdSeconds().name();
    if (!IntegerText::parse(value))
        return failed(subject, QStringLiteral("%1 is not a whole number of seconds; every granted "
                                              "pass would end with an error")
                                   .arg(quoted(value)));
    const qint64 seconds = Settings::photoHoldMilliseconds(value) / 1000;
    if (QString::number(seconds) != value)
        return passed(subject, QStringLiteral("%1 (counts as %2 s)").arg(value).arg(seconds));
    return passed(subject, QStringLiteral("%1 s").arg(value));
}

// The kiosk compares the text: "1" and "2" place the validity date, anything else hides it,
// which a typing slip would do unnoticed.
CheckLine datePosition(const QString& value)
{
    const QString subject = Settings::datePosition().name();
    if (value == QLatin1String("1"))
        return passed(subject, QStringLiteral("1 (the validity date over the photo)"));
    if (value == QLatin1String("2"))
        return passed(subject, QStringLiteral("2 (the validity date in the welcome text)"));
    return failed(subject, QStringLiteral("%1 is neither 1 nor 2; the validity date would be "
                                          "shown nowhere")
                               .arg(quoted(value)));
}

} // namespace SettingChecks
