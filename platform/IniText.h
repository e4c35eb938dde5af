// The encodings a settings file may come in. A file is written back in the encoding it was
// read in, so files brought from a Windows site keep their form.
#pragma once

#include <QByteArray>
#include <QString>

enum class IniEncoding
{
    Utf8,
    Utf8WithBom,
    Utf16LeWithBom,
    Windows1254,
};

struct IniText
{
    QString text;
    IniEncoding encoding;
};

// Recognises the encoding by the byte-order mark, then by whether the bytes are valid UTF-8;
// anything else is Windows-1254, which decodes every byte, so no file is unreadable.
IniText decodeIniText(const QByteArray& bytes);

// Encoding text decoded by decodeIniText gives its bytes back unchanged. A text that
// Windows-1254 or UTF-8 cannot hold is encoded as UTF-16 LE with its mark instead, so no
// character is ever replaced.
QByteArray encodeIniText(const QString& text, IniEncoding encoding);
