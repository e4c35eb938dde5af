/*
 * Tries what a lane depends on, from the settings files to the picture folders, with the rights of
 * the user who runs the check. Each check returns a single line and stops at the first problem it
 * meets, so the order of its tests decides which cause the fitter reads. The checks share no
 * state; the one result passed on is the decoded connection string, which leaves connectionString
 * through its out parameter and which the caller gives to database. The helpers at the top return
 * an empty text for "no problem" or the words that go into a failed line.
 */
#include "ops/DeviceChecks.h"

#include "ops/ModbusPeer.h"
#include "platform/CardReaderLibrary.h"
#include "platform/IniFile.h"
#include "platform/IoModuleLibrary.h"
#include "platform/KioskError.h"
#include "platform/OdbcConnection.h"
#include "platform/OdbcConnectionString.h"
#include "platform/OdbcDataset.h"
#include "platform/QtSerialPort.h"
#include "site/SettingsTable.h"
#include "site/StoredConnectionString.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace {

// A settings file this user cannot read reads as all defaults, which would blame the settings.
const QString UnreadableByThisUser =
    QStringLiteral(" cannot be read by this user; run the check as the kiosk's user");

// The kiosk writes both settings files back at every start, as a new file made beside the old
// one and renamed over it: it needs to write the file and its folder.
QString writeBackProblem(const QString& path)
{
    // Names whichever of the two refuses writing, the file or its folder; an empty answer means
    // both will do.
    const QString unwritable = IniFile(path).unwritablePath();
    if (unwritable.isEmpty())
        return {};
    // A folder is called one in the message, because the settings file may itself be writable
    // while its folder refuses the new file.
    const QString what =
        QFileInfo(unwritable).isDir() ? QStringLiteral("the folder ") + unwritable : unwritable;
    return QStringLiteral("%1 cannot be written by this user, and the kiosk writes its settings "
                          "back at every start (a new file renamed over the old one)")
        .arg(what);
}

// A scrambled string holds no plain ASCII: a "?" (or a replacement character) stands where a
// character was lost, written into a file that could not hold it.
bool lostCharacters(const QString& stored)
{
    return stored.contains(u'?') || stored.contains(QChar::ReplacementCharacter);
}

QString quoted(const QString& value)
{
    return u'"' + value + u'"';
}

// The permissions as the octal mode chmod takes, such as 0640.
QString mode(QFileDevice::Permissions permissions)
{
    // Highest bit first, in the order chmod's octal digits are built; reordering the entries would
    // change the printed mode.
    const QFileDevice::Permission bits[] = {
        QFileDevice::ReadOwner, QFileDevice::WriteOwner, QFileDevice::ExeOwner,
        QFileDevice::ReadGroup, QFileDevice::WriteGroup, QFileDevice::ExeGroup,
        QFileDevice::ReadOther, QFileDevice::WriteOther, QFileDevice::ExeOther};
    int value = 0;
    // Each step shifts the bits so far left by one and adds the next. Owner read and write plus
    // group read gives binary 110 100 000, which is 640 in octal.
    for (QFileDevice::Permission bit : bits)
        value = value * 2 + (permissions.testFlag(bit) ? 1 : 0);
    // Padded to three octal digits behind the fixed 0, so a file only its group may read shows as
    // 0040 and not as 040.
    return QStringLiteral("0%1").arg(value, 3, 8, QLatin1Char('0'));
}

// What the stored form gives back when it was never scrambled (a plain string pasted into the
// file) is text without a single "=": no key and value at all.
bool looksLikeConnectionString(const QString& plain)
{
    if (!plain.contains(u'='))
        return false;
    // Wrongly decoded text tends to hold control characters, so a single unprintable one settles
    // it. Tabs and line breaks count as unprintable too.
    for (QChar c : plain) {
        if (!c.isPrint() && c != u' ')
            return false;
    }
    return true;
}

bool endsWithSeparator(const QString& path)
{
#ifdef _WIN32
    // Windows accepts both separators; elsewhere a backslash is an ordinary character of a file
    // name and ends no folder path.
    return path.endsWith(u'\\') || path.endsWith(u'/');
#else
    return path.endsWith(u'/');
#endif
}

// Empty when the folder can be listed, else why not.
QString folderProblem(const QString& path)
{
    // Without its trailing separator, so a file of that name shows as what it is.
    const QFileInfo info(QDir::cleanPath(path));
    // Asked before isDir, which is false for a missing path as well and would report it as "not a
    // folder". An empty path ends here too.
    if (!info.exists())
        return QStringLiteral("does not exist");
    if (!info.isDir())
        return QStringLiteral("is not a folder");
    // On a folder, the read permission allows listing it and the execute permission allows
    // reaching the files inside; pictures need both.
    if (!info.isReadable() || !info.isExecutable())
        return QStringLiteral("cannot be read by this user");
    return {};
}

} // namespace

namespace DeviceChecks {

CheckLine configIni(const QString& path)
{
    const QString subject = QStringLiteral("Config.ini");
    const QFileInfo info(path);
    if (!info.isFile())
        return failed(subject, path + QStringLiteral(" does not exist; the kiosk's first start "
                                                     "writes it with every key at its default"));
    if (!info.isReadable())
        return failed(subject, path + UnreadableByThisUser);
    // Comes after the reading test, so a file that can be neither read nor written is reported as
    // unreadable first.
    const QString problem = writeBackProblem(path);
    if (!problem.isEmpty())
        return failed(subject, problem);
    return passed(subject, path + QStringLiteral(" can be read and written back"));
}

CheckLine databaseIni(const QString& path)
{
    const QString subject = QStringLiteral("Database.ini");
    const QFileInfo info(path);
    if (!info.isFile())
        return failed(subject, path + QStringLiteral(" does not exist"));
    if (!info.isReadable())
        return failed(subject, path + UnreadableByThisUser);
    const QFileDevice::Permissions permissions = info.permissions();
    // Only the read bit for other users decides: 0640 passes and 0644 fails. It is tested before
    // writing back, so an exposed password is reported even when the file is unwritable as well.
    if (permissions & QFileDevice::ReadOther)
        return failed(subject, QStringLiteral("%1 can be read by every user (mode %2), and it "
                                              "holds the database password; chmod o-r it")
                                   .arg(path, mode(permissions)));
    const QString problem = writeBackProblem(path);
    if (!problem.isEmpty())
        return failed(subject, problem);
    return passed(
        subject,
        QStringLiteral("%1, mode %2, can be read and written back").arg(path, mode(permissions)));
}

CheckLine connectionString(const QString& key, const QString& stored, QString* plain)
{
    const QString subject = QStringLiteral("Database.ini [Sql Server Params] ") + key;
    if (stored.isEmpty())
        return failed(subject, QStringLiteral("empty; store the connection string with "
                                              "kelvora-connection-string"));
    // The scrambling function serves for decoding too: applied to the stored form, it gives the
    // plain text.
    const QString decoded = scrambleConnectionString(stored);
    // The narrower diagnosis has to come before the general one below. The "=" shows that part of
    // the text did decode; a plain string pasted in with a "?" in its password decodes without any
    // "=" and so gets the general message.
    if (!looksLikeConnectionString(decoded) && decoded.contains(u'=') && lostCharacters(stored))
        return failed(subject, QStringLiteral("cannot be decoded: characters of it were lost, "
                                              "written into a file that could not hold them; "
                                              "store it again with kelvora-connection-string"));
    if (!looksLikeConnectionString(decoded))
        return failed(subject, QStringLiteral("does not decode to a connection string; store "
                                              "it with kelvora-connection-string"));
    try {
        // The translation throws on a string it cannot use, and the out parameter is set only
        // after it succeeded. After a failure the caller's text stays empty, and database then
        // reports that it was not asked.
        const QString odbc = OdbcConnectionString::fromOleDb(decoded);
        *plain = decoded;
        const QString kind = odbc == decoded ? QStringLiteral("an ODBC connection string")
                                             : QStringLiteral("an OLE DB connection string");
        return passed(subject, QStringLiteral("decodes to %1 (login time-out %2 s)")
                                   .arg(kind)
                                   .arg(OdbcConnectionString::loginTimeoutSeconds(decoded)));
    } catch (const KioskError& error) {
        return failed(subject, error.message());
    }
}

CheckLine database(const QString& plain)
{
    const QString subject = QStringLiteral("database");
    if (plain.isEmpty())
        return failed(subject, QStringLiteral("not asked: no usable connection string"));
    // The login time-out also serves as the command's limit below, so the check brings no waiting
    // time of its own.
    const int timeout = OdbcConnectionString::loginTimeoutSeconds(plain);
    QElapsedTimer elapsed;
    // Started before the connection is made, so the milliseconds reported cover logging in as well
    // as the query.
    elapsed.start();
    try {
        OdbcConnection connection;
        connection.setConnectionString(plain);
        connection.setCommandTimeout(timeout);
        // Declared after the connection it uses, so it is destroyed before it.
        OdbcDataset answer(QStringLiteral("check"), connection);
        // Needs no table, so a failure points to the connection or login and not to the site's
        // data. The alias must match the field name added and read below.
        answer.setCommandText(QStringLiteral("SELECT 1 AS ANSWER"));
        answer.addField(QStringLiteral("ANSWER"), FieldType::Integer);
        answer.open();
        if (answer.fieldInt(QStringLiteral("ANSWER")) != 1)
            return failed(subject, QStringLiteral("answered SELECT 1 with something else"));
    } catch (const KioskError& error) {
        return failed(subject, error.message());
    }
    return passed(subject, QStringLiteral("answered SELECT 1 in %1 ms (login time-out %2 s)")
                               .arg(elapsed.elapsed())
                               .arg(timeout));
}

CheckLine ioModule(const QString& appDir, const QString& address, qint32 port, qint32 timeout)
{
    const QString subject = QStringLiteral("I/O module");
    IoModuleLibrary library(appDir);
    if (!library.isLoaded())
        return failed(subject, library.path() + QStringLiteral(" cannot be loaded"));
    // Shared by the three calls below: init answers false, and the other two an empty optional,
    // when the library has no such entry point.
    const QString lacking = library.path() + QStringLiteral(" lacks one of MXEIO_Init, "
                                                            "MXEIO_Connect and "
                                                            "MXEIO_CheckConnection");
    const QString peer = QStringLiteral("%1:%2").arg(address).arg(port);
    // Without an answer the library cannot tell why; the peer is asked once more on a socket of
    // the check's own, to say what was there instead.
    const auto failure = [&](const IoModuleLibrary::Result& result, const QString& otherwise) {
        if (result.noAnswer()) {
            // The cast keeps only the low 16 bits, so 66038 would probe port 502. The port must
            // therefore have passed its setting check before this function is called.
            const ModbusPeer::Probe probe = ModbusPeer::probe(address, quint16(port), timeout);
            return failed(subject, ModbusPeer::describe(probe, peer, timeout));
        }
        // A call can report success and still leave no usable handle or a lost link. The library's
        // own words would then describe a success, so the caller's sentence is used.
        return failed(subject, result.succeeded() ? otherwise : result.words(peer, timeout));
    };
    if (!library.init())
        return failed(subject, lacking);
    int32_t handle = 0;
    const std::optional<IoModuleLibrary::Result> connected =
        library.connect(address, port, timeout, &handle);
    if (!connected)
        return failed(subject, lacking);
    // The handle starts at 0, so a library that reports success without filling it in counts as
    // not connected.
    if (!connected->succeeded() || handle <= 0)
        return failure(
            *connected,
            QStringLiteral("%1 gave no connection to %2").arg(IoModuleLibrary::fileName(), peer));
    // Connecting reads an output already; the link's own check reads it once more, as the kiosk
    // does before every outcome.
    uint8_t status = 1;
    const std::optional<IoModuleLibrary::Result> checked =
        library.checkConnection(handle, timeout, &status);
    if (!checked)
        return failed(subject, lacking);
    // The status starts at 1 and only 0 means a live link, so a library that leaves it untouched
    // does not pass.
    if (!checked->succeeded() || status != 0)
        return failure(*checked, QStringLiteral("%1 finds the connection to %2 lost")
                                     .arg(IoModuleLibrary::fileName(), peer));
    return passed(subject, QStringLiteral("%1 answered a read of its outputs").arg(peer));
}

CheckLine scannerPort(const QString& name)
{
    const QString subject = QStringLiteral("Config.ini [BarkodOkuyucu] Port");
    const QString device = QtSerialPort::deviceFor(name);
    // Shows both names when the setting is translated to a device, so the fitter recognises the
    // setting and sees what is really opened.
    const QString shown = device == name ? name : QStringLiteral("%1 (%2)").arg(name, device);
    QtSerialPort port;
    bool opened = false;
    QString error;
    // The port reports its outcome through these two callbacks, so they must be set before open.
    // Success is taken only from the first; without it the check fails with whatever message the
    // second left.
    port.onAfterOpen = [&opened] { opened = true; };
    port.onException = [&error](const QString& message) { error = message; };
    port.setPortName(name);
    port.open();
    if (!opened)
        return failed(subject, QStringLiteral("%1: %2").arg(shown, error));
    return passed(subject, shown + QStringLiteral(" opens"));
}

// The library chooses the reader by its own rule; the check only asks which one it chose, so it
// names the reader the kiosk will read.
CheckLine cardReader(const QString& appDir, const QString& port, const QString& keyboardEmulation)
{
    const QString subject = QStringLiteral("Config.ini [KartOkuyucu] Port");
    // A value that is no flag counts as off, so the reader is then checked. With the flag on, the
    // line passes before the library is looked for, and a lane without the library is not failed
    // for it.
    if (Settings::flag(keyboardEmulation).value_or(false))
        return passed(subject, QStringLiteral("not used: with KeyboardEmulation=%1 the card "
                                              "reader types into the kiosk's window")
                                   .arg(keyboardEmulation));
    CardReaderLibrary library(appDir);
    // False both when the library did not load and when it lacks the function, hence the wording
    // that covers either.
    if (!library.has(CardReaderLibrary::EntryPoint::CommOpen))
        return failed(subject, library.path() +
                                   QStringLiteral(" cannot be loaded or lacks USB14M_CommOpen"));
    if (port.isEmpty())
        return failed(subject, QStringLiteral("empty; the kiosk opens no reader without it"));
    if (!library.commOpen(port).value_or(false))
        return failed(subject, QStringLiteral("%1 opens no reader for %2: no reader's name "
                                              "contains it, or pcscd does not run (`pcsc_scan` "
                                              "lists the readers)")
                                   .arg(CardReaderLibrary::fileName(), quoted(port)));
    // Must follow commOpen, since the name belongs to the reader that call chose. A library
    // without this function still passes, because a reader did open.
    const std::optional<QString> chosen = library.chosenReader();
    if (!chosen)
        return passed(subject, QStringLiteral("%1 opens a reader; %2 cannot name it (it has no "
                                              "USB14M_ChosenReader)")
                                   .arg(quoted(port), CardReaderLibrary::fileName()));
    // Both texts go into a single arg call, which fills the places in one pass, so a "%2" inside
    // the setting is left as it is.
    return passed(subject,
                  QStringLiteral("%1 picks the reader %2").arg(quoted(port), quoted(*chosen)));
}

CheckLine photoFolder(const QString& path)
{
    const QString subject = QStringLiteral("Database.ini [Turnike] Resim Dizini");
    // Tested on the path as written, because folderProblem drops the trailing separator and would
    // accept it without one. With "/data/photos", a file 12.jpg would be sought as
    // /data/photos12.jpg.
    if (!endsWithSeparator(path))
        return failed(subject, QStringLiteral("%1 does not end with a separator; photo files "
                                              "would be looked for beside the folder")
                                   .arg(quoted(path)));
    const QString problem = folderProblem(path);
    if (!problem.isEmpty())
        return failed(subject, QStringLiteral("%1 %2").arg(path, problem));
    return passed(subject, path + QStringLiteral(" can be read"));
}

CheckLine ticketTypePictures(const QString& appDir)
{
    const QString subject = QStringLiteral("BiletTipiResim");
    const QString path = appDir + QStringLiteral("BiletTipiResim");
    const QString problem = folderProblem(path);
    if (!problem.isEmpty())
        return failed(subject, QStringLiteral("%1 %2").arg(path, problem));
    // Counts plain files only, not subfolders. An empty folder still passes and shows "0 files",
    // so the number is there for the fitter to judge.
    const qsizetype count = QDir(path).entryList(QDir::Files).size();
    return passed(subject, QStringLiteral("%1 can be read (%2 %3)")
                               .arg(path)
                               .arg(count)
                               .arg(count == 1 ? QStringLiteral("file") : QStringLiteral("files")));
}

} // namespace DeviceChecks
