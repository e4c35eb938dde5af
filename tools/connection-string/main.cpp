// kelvora-connection-string: the installer's tool that stores a database connection string in
// Database.ini, scrambled as the kiosk reads it. The plain string comes from standard input only,
// never from the arguments (which other users can see), and is never echoed.
//
//     kelvora-connection-string [--test] /path/to/Database.ini  < plain-string
//
// --test stores TestParam1 (test mode) instead of Param1. The file's other lines are kept, and
// the file becomes UTF-16 LE, the form Windows sites keep it in: only that holds every scrambled
// character (those of U+2000 to U+27FF, a "€" among them, become lone surrogates, which UTF-8
// cannot hold, and an ANSI file holds none of them). The tool usually runs as root on a
// file that the kiosk's user must go on reading and writing: an existing file keeps its owner,
// group and mode (less any access for other users: it holds the password), a new one gets its
// folder's owner and group and mode 0640.
#include "platform/IniFile.h"
#include "platform/IniText.h"
#include "platform/KioskError.h"
#include "site/SettingsTable.h"
#include "site/StoredConnectionString.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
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

// A file in any other form (or a new file) is made UTF-16 LE first, so the scrambled string
// keeps every character and the kiosk reads it back on any platform.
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
    if (text.encoding == IniEncoding::Utf16LeWithBom)
        return;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(encodeIniText(text.text, IniEncoding::Utf16LeWithBom)) < 0 || !out.commit())
        throw KioskError(QStringLiteral("Unable to write to %1").arg(path));
}

const char* const usageLine =
    "usage: kelvora-connection-string [--test] DATABASE_INI < plain-connection-string\n";

int usage()
{
    std::fputs(usageLine, stderr);
    return 2;
}

int help()
{
    std::fputs(usageLine, stdout);
    std::fputs(
        "\n"
        "Stores the database connection string, read from standard input (at a terminal\n"
        "without echo), scrambled in DATABASE_INI as the kiosk reads it: key Param1 of\n"
        "section [Sql Server Params], or TestParam1 with --test. The file's other lines are\n"
        "kept. An existing file keeps its owner, group and mode, less any access for other\n"
        "users; a new file gets its folder's owner and group and mode 0640.\n"
        "See kelvora-connection-string(1).\n",
        stdout);
    return 0;
}

// A connection string is a list of key=value pairs separated by semicolons; a text without a
// single pair is something else pasted by mistake (a password alone, a host name).
bool holdsKeyValuePair(const QString& text)
{
    const QStringList parts = text.split(u';');
    return std::any_of(parts.cbegin(), parts.cend(), [](const QString& part) {
        const qsizetype equals = part.indexOf(u'=');
        return equals > 0 && !part.first(equals).trimmed().isEmpty();
    });
}

// The file that the path names: a symbolic link (as beside the installed executable) is followed
// to its target, which is what gets replaced; the link stays. A chain of links that does not end
// is left to the settings writer to refuse.
QString fileNamedBy(const QString& path)
{
    QFileInfo file(path);
    for (int links = 0; file.isSymLink() && links < 40; ++links)
        file.setFile(file.symLinkTarget());
    return file.isSymLink() ? path : file.absoluteFilePath();
}

#ifndef _WIN32
using FileStatus = struct stat;

// Who may read the file after the write: as before for an existing file, the owner and group of
// the folder it was made in for a new one. Others never keep access: the file holds the password.
void setAccess(const QString& file, const std::optional<FileStatus>& before)
{
    FileStatus now{};
    FileStatus folder{};
    const QByteArray name = QFile::encodeName(file);
    if (::stat(name.constData(), &now) != 0 ||
        ::stat(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &folder) != 0)
        throw KioskError(QStringLiteral("Unable to write to %1").arg(file));
    const uid_t owner = before ? before->st_uid : folder.st_uid;
    const gid_t group = before ? before->st_gid : folder.st_gid;
    const mode_t mode = before ? mode_t(before->st_mode & 0770) : mode_t(0640);
    const bool sameOwner = now.st_uid == owner && now.st_gid == group;
    if ((!sameOwner && ::chown(name.constData(), owner, group) != 0) ||
        ::chmod(name.constData(), mode) != 0)
        throw KioskError(
            QStringLiteral("Stored, but %1 could not be given its owner, group and mode.")
                .arg(file));
}
#endif

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("--help")})
        return help();
    const bool testMode = arguments.removeAll(QStringLiteral("--test")) > 0;
    if (arguments.size() != 1 || arguments.first().startsWith(u'-'))
        return usage();
    const QString path = arguments.first();

    const QString plain = readPlainString();
    if (plain.isEmpty()) {
        std::fputs("No connection string on standard input; nothing written.\n", stderr);
        return 1;
    }
    if (!holdsKeyValuePair(plain)) {
        std::fputs("That is not a connection string: it holds no key=value pair (such as\n"
                   "Data Source=dbsrv,1433;Initial Catalog=TURDB;User ID=kiosk;Password=...).\n"
                   "Nothing written.\n",
                   stderr);
        return 2;
    }
    const QString file = fileNamedBy(path);
    try {
#ifndef _WIN32
        // Even for the moment before its mode is set, a new file is readable by no one else.
        ::umask(0077);
        FileStatus existing{};
        std::optional<FileStatus> before;
        if (::stat(QFile::encodeName(file).constData(), &existing) == 0)
            before = existing;
#endif
        prepareUnicodeFile(file);
        const Setting& key = Settings::connectionString(testMode);
        IniFile(file).writeString(key.section, key.key, scrambleConnectionString(plain));
#ifndef _WIN32
        setAccess(file, before);
#endif
    } catch (const KioskError& error) {
        std::fprintf(stderr, "%s\n", error.message().toLocal8Bit().constData());
        return 1;
    }
    std::fprintf(stderr, "Stored %s in %s.\n", testMode ? "TestParam1" : "Param1",
                 path.toLocal8Bit().constData());
    return 0;
}
