#include "platform/IntegerText.h"

#include "platform/KioskError.h"

#include <limits>

namespace IntegerText {

std::optional<qint32> parse(const QString& text)
{
    QString digits = text;
    while (digits.startsWith(u' '))
        digits.remove(0, 1);
    bool negative = false;
    if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
        negative = digits.startsWith(u'-');
        digits.remove(0, 1);
    }
    int base = 10;
    if (digits.startsWith(u'$')) {
        base = 16;
        digits.remove(0, 1);
    } else if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits.remove(0, 2);
    }
    if (digits.isEmpty() || digits.size() > 20)
        return std::nullopt;
    for (QChar c : digits) {
        // The C character tests take nothing beyond a byte, so other letters never reach them.
        const bool ascii = c.unicode() < 128;
        const bool digit = ascii && (base == 10 ? isdigit(c.unicode()) : isxdigit(c.unicode()));
        if (!digit)
            return std::nullopt;
    }
    bool ok = false;
    const qint64 magnitude = digits.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    // Hexadecimal text names the 32 bits themselves, so $FFFFFFFF is -1. A sign negates those
    // bits as unsigned arithmetic does: -$80000000 is the lowest value, whose negation as a
    // signed number would overflow.
    if (base == 16 && magnitude <= 0xFFFFFFFFLL) {
        const auto bits = static_cast<quint32>(magnitude);
        return static_cast<qint32>(negative ? 0U - bits : bits);
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}

qint32 toInt(const QString& text)
{
    const std::optional<qint32> value = parse(text);
    if (!value)
        throw KioskError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return *value;
}

} // namespace IntegerText
