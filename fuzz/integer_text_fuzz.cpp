// Any text through the reader of whole numbers: no crash, no undefined arithmetic, and a value it
// reads is read again the same from its decimal and its hexadecimal writing.
#include "platform/IntegerText.h"
#include "platform/KioskError.h"

#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Odd-length input is read as Latin-1, even-length as UTF-16, so both signs and digits and
// letters beyond a byte reach the reader.
QString textOf(const uint8_t* data, size_t size)
{
    if (size % 2 == 1)
        return QString::fromLatin1(reinterpret_cast<const char*>(data),
                                   static_cast<qsizetype>(size));
    QString text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text += QChar(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    return text;
}

bool throwsKioskError(const QString& text)
{
    try {
        IntegerText::toInt(text);
    } catch (const KioskError&) {
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = textOf(data, size);
    const std::optional<qint32> value = IntegerText::parse(text);
    check(throwsKioskError(text) == !value.has_value());
    if (!value)
        return 0;
    check(IntegerText::toInt(text) == *value);
    check(IntegerText::parse(QString::number(*value)) == value);
    const auto bits = static_cast<quint32>(*value);
    check(IntegerText::parse(QStringLiteral("$") + QString::number(bits, 16)) == value);
    check(IntegerText::parse(QStringLiteral("0X") + QString::number(bits, 16).toUpper()) == value);
    return 0;
}
