// Settings files of any content: reading never crashes, a write keeps every other line, and the
// value written is the value read back.
#include "platform/IniFile.h"
#include "platform/IniText.h"
#include "platform/KioskError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// Aborting instead of using assert keeps the checks active in builds with NDEBUG, and libFuzzer
// records the abort as a crash with its input.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

QString folder()
{
    // Being static, the directory is made once and shared by every input of the process.
    static QTemporaryDir dir;
    return dir.path();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const IniText decoded = decodeIniText(bytes);
    // A UTF-16 unit takes two bytes, so 5 bytes are the mark, one unit and half a unit that text
    // cannot hold; such input is exempt from the round trip.
    const bool oddUtf16 = decoded.encoding == IniEncoding::Utf16LeWithBom && size % 2 == 1;
    if (!oddUtf16)
        check(encodeIniText(decoded.text, decoded.encoding) == bytes);

    const QString path = folder() + QStringLiteral("/Fuzz.ini");
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    // Closing flushes the buffered bytes, so they are on disk before the path is read again.
    file.close();

    IniFile ini(path);
    ini.readString(QStringLiteral("Turnike"), QStringLiteral("ID"), QString());
    ini.readString(QStringLiteral("Sql Server Params"), QStringLiteral("Param1"),
                   QStringLiteral("x"));
    const int linesBefore = static_cast<int>(decodeIniText(readAll(path)).text.count(u'\n'));

    const QString value = QStringLiteral("Kelvora-ğüşİ");
    ini.writeString(QStringLiteral("Fuzz Section"), QStringLiteral("Fuzz Key"), value);
    check(ini.readString(QStringLiteral("Fuzz Section"), QStringLiteral("Fuzz Key"), QString()) ==
          value);
    const int linesAfter = static_cast<int>(decodeIniText(readAll(path)).text.count(u'\n'));
    // The write may add lines or change one in place, so the count of line feeds may grow but not
    // fall.
    check(linesAfter >= linesBefore);
    return 0;
}
