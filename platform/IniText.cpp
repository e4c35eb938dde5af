#include "platform/IniText.h"

#include <QStringDecoder>
#include <QtEndian>
#include <array>
#include <optional>

namespace {

constexpr QByteArrayView utf8Bom("\xEF\xBB\xBF");
constexpr QByteArrayView utf16LeBom("\xFF\xFE");

// Windows-1254 (Turkish) for the bytes 0x80 to 0xFF. The bytes the code page leaves undefined
// stand for the control character of the same number, as on Windows, so every byte decodes
// and encodes back to itself.
constexpr std::array<char16_t, 128> windows1254High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x008E, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178, // 0x98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, // 0xA0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, // 0xA8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, // 0xB8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, // 0xC0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, // 0xC8
    0x011E, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, // 0xD0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0130, 0x015E, 0x00DF, // 0xD8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, // 0xE0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, // 0xE8
    0x011F, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, // 0xF0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0131, 0x015F, 0x00FF, // 0xF8
};

std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error; ConvertInitialBom keeps a
    // leading U+FEFF as text, so it is written back.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A last odd byte is half a character of a cut-off file and is dropped.
QString decodeUtf16Le(QByteArrayView bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<char16_t>(bytes.data() + 2 * i));
    return text;
}

QByteArray encodeUtf16Le(const QString& text)
{
    QByteArray bytes(utf16LeBom.size() + 2 * text.size(), Qt::Uninitialized);
    std::copy(utf16LeBom.begin(), utf16LeBom.end(), bytes.begin());
    char* units = bytes.data() + utf16LeBom.size();
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<char16_t>(text[i].unicode(), units + 2 * i);
    return bytes;
}

QString decodeWindows1254(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text[i] = QChar(byte < 0x80 ? char16_t(byte) : windows1254High[byte - 0x80]);
    }
    return text;
}

std::optional<char> windows1254Byte(char16_t c)
{
    if (c < 0x80)
        return char(c);
    // Most of 0xA0-0xFF maps to itself; checking that first keeps large files fast.
    if (c <= 0xFF && c >= 0xA0 && windows1254High[c - 0x80] == c)
        return char(c);
    for (std::size_t i = 0; i < windows1254High.size(); ++i) {
        if (windows1254High[i] == c)
            return char(0x80 + i);
    }
    return std::nullopt;
}

std::optional<QByteArray> encodeWindows1254(const QString& text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const std::optional<char> byte = windows1254Byte(text[i].unicode());
        if (!byte)
            return std::nullopt;
        bytes[i] = *byte;
    }
    return bytes;
}

bool hasLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

} // namespace

IniText decodeIniText(const QByteArray& bytes)
{
    if (bytes.startsWith(utf16LeBom))
        return {decodeUtf16Le(QByteArrayView(bytes).sliced(utf16LeBom.size())),
                IniEncoding::Utf16LeWithBom};
    if (bytes.startsWith(utf8Bom)) {
        if (std::optional<QString> text = decodeUtf8(QByteArrayView(bytes).sliced(utf8Bom.size())))
            return {*text, IniEncoding::Utf8WithBom};
    }
    if (std::optional<QString> text = decodeUtf8(bytes))
        return {*text, IniEncoding::Utf8};
    return {decodeWindows1254(bytes), IniEncoding::Windows1254};
}

QByteArray encodeIniText(const QString& text, IniEncoding encoding)
{
    // UTF-8 holds no lone surrogate (a "?" would take its place), and a scrambled connection
    // string holds one for each character from U+2000 to U+27FF.
    const bool utf8CanHoldIt = !hasLoneSurrogate(text);
    switch (encoding) {
    case IniEncoding::Utf8:
        if (utf8CanHoldIt)
            return text.toUtf8();
        break;
    case IniEncoding::Utf8WithBom:
        if (utf8CanHoldIt)
            return utf8Bom.toByteArray() + text.toUtf8();
        break;
    case IniEncoding::Utf16LeWithBom:
        return encodeUtf16Le(text);
    case IniEncoding::Windows1254:
        if (std::optional<QByteArray> bytes = encodeWindows1254(text))
            return *bytes;
        break;
    }
    return encodeUtf16Le(text);
}
