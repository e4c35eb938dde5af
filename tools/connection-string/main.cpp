// kelvora-connection-string: the installer's tool that stores a database connection string in
// Database.ini, scrambled as the kiosk reads it. The plain string comes from standard input only,
// never from the arguments (which other users can see), and is never echoed.
//
//     kelvora-connection-string [--test] /path/to/Database.ini  < plain-string
//
// --test stores TestParam1 (test mode) instead of Param1. The file's other lines and its
// encoding are kept; a file without a byte-order mark cannot hold the scrambled characters as
// the kiosk reads them on Windows, so it becomes UTF-16 LE.
#include "app/StoredConnectionString.h"
#include "platform/IniFile.h"
#include "platform/IniText.h"
#include "platform/KioskError.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <cstdio>

#ifndef _WIN32
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Reads one line from standard input; at a terminal, with echo off.
QString readPlainString()
{
#ifndef _WIN32
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fputs("Connection string: ", stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    }
#endif
    QTextStream in(stdin);
    in.setEncoding(QStringConverter::Utf8);
    const QString line = in.readLine();
#ifndef _WIN32
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
#endif
    return line.trimmed();
}

// The scrambled characters lie above U+FF00. A file without a byte-order mark (or a new file)
// is made UTF-16 LE first, so the kiosk reads it back on any platform.
void prepareUnicodeFile(const QString& path)
{
    IniText text{QString(), IniEncoding::Windows1254};
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        text = decodeIniText(file.readAll());
        file.close();
    } else if (file.exists()) {
        return; // IniFile reports what cannot be read or written
    }
    if (text.encoding != IniEncoding::Utf8 && text.encoding != IniEncoding::Windows1254)
        return;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(encodeIniText(text.text, IniEncoding::Utf16LeWithBom)) < 0 || !out.commit())
        throw KioskError(QStringLiteral("Unable to write to %1").arg(path));
}

int usage()
{
    std::fputs("usage: kelvora-connection-string [--test] DATABASE_INI < plain-connection-string\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool testMode = arguments.removeAll(QStringLiteral("--test")) > 0;
    if (arguments.size() != 1 || arguments.first().startsWith(u'-'))
        return usage();
    const QString path = arguments.first();

    const QString plain = readPlainString();
    if (plain.isEmpty()) {
        std::fputs("No connection string on standard input; nothing written.\n", stderr);
        return 1;
    }
    try {
        prepareUnicodeFile(path);
        IniFile(path).writeString(QStringLiteral("Sql Server Params"),
                                  testMode ? QStringLiteral("TestParam1")
                                           : QStringLiteral("Param1"),
                                  scrambleConnectionString(plain));
    } catch (const KioskError& error) {
        std::fprintf(stderr, "%s\n", error.message().toLocal8Bit().constData());
        return 1;
    }
    std::fprintf(stderr, "Stored %s in %s.\n", testMode ? "TestParam1" : "Param1",
                 path.toLocal8Bit().constData());
    return 0;
}
