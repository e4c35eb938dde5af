// Whole numbers written as text, as the settings and the service edit box hold them.
#include "platform/IntegerText.h"

#include <gtest/gtest.h>

namespace {

struct IntegerCase
{
    QString text;
    std::optional<qint32> value;
};

TEST(IntegerTextTest, DecimalAndHexadecimalTextReadAsThirtyTwoBits)
{
    const IntegerCase cases[] = {
        {QStringLiteral("502"), 502},
        {QStringLiteral("  -15"), -15},
        {QStringLiteral("+7"), 7},
        {QStringLiteral("$FF"), 255},
        {QStringLiteral("0x1f"), 31},
        {QStringLiteral("$FFFFFFFF"), -1},
        {QStringLiteral("-$1"), -1},
        {QStringLiteral("-$80000000"), -2147483647 - 1},
        {QStringLiteral("-0x7FFFFFFF"), -2147483647},
        {QStringLiteral("2147483647"), 2147483647},
        {QStringLiteral("-2147483648"), -2147483647 - 1},
        {QStringLiteral("2147483648"), std::nullopt},
        {QStringLiteral("$100000000"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("12 "), std::nullopt},
        {QStringLiteral("0x"), std::nullopt},
        {QStringLiteral("1e3"), std::nullopt},
    };
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(IntegerText::parse(c.text), c.value);
    }
}

// Digits of other scripts, letters beyond ASCII and the last code unit of all are no digits here.
TEST(IntegerTextTest, DigitsAndLettersBeyondAsciiAreNoDigits)
{
    const QString cases[] = {
        QStringLiteral("\u0663"),   // Arabic-Indic three
        QStringLiteral("$\uFF21"),  // fullwidth A
        QStringLiteral("0x\uFF10"), // fullwidth zero
        QStringLiteral("$1\u0130"), // dotted capital I
        QStringLiteral("$\u00C4"),  // A with diaeresis
        QStringLiteral("0x\uFFFF"), // the last UTF-16 code unit
        QStringLiteral("1\u00B2"),  // superscript two
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(IntegerText::parse(text), std::nullopt);
    }
}

} // namespace
