// The settings-file module against real files in temporary folders: reading, writing in place,
// the encodings, the failures and damaged files.
#include "platform/IniFile.h"
#include "platform/KioskError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sys/stat.h>

namespace {

// Starts with the bytes FF FE, the mark of little-endian UTF-16, then stores each code unit low
// byte first: İ (U+0130) becomes 30 01. Units are copied one by one and never checked for pairing,
// so a lone surrogate comes through unchanged, which the tests that expect one on the disk rely
// on.
QByteArray utf16Le(const QString& text)
{
    QByteArray bytes("\xFF\xFE");
    for (QChar c : text) {
        char unit[2];
        qToLittleEndian<char16_t>(c.unicode(), unit);
        bytes.append(unit, 2);
    }
    return bytes;
}

// The seed fixes the sequence, so with the same standard library a failing test meets the same
// bytes on its next run.
QByteArray randomBytes(qsizetype size, unsigned seed)
{
    std::mt19937 generator(seed);
    // The distribution draws int because the standard does not allow char as its type; each draw
    // from 0 to 255 is then narrowed to one byte.
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(byte(generator));
    return bytes;
}

// The message expected of a failed write. It ends with the full path of the file the caller named,
// so a test of a link passes the link's path and not its target's.
QString unableToWrite(const QString& path)
{
    return QStringLiteral("Unable to write to ") + path;
}

// Each test gets a fixture of its own and so an empty folder of its own. A test that takes write
// permission from a subfolder gives it back before it ends, or the folder's contents could not be
// removed with it.
class IniFileTest : public ::testing::Test
{
protected:
    // Only joins the name to the temporary folder. The file need not exist, so tests also use this
    // to name missing files and links not made yet.
    QString path(const QString& name = QStringLiteral("Config.ini")) const
    {
        return folder.filePath(name);
    }

    // Replaces whatever the file held, as WriteOnly alone truncates. The bytes have reached the
    // file when this returns, because the local QFile closes on the way out. A failed ASSERT
    // leaves only this helper: the calling test is marked failed but runs on.
    static void writeBytes(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // A file that cannot be opened and an empty one both give an empty array, so comparing two
    // reads also works for a path that names no file.
    static QByteArray readBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder;
};

TEST_F(IniFileTest, ReadsNamesWithoutRegardToLetterCaseOrBlanks)
{
    // The first Port stands in a comment and Orphan comes before any header, so neither may turn
    // up in a section. ID appears twice and Turnike has a second section under another letter
    // case, to show which of them a read takes.
    writeBytes(path(), "; Port=from a comment\r\n"
                       "Orphan=before any section\r\n"
                       "[KartOkuyucu]\r\n"
                       "Port=COM3\r\n"
                       "  KeyboardEmulation  =  1  \r\n"
                       "[ Turnike ]\r\n"
                       "Kartli Gecis Resim Blekleme Suresi(sn)=2\r\n"
                       "SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2)=1\r\n"
                       "Resim Dizini=\" /srv/fotograflar/ \"\r\n"
                       "Single='quoted'\r\n"
                       "HalfQuoted=\"open\r\n"
                       "Empty=\r\n"
                       "Equals=a=b\r\n"
                       "ID=first\r\n"
                       "id=second\r\n"
                       ";Commented=yes\r\n"
                       "[turnike]\r\n"
                       "Later=in the second Turnike section\r\n");
    struct Case
    {
        const char* section;
        const char* key;
        const char* expected;
    };
    // The first match wins: ID gives "first", and Later gives the default because only the first
    // Turnike section is searched. One matching pair of quotes, double or single, is taken off and
    // the blanks inside it stay; a lone opening quote is part of the value. A key that is there
    // with nothing after its sign reads as empty, not as the default.
    const Case cases[] = {
        {"KartOkuyucu", "Port", "COM3"},
        {"kartokuyucu", "PORT", "COM3"},
        {"KartOkuyucu", "keyboardemulation", "1"},
        {"TURNIKE", "kartli gecis resim blekleme suresi(sn)", "2"},
        {"Turnike", "SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2)", "1"},
        {"Turnike", "Resim Dizini", " /srv/fotograflar/ "},
        {"Turnike", "Single", "quoted"},
        {"Turnike", "HalfQuoted", "\"open"},
        {"Turnike", "Empty", ""},
        {"Turnike", "Equals", "a=b"},
        {"Turnike", "ID", "first"},
        {"Turnike", "Commented", "default"},
        {"Turnike", "Later", "default"},
        {"KartOkuyucu", "Orphan", "default"},
        {"Genel", "Port", "default"},
    };
    const IniFile ini(path());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.readString(c.section, c.key, "default"), QString::fromUtf8(c.expected));
    }
}

TEST_F(IniFileTest, MissingOrUnreadableFileReadsTheDefault)
{
    // A folder under a settings file's name exists but cannot be opened as a file, so it has to
    // read like a missing one.
    ASSERT_TRUE(QDir(folder.path()).mkdir("Folder.ini"));
    for (const QString& missing :
         {path("Missing.ini"), path("Folder.ini"), path("NoFolder/Config.ini")}) {
        SCOPED_TRACE(missing.toStdString());
        EXPECT_EQ(IniFile(missing).readString("Turnike", "Port", "502"), "502");
    }
}

TEST_F(IniFileTest, ValuesAreCutAt2047Characters)
{
    // U+1F600, stored in UTF-16 as the pair D83D DE00.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 code units
    struct Case
    {
        const char* name;
        QString stored;
        QString expected;
    };
    // The limit counts UTF-16 code units after the quotes are gone: 2047 letters in quotes are
    // 2049 units in the file, yet come back whole. In the last case the smile takes units 2047 and
    // 2048, so a cut at 2047 would keep half of it; the value ends at 2046 instead.
    const Case cases[] = {
        {"exactly 2047", QString(2047, u'x'), QString(2047, u'x')},
        {"3000 cut", QString(3000, u'x'), QString(2047, u'x')},
        {"quotes removed before the cut", '"' + QString(2047, u'x') + '"', QString(2047, u'x')},
        {"a character is not split", QString(2046, u'x') + smile + "y", QString(2046, u'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(), "[A]\r\nLong=" + c.stored.toUtf8() + "\r\nNext=1\r\n");
        const IniFile ini(path());
        EXPECT_EQ(ini.readString("A", "Long", ""), c.expected);
        // The part cut off must not disturb the line that follows the long value.
        EXPECT_EQ(ini.readString("A", "Next", ""), "1");
    }
}

TEST_F(IniFileTest, EveryReadGoesToTheDisk)
{
    // Made before the file exists and used for both reads, so the object can keep neither an early
    // "no such file" nor the first value it read.
    const IniFile ini(path());
    writeBytes(path(), "[Turnike]\nID=1\n");
    EXPECT_EQ(ini.readString("Turnike", "ID", ""), "1");
    writeBytes(path(), "[Turnike]\nID=2\n");
    EXPECT_EQ(ini.readString("Turnike", "ID", ""), "2");
}

TEST_F(IniFileTest, WriteChangesOnlyTheKeyAndKeepsEveryOtherByte)
{
    struct Case
    {
        const char* name;
        std::optional<QByteArray> before; // no file when empty
        const char* section;
        const char* key;
        const char* value;
        QByteArray after;
    };
    // A replaced value keeps the key as the file spells it and the blanks after the sign, but not
    // those at the line's end: "Port = COM1  " becomes "Port = COM9" though the caller wrote
    // "port". A new key goes right after the section's last key, ahead of a following comment or
    // blank line. Added lines take the file's own line break, and CRLF where there is none to
    // copy. A new section is set off by one blank line, and an existing blank line is not doubled.
    const Case cases[] = {
        {"value replaced in its line, CRLF",
         QByteArray("; settings\r\n[A]\r\nX=1\r\n\r\n; about B\r\n[B]\r\nPort = COM1  \r\nY=2\r\n"),
         "b", "port", "COM9",
         "; settings\r\n[A]\r\nX=1\r\n\r\n; about B\r\n[B]\r\nPort = COM9\r\nY=2\r\n"},
        {"value replaced in its line, LF", QByteArray("[A]\nx=old\n\n;end\n"), "A", "X", "new",
         "[A]\nx=new\n\n;end\n"},
        {"only the first of two keys", QByteArray("[A]\r\nX=1\r\nx=2\r\n"), "A", "X", "9",
         "[A]\r\nX=9\r\nx=2\r\n"},
        {"empty value", QByteArray("[A]\r\nX=1\r\n"), "A", "X", "", "[A]\r\nX=\r\n"},
        {"key added before the section's blank lines",
         QByteArray("[A]\r\nX=1\r\n; note\r\n\r\n[B]\r\nY=2\r\n"), "A", "Z", "3",
         "[A]\r\nX=1\r\nZ=3\r\n; note\r\n\r\n[B]\r\nY=2\r\n"},
        {"key added under a bare header", QByteArray("[A]\r\n[B]\r\n"), "A", "Z", "3",
         "[A]\r\nZ=3\r\n[B]\r\n"},
        {"key added to a last line without a break", QByteArray("[A]\nX=1"), "A", "Z", "3",
         "[A]\nX=1\nZ=3"},
        {"section appended after a blank line", QByteArray("[A]\r\nX=1\r\n"), "B", "Y", "2",
         "[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n"},
        {"section appended to a last line without a break", QByteArray("[A]\nX=1"), "B", "Y", "2",
         "[A]\nX=1\n\n[B]\nY=2\n"},
        {"section appended after an existing blank line", QByteArray("[A]\r\nX=1\r\n\r\n"), "B",
         "Y", "2", "[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n"},
        {"empty file", QByteArray(""), "B", "Y", "2", "[B]\r\nY=2\r\n"},
        {"new file", std::nullopt, "Turnike", "SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2)",
         "1", "[Turnike]\r\nSKTarihi Konumu Resim Uzerinde(1), Aciklamada(2)=1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, and the one without a file must not find what the case before
        // it left.
        QFile::remove(path());
        if (c.before)
            writeBytes(path(), *c.before);
        IniFile ini(path());
        ini.writeString(c.section, c.key, c.value);
        EXPECT_EQ(readBytes(path()), c.after);
        // The default differs from each value written, so the case with the empty value also shows
        // that an empty key is not taken for a missing one.
        EXPECT_EQ(ini.readString(c.section, c.key, "default"), c.value);
    }
}

TEST_F(IniFileTest, RewriteKeepsPermissionsAndLeavesNoTemporaryFile)
{
    writeBytes(path(), "[A]\r\nX=1\r\n");
    // Since a changed file is replaced by a new one, its permissions have to be carried over.
    // Group read without read for others is a set that the new file should not get just by chance.
    const QFileDevice::Permissions permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path(), permissions));
    IniFile(path()).writeString("A", "X", "2");
    // The test owns the file, so the bits for the current user are the owner's.
    EXPECT_EQ(QFile::permissions(path()),
              permissions | QFileDevice::ReadUser | QFileDevice::WriteUser);
    // Hidden is asked for as well, so that a leftover whose name starts with a dot would show.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Config.ini"});
}

// What a write leaves on the disk: the file it names, as the folder lists it.
struct FileOnDisk
{
    // Tells a file written in place from one replaced under the same name: the first keeps its
    // inode number, the second gets another.
    ino_t inode;
    timespec modified;
    QByteArray bytes;
};

// Reading the bytes does not touch the modification time, so a test may take this picture before a
// write and compare it with one taken after.
FileOnDisk onDisk(const QString& path)
{
    struct stat status = {};
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so works only
    // in a function that returns void. After a failure the status stays zeroed.
    EXPECT_EQ(stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    QFile file(path);
    return {status.st_ino, status.st_mtim,
            file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()};
}

// A file last changed long ago, so that any write now shows in its modification time.
void dateBack(const QString& path)
{
    // The first entry is the access time and the second the modification time, both one billion
    // seconds after the epoch, in 2001. The nanoseconds are zero, so the tests can compare the
    // whole time exactly.
    const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// The kiosk writes back each key that holds its default at every start: a file whose bytes the
// write would not change stays the very file it was, unwritten.
TEST_F(IniFileTest, AWriteThatChangesNoByteLeavesTheFileUntouched)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* section;
        const char* key;
        QString value;
    };
    // In each case the value asked for is already there, though the file may spell its section,
    // key or blanks differently. The last three hold İ in three forms: C4 B0 in UTF-8, DD in
    // Windows-1254 and 30 01 in UTF-16 LE. The comparison must therefore hold after the text is
    // put back into the file's own encoding.
    const Case cases[] = {
        {"UTF-8 with Windows line breaks", "[A]\r\nX=1\r\nY=2\r\n", "A", "X", "1"},
        {"other letter case, blanks after the sign", "[ a ]\nx = 1\n", "A", "X", "1"},
        {"no line break at the end", "[A]\r\nX=1", "A", "X", "1"},
        {"an empty value", "[A]\r\nX=\r\n", "A", "X", ""},
        {"UTF-8 with its mark", "\xEF\xBB\xBF[A]\r\nX=\xC4\xB0\r\n", "A", "X", "İ"},
        {"Windows-1254", "[A]\r\nX=\xDD\xFE\r\n", "A", "X", "İş"},
        {"UTF-16 LE", utf16Le("[A]\r\nX=İş\r\n"), "A", "X", "İş"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(), c.bytes);
        dateBack(path());
        // Taken after the date is set back, or the time would differ from the one checked below.
        const FileOnDisk before = onDisk(path());

        IniFile(path()).writeString(c.section, c.key, c.value);

        const FileOnDisk after = onDisk(path());
        // Equal bytes alone would not prove that nothing was written. The same inode rules out a
        // replacement, and the old time rules out the same bytes being written again in place.
        EXPECT_EQ(after.bytes, c.bytes);
        EXPECT_EQ(after.inode, before.inode);
        EXPECT_EQ(after.modified.tv_sec, 1'000'000'000);
        EXPECT_EQ(after.modified.tv_nsec, 0);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"Config.ini"});
    }
}

// A value that changes is never written into the old file in place: a new file takes its name,
// so a reader sees the old file or the new one, whole.
TEST_F(IniFileTest, AWriteThatChangesTheFileReplacesItWithANewOne)
{
    writeBytes(path(), "[A]\r\nX=1\r\n");
    dateBack(path());
    const FileOnDisk before = onDisk(path());

    IniFile(path()).writeString("A", "X", "2");

    const FileOnDisk after = onDisk(path());
    EXPECT_EQ(after.bytes, "[A]\r\nX=2\r\n");
    // The old file still holds its inode number while the new one is being made beside it, so the
    // new file cannot be given the same number.
    EXPECT_NE(after.inode, before.inode);
    EXPECT_GT(after.modified.tv_sec, 1'000'000'000);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Config.ini"});
}

// A file that cannot be written fails a write back of its own value as it fails any other: the
// start that reads a default from it is refused alike, whether or not a byte would change.
TEST_F(IniFileTest, AWriteThatChangesNoByteStillFailsWhereTheFileCannotBeWritten)
{
    // Three ways to be unwritable: a file without write permission, a folder that takes no new
    // entry, and a link in a writable folder whose target lies in the read-only one. The test
    // needs an account bound by permission bits; root would pass over them.
    const QString readOnlyFolder = path("ReadOnly");
    ASSERT_TRUE(QDir(folder.path()).mkdir("ReadOnly"));
    writeBytes(readOnlyFolder + "/Config.ini", "[A]\r\nX=1\r\n");
    ASSERT_TRUE(QFile::link(readOnlyFolder + "/Config.ini", path("Linked.ini")));
    // Set only after the file is in place. Read and execute for the owner still let the file be
    // reached and read, while nothing can be created or renamed in the folder.
    ASSERT_TRUE(
        QFile::setPermissions(readOnlyFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    writeBytes(path("ReadOnly.ini"), "[A]\r\nX=1\r\n");
    ASSERT_TRUE(QFile::setPermissions(path("ReadOnly.ini"), QFileDevice::ReadOwner));

    for (const QString& unwritable :
         {path("ReadOnly.ini"), readOnlyFolder + "/Config.ini", path("Linked.ini")}) {
        SCOPED_TRACE(unwritable.toStdString());
        try {
            // X already holds 1, so this write would change no byte.
            IniFile(unwritable).writeString("A", "X", "1");
            ADD_FAILURE() << "the write did not fail";
        } catch (const KioskError& error) {
            // For the link, the message names the link itself and not the file it leads to.
            EXPECT_EQ(error.message(), unableToWrite(unwritable));
        }
        EXPECT_EQ(readBytes(unwritable), "[A]\r\nX=1\r\n");
    }
    // Without write permission the folder's file could not be deleted, and the temporary folder
    // would stay behind.
    QFile::setPermissions(readOnlyFolder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A write killed on its way leaves its temporary file, marked as the kiosk's own, beside the
// settings file; the next write of that file removes it and leaves every other file alone.
TEST_F(IniFileTest, AWriteRemovesTheTemporaryFilesAnInterruptedWriteLeftBehind)
{
    writeBytes(path(), "[A]\r\nX=1\r\n");
    // A leftover is the settings file's full name, the mark, and eight hexadecimal digits. Its
    // size and content do not matter: one here is 4 MiB of random bytes, the other an ini text
    // that breaks off.
    writeBytes(path("Config.ini.kelvora-tmp-0a1b2c3d"), randomBytes(4 * 1024 * 1024, 7));
    writeBytes(path("Config.ini.kelvora-tmp-ffffffff"), "[A]\r\nX=");
    // Near misses that must survive: another suffix, the mark without its digits, a leftover of
    // another settings file, and a name that only ends in Config.ini. They stand in the order of
    // QDir::Name, capitals before small letters, so the list can be compared directly below.
    const QStringList others = {"Config.ini.AbCdEf", "Config.ini.backup", "Config.ini.kelvora-tmp",
                                "Database.ini.kelvora-tmp-12345678", "eski-Config.ini"};
    for (const QString& name : others)
        writeBytes(path(name), "[A]\r\nX=0\r\n");

    IniFile(path()).writeString("A", "X", "2");

    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList{"Config.ini"} + others);
    EXPECT_EQ(readBytes(path()), "[A]\r\nX=2\r\n");
    for (const QString& name : others)
        EXPECT_EQ(readBytes(path(name)), "[A]\r\nX=0\r\n") << name.toStdString();
}

// Also a write that leaves the file as it is clears what an interrupted write left beside it.
TEST_F(IniFileTest, AWriteThatChangesNoByteStillRemovesTheTemporaryFilesLeftBehind)
{
    writeBytes(path(), "[A]\r\nX=1\r\n");
    // Only the leftover gives this write something to do, since X already holds 1.
    writeBytes(path("Config.ini.kelvora-tmp-0a1b2c3d"), "[A]\r\nX=");

    IniFile(path()).writeString("A", "X", "1");

    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Config.ini"});
    EXPECT_EQ(readBytes(path()), "[A]\r\nX=1\r\n");
}

TEST_F(IniFileTest, FileIsWrittenBackInItsOwnEncoding)
{
    const QString turkish = QString::fromUtf8("ğĞıİşŞ");
    // The comment and the untouched Ad value also hold Turkish letters, so a wrong guess at the
    // encoding would show in lines the write has no business changing.
    const QString before = QString::fromUtf8("; Türkçe\r\n[Turnike]\r\nAd=ğĞıİşŞ\r\nID=1\r\n");
    const QString after = QString::fromUtf8("; Türkçe\r\n[Turnike]\r\nAd=ğĞıİşŞ\r\nID=İ2\r\n");
    struct Case
    {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    // Without a mark, the bytes themselves decide: FC followed by "r" is not valid UTF-8, so the
    // last case has to be read as Windows-1254. Its literals are split after \xE7 and \xDD because
    // a hex escape takes in every hex digit that follows, and the "e" or "2" would become part of
    // it.
    const Case cases[] = {
        {"UTF-16 LE", utf16Le(before), utf16Le(after)},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + before.toUtf8(), "\xEF\xBB\xBF" + after.toUtf8()},
        {"UTF-8", before.toUtf8(), after.toUtf8()},
        {"Windows-1254",
         "; T\xFCrk\xE7"
         "e\r\n[Turnike]\r\nAd=\xF0\xD0\xFD\xDD\xFE\xDE\r\nID=1\r\n",
         "; T\xFCrk\xE7"
         "e\r\n[Turnike]\r\nAd=\xF0\xD0\xFD\xDD\xFE\xDE\r\nID=\xDD"
         "2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(), c.before);
        IniFile ini(path());
        EXPECT_EQ(ini.readString("Turnike", "Ad", ""), turkish);
        // İ is in the new value so that the written text, and not only the kept text, has to be
        // encoded: one byte DD in Windows-1254, two bytes in the other encodings.
        ini.writeString("Turnike", "ID", QString::fromUtf8("İ2"));
        EXPECT_EQ(readBytes(path()), c.after);
        EXPECT_EQ(ini.readString("Turnike", "ID", ""), QString::fromUtf8("İ2"));
    }
}

TEST_F(IniFileTest, Windows1254FileBecomesUtf16WhenAValueDoesNotFit)
{
    // The byte FE is ş in Windows-1254. It has to be decoded before the file changes its encoding,
    // which is why the expected text holds ş as a UTF-16 unit. The literal is split so that the
    // "e" does not join the escape.
    writeBytes(path(), "[Turnike]\r\nAd=\xFE"
                       "eker\r\nID=1\r\n");
    IniFile ini(path());
    // Windows-1254 has no code for U+FF9E, so keeping the file's encoding would lose the value.
    ini.writeString("Turnike", "ID", QString(QChar(0xFF9E)));
    EXPECT_EQ(readBytes(path()),
              utf16Le(QString::fromUtf8("[Turnike]\r\nAd=şeker\r\nID=\uFF9E\r\n")));
    EXPECT_EQ(ini.readString("Turnike", "ID", ""), QString(QChar(0xFF9E)));
}

// A scrambled connection string holds a lone surrogate for each character from U+2000 to U+27FF
// (a "€" becomes U+DF53), which UTF-8 cannot hold: such a file becomes UTF-16 LE, the form the
// original files have, rather than losing the character to a "?".
TEST_F(IniFileTest, AUtf8FileThatMustTakeALoneSurrogateBecomesUtf16)
{
    // Built from code units because a UTF-8 literal cannot hold U+DF53 alone. The unit after it is
    // no surrogate either, so no pair comes about.
    const QString scrambledEuro = QString(QChar(0xDF53)) + QChar(0xFF9E);
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // a pair: UTF-8 holds it
    const struct
    {
        const char* name;
        // A UTF-8 mark does not survive the change: the expected file begins with FF FE and then
        // goes straight on to the text.
        QByteArray before;
        QString value;
        QByteArray after;
    } cases[] = {
        {"UTF-8", "[A]\r\nX=1\r\n", scrambledEuro,
         utf16Le("[A]\r\nX=1\r\nP=" + scrambledEuro + "\r\n")},
        {"UTF-8 with mark", "\xEF\xBB\xBF[A]\r\nX=1\r\n", scrambledEuro,
         utf16Le("[A]\r\nX=1\r\nP=" + scrambledEuro + "\r\n")},
        {"a surrogate pair stays UTF-8", "[A]\r\nX=1\r\n", smile,
         QString("[A]\r\nX=1\r\nP=" + smile + "\r\n").toUtf8()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(), c.before);
        IniFile ini(path());
        ini.writeString("A", "P", c.value);
        EXPECT_EQ(readBytes(path()), c.after);
        EXPECT_EQ(ini.readString("A", "P", ""), c.value);
        // The kiosk's own write-back of another key keeps it.
        ini.writeString("A", "X", "1");
        // X already holds 1, so the second write finds nothing to change, yet it still has to read
        // the file and encode it again for the comparison. The lone surrogate must come through
        // that as well.
        EXPECT_EQ(ini.readString("A", "P", ""), c.value);
    }
}

TEST_F(IniFileTest, UnwritableFileOrFolderFailsWithTheFullPath)
{
    const QString readOnlyFolder = path("ReadOnly");
    ASSERT_TRUE(QDir(folder.path()).mkdir("ReadOnly"));
    writeBytes(readOnlyFolder + "/Config.ini", "[A]\r\nX=1\r\n");
    ASSERT_TRUE(QFile::setPermissions(
        readOnlyFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther));
    writeBytes(path("ReadOnly.ini"), "[A]\r\nX=1\r\n");
    ASSERT_TRUE(QFile::setPermissions(path("ReadOnly.ini"), QFileDevice::ReadOwner |
                                                                QFileDevice::ReadGroup |
                                                                QFileDevice::ReadOther));
    writeBytes(path("Plain.txt"), "not a folder");
    ASSERT_TRUE(QDir(folder.path()).mkdir("Folder.ini"));

    // The file, and what stands in the way of writing it.
    const struct
    {
        QString file;
        QString blocker;
    } cases[] = {
        {path("ReadOnly.ini"), path("ReadOnly.ini")},
        {readOnlyFolder + "/Config.ini", readOnlyFolder},
        {readOnlyFolder + "/New.ini", readOnlyFolder},
        {path("Missing/Config.ini"), path("Missing")},
        {path("Plain.txt/Config.ini"), path("Plain.txt")},
        {path("Folder.ini"), path("Folder.ini")},
    };
    // Two paths are checked in each case: unwritablePath() names what stands in the way, which may
    // be a folder above the file, while the error always names the settings file itself. For
    // ReadOnly/New.ini the first is the folder and the second is New.ini.
    for (const auto& c : cases) {
        const QString& unwritable = c.file;
        SCOPED_TRACE(unwritable.toStdString());
        // Empty for the paths that name no readable file, and it must still be empty after the
        // failed write.
        const QByteArray before = readBytes(unwritable);
        IniFile ini(unwritable);
        EXPECT_EQ(ini.unwritablePath(), c.blocker);
        try {
            ini.writeString("A", "Y", "2");
            ADD_FAILURE() << "the write did not fail";
        } catch (const KioskError& error) {
            EXPECT_EQ(error.message(), unableToWrite(unwritable));
        }
        EXPECT_EQ(readBytes(unwritable), before);
    }
    // Only writing is refused; reading a write-protected file works as usual.
    EXPECT_EQ(IniFile(path("ReadOnly.ini")).readString("A", "X", ""), "1");
    QFile::setPermissions(readOnlyFolder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(IniFileTest, FailureNamesTheRelativePathMadeAbsolute)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    // The relative path has to be resolved here, while the temporary folder is the current one.
    // Were it resolved at the write, after the current folder is set back, the message would name
    // a path in another folder.
    IniFile ini("Missing/Config.ini");
    // The current folder belongs to the whole process, so it is put back before anything that can
    // throw.
    QDir::setCurrent(previous);
    try {
        ini.writeString("A", "X", "1");
        ADD_FAILURE() << "the write did not fail";
    } catch (const KioskError& error) {
        EXPECT_EQ(error.message(), unableToWrite(path("Missing/Config.ini")));
    }
}

// An installation links Database.ini beside a read-only executable to a file in a folder the
// kiosk may write: a write replaces the file the link names, and the link stays as it was.
TEST_F(IniFileTest, WriteThroughALinkReplacesItsTargetAndKeepsTheLink)
{
    struct Case
    {
        const char* name;
        QString linkTarget;             // as the link holds it
        QString linkedName;             // the name in the settings folder that it names
        std::optional<QByteArray> file; // the settings file before the write
        QString second;                 // a link that the first one names, when not empty
    };
    const QString settings = folder.filePath("settings");
    const QByteArray before("[A]\r\nX=1\r\n");
    // A relative link is followed from the folder that holds it, here app, and not from the
    // current folder. In the third case the path runs from app/Database.ini to current.ini and on
    // to Database.ini. In the last the link's target is missing but its folder exists, so the
    // write creates the file.
    const Case cases[] = {
        {"absolute link", settings + "/Database.ini", "Database.ini", before, {}},
        {"relative link", "../settings/Database.ini", "Database.ini", before, {}},
        {"link to a link", settings + "/current.ini", "current.ini", before, "Database.ini"},
        {"link to a file not made yet", settings + "/Database.ini", "Database.ini", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the temporary folder itself too; mkpath() below makes it again along with app.
        // Each case thus starts without the links and files of the one before.
        QDir(folder.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder.filePath("app")));
        ASSERT_TRUE(QDir().mkpath(settings));
        if (c.file)
            writeBytes(settings + "/Database.ini", *c.file);
        if (!c.second.isEmpty()) {
            ASSERT_TRUE(QFile::link(c.second, settings + "/current.ini"));
        }
        const QString link = folder.filePath("app/Database.ini");
        // The link has to be made while app can still be written; the permissions are taken away
        // right after.
        ASSERT_TRUE(QFile::link(c.linkTarget, link));
        // The executable's folder is read-only, as it is for the kiosk's user.
        ASSERT_TRUE(QFile::setPermissions(folder.filePath("app"),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        IniFile ini(link);
        ini.writeString("A", "X", "2");

        // Wherever the chain of links starts, the new content ends up in the last file. With no
        // file before, the same bytes come from a new section written with CRLF.
        EXPECT_EQ(readBytes(settings + "/Database.ini"), "[A]\r\nX=2\r\n");
        EXPECT_EQ(ini.readString("A", "X", ""), "2");
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        // symLinkTarget() follows one step only and gives an absolute path, so a link to a link
        // still answers with current.ini.
        EXPECT_EQ(QFile::symLinkTarget(link), settings + "/" + c.linkedName);
        // No temporary file may be left beside the link or beside its target. System is included
        // because Qt counts a link with a missing target as a system file and would otherwise
        // leave it out.
        EXPECT_EQ(
            QDir(folder.filePath("app"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
            QStringList{"Database.ini"});
        const QStringList expected = c.second.isEmpty()
                                         ? QStringList{"Database.ini"}
                                         : QStringList{"current.ini", "Database.ini"};
        EXPECT_EQ(QDir(settings).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot |
                                           QDir::System),
                  expected);
        // The next case has to delete the link from this folder, which needs write permission.
        QFile::setPermissions(folder.filePath("app"), QFileDevice::ReadOwner |
                                                          QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner);
    }
}

TEST_F(IniFileTest, LinkThatLeadsToNoWritableFileFailsWithTheLinksPath)
{
    const QString readOnly = path("ReadOnly");
    ASSERT_TRUE(QDir(folder.path()).mkdir("ReadOnly"));
    writeBytes(readOnly + "/Database.ini", "[A]\r\nX=1\r\n");
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    ASSERT_TRUE(QDir(folder.path()).mkdir("Folder"));
    // A symbolic link may name something that does not exist yet, so the first half of the loop
    // can be made before the second. Following either one never reaches a file.
    ASSERT_TRUE(QFile::link(path("Loop2.ini"), path("Loop1.ini")));
    ASSERT_TRUE(QFile::link(path("Loop1.ini"), path("Loop2.ini")));
    ASSERT_TRUE(QFile::link(readOnly + "/Database.ini", path("IntoReadOnly.ini")));
    ASSERT_TRUE(QFile::link(path("Folder"), path("ToFolder.ini")));
    // Unlike a link to a file not made yet, this one leads into a folder that does not exist, and
    // the write must fail rather than create it.
    ASSERT_TRUE(QFile::link(path("Missing/Database.ini"), path("IntoMissing.ini")));

    for (const char* name : {"Loop1.ini", "IntoReadOnly.ini", "ToFolder.ini", "IntoMissing.ini"}) {
        SCOPED_TRACE(name);
        try {
            IniFile(path(name)).writeString("A", "X", "2");
            ADD_FAILURE() << "the write did not fail";
        } catch (const KioskError& error) {
            EXPECT_EQ(error.message(), unableToWrite(path(name)));
        }
        // The folder that holds the links is writable, so a write that gave up on following a link
        // could have put a plain file in its place.
        EXPECT_TRUE(QFileInfo(path(name)).isSymLink());
    }
    EXPECT_EQ(readBytes(readOnly + "/Database.ini"), "[A]\r\nX=1\r\n");
    QFile::setPermissions(readOnly,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Whatever a file holds, reading it does not crash and a write keeps everything that was in it.
TEST_F(IniFileTest, DamagedFileKeepsItsContentThroughAWrite)
{
    const QByteArray garbage = randomBytes(64 * 1024, 1254);
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QByteArray kept; // the part of the file that a write must keep as it is
    };
    // One byte too many for UTF-16. It cannot form a code unit, so it is the one byte in these
    // cases that a write may drop, and the expected part leaves it off.
    const QByteArray halfUnit = utf16Le("[A]\r\nX=1\r\n") + "\x41";
    // The NUL case gives its size, 13, because a QByteArray made from the literal alone would end
    // at the first NUL. The second UTF-8 mark in a row is content and must stay, and so must the
    // invalid FF after a valid mark.
    const Case cases[] = {
        {"random bytes", garbage, garbage},
        {"random UTF-16 code units", "\xFF\xFE" + garbage, "\xFF\xFE" + garbage},
        {"lone UTF-16 mark", "\xFF\xFE", "\xFF\xFE"},
        {"half a UTF-16 code unit", halfUnit, halfUnit.chopped(1)},
        {"lone UTF-8 mark", "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
        {"UTF-8 mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF[A]\r\n", "\xEF\xBB\xBF\xEF\xBB\xBF[A]\r\n"},
        {"UTF-8 mark before invalid bytes", "\xEF\xBB\xBF[A]\r\nX=\xFF\r\n",
         "\xEF\xBB\xBF[A]\r\nX=\xFF\r\n"},
        {"UTF-8 cut inside a character", "[A]\r\nX=\xC5", "[A]\r\nX=\xC5"},
        {"NUL bytes", QByteArray("[A]\r\nX=\0\0\r\n\0\0", 13),
         QByteArray("[A]\r\nX=\0\0\r\n\0\0", 13)},
        {"bare CR line breaks", "[A]\rX=1\r", "[A]\rX=1\r"},
        {"one byte", "\xFF", "\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(), c.bytes);
        IniFile ini(path());
        // The result is left unchecked, since random bytes may hold anything; the read only has to
        // return.
        ini.readString("A", "X", "default");
        ini.writeString("New Section", "Key", "value");
        // The section does not exist yet, so it is added at the end and the damaged part must
        // still be the beginning of the file. A changed encoding or a replaced invalid byte would
        // break this match.
        EXPECT_TRUE(readBytes(path()).startsWith(c.kept));
        EXPECT_EQ(ini.readString("New Section", "Key", ""), "value");
    }
}

TEST_F(IniFileTest, KeyAmidGarbageIsReplacedInPlace)
{
    const QByteArray head = randomBytes(32 * 1024, 1);
    const QByteArray tail = randomBytes(32 * 1024, 2);
    // The line break before the header ends whatever line the random head left open; otherwise [A]
    // would not stand at the start of a line.
    writeBytes(path(), head + "\n[A]\nX=old\n" + tail);
    IniFile ini(path());
    EXPECT_EQ(ini.readString("A", "X", ""), "old");
    ini.writeString("A", "X", "new");
    EXPECT_EQ(readBytes(path()), head + "\n[A]\nX=new\n" + tail);
}

TEST_F(IniFileTest, HugeFileIsReadAndRewritten)
{
    QByteArray head = "[First]\r\n";
    // A million keys make about 34 million bytes, and Key999999 is the last of them, so finding it
    // means going through the whole section.
    for (int i = 0; i < 1000000; ++i)
        head += "Key" + QByteArray::number(i) + "=a value of some length\r\n";
    writeBytes(path(), head + "[Last]\r\nX=old\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readString("First", "Key999999", ""), "a value of some length");
    EXPECT_EQ(ini.readString("Last", "X", ""), "old");
    ini.writeString("Last", "X", "new");
    // Comparing the whole file shows that neither the read nor the rewrite stops at some size
    // limit.
    EXPECT_EQ(readBytes(path()), head + "[Last]\r\nX=new\r\n");
}

} // namespace
