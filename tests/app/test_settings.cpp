// The settings readers: read with write-back of the default, for Config.ini and Database.ini.
#include "tests/support/KioskFixture.h"

#include "screen/KioskLabel.h"

#include <QFile>

namespace {

// The window is created once for a test, and the tests then replace the file beneath it. They rely
// on the readers looking into the file at each call and not keeping values from creation.
class SettingsTest : public KioskFixture
{
protected:
    void SetUp() override
    {
        writeConfig(QStringLiteral("[Turnike]\r\nID=7\r\n"));
        create();
    }

    bool keyWritten(const QString& path, const QString& line) const
    {
        return readFile(path).contains(line);
    }
};

struct TextCase
{
    const char* name;
    const char* fileLine; // nullptr: no such key
    const char* expected;
    bool written;
};

// The file is made read-only before the read, so an attempt to write shows itself as an exception:
// failed stands for "tried to write". A value equal to the default is written although it is
// already there, while "com9" against "COM9" counts as a different value and is left alone.
TEST_F(SettingsTest, TextReaderWritesBackOnlyWhatEqualsTheDefault)
{
    const TextCase cases[] = {
        {"missing key", nullptr, "COM9", true},
        {"exactly the default", "Key=COM9", "COM9", true},
        {"another value", "Key=ttyUSB0", "ttyUSB0", false},
        {"letter case differs from the default", "Key=com9", "com9", false},
        {"empty value", "Key=", "", false},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig(
            QStringLiteral("[Sec]\r\n") +
            (c.fileLine ? QString::fromLatin1(c.fileLine) + QStringLiteral("\r\n") : QString()));
        const QByteArray before = readFile(configIni()).toUtf8();
        QFile(configIni()).setPermissions(QFile::ReadOwner); // a write would now fail
        bool failed = false;
        QString value;
        try {
            value = window->ReadParam(QStringLiteral("Sec"), QStringLiteral("Key"),
                                      QStringLiteral("COM9"));
        } catch (const std::exception&) {
            failed = true;
        }
        // Made writable again before the next case, whose writeConfig has to replace the same
        // file.
        QFile(configIni()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_EQ(failed, c.written);
        // After an exception value was never assigned, so it is compared just for the cases that
        // return.
        if (!c.written) {
            EXPECT_EQ(value, QString::fromLatin1(c.expected));
        }
        // Holds for the failed writes too: they must leave the old content whole, byte for byte.
        EXPECT_EQ(readFile(configIni()).toUtf8(), before);
    }
}

struct BooleanCase
{
    const char* fileValue; // nullptr: no such key
    bool expected;
    const char* afterwards; // the key's line afterwards
};

// The type of the default selects the reader, here the one for booleans. "-1", "0x1" and "$10" are
// taken as non-zero integers and their lines keep their spelling. "true", an empty value and
// "12abc" are not integers: the default false is returned and the line becomes Flag=0.
TEST_F(SettingsTest, BooleanReaderTakesAnyNonZeroIntegerAsTrue)
{
    const BooleanCase cases[] = {
        {nullptr, false, "Flag=0"}, {"0", false, "Flag=0"},    {"1", true, "Flag=1"},
        {"-1", true, "Flag=-1"},    {"0x1", true, "Flag=0x1"}, {"$10", true, "Flag=$10"},
        {"true", false, "Flag=0"},  {"", false, "Flag=0"},     {"12abc", false, "Flag=0"},
    };
    for (const BooleanCase& c : cases) {
        SCOPED_TRACE(c.fileValue ? c.fileValue : "(missing)");
        writeConfig(QStringLiteral("[Sec]\r\n") +
                    (c.fileValue ? QStringLiteral("Flag=") + QString::fromLatin1(c.fileValue) +
                                       QStringLiteral("\r\n")
                                 : QString()));
        EXPECT_EQ(window->ReadParam(QStringLiteral("Sec"), QStringLiteral("Flag"), false),
                  c.expected);
        EXPECT_TRUE(readFile(configIni()).contains(QString::fromLatin1(c.afterwards)));
    }
}

// Section and key both differ in letter case from the request; an answer of COM1 would mean that
// the line was missed and the default used.
TEST_F(SettingsTest, KeysAreFoundWhateverTheirLetterCase)
{
    writeConfig(QStringLiteral("[barkodokuyucu]\r\nport=ttyACM0\r\n"));
    EXPECT_EQ(window->ReadParam(QStringLiteral("BarkodOkuyucu"), QStringLiteral("Port"),
                                QStringLiteral("COM1")),
              QStringLiteral("ttyACM0"));
}

// Unlike ReadParam, which throws when its write fails, ReadParam2 reports the failure on the error
// line and still returns the default.
TEST_F(SettingsTest, DatabaseIniWriteFailureGoesToTheErrorLineAndTheDefaultIsUsed)
{
    writeDatabaseIni(QStringLiteral("[Turnike]\r\n"));
    QFile(databaseIni()).setPermissions(QFile::ReadOwner);
    // Hidden first, so that the last check proves the failed write itself brought the line up.
    window->lblErrInfo->hide();

    const QString value = window->ReadParam2(
        QStringLiteral("Turnike"), QStringLiteral("Resim Dizini"), QStringLiteral("/srv/foto/"));

    EXPECT_EQ(value, QStringLiteral("/srv/foto/"));
    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("Unable to write to ") + databaseIni());
    EXPECT_FALSE(window->lblErrInfo->isHidden());
}

class FirstStartTest : public KioskFixture
{
};

// No file exists beforehand, so both files hold just the defaults written back as each key was
// read. Config.ini ends at the empty ID because start-up stops there; AdminMode, which a
// successful start adds, is therefore absent.
TEST_F(FirstStartTest, AnEmptyInstallationGetsEveryKeyInReadingOrderAndRefusesToStart)
{
    start();

    EXPECT_EQ(readFile(configIni()),
              QStringLiteral("[KartOkuyucu]\r\nPort=COM3\r\nKeyboardEmulation=0\r\n"
                             "\r\n[BarkodOkuyucu]\r\nPort=COM1\r\n"
                             "\r\n[Turnike]\r\nIP=192.168.1.100\r\nPort=502\r\n"
                             "TimeOut=5000\r\nID=\r\n"));
    // The default photo folder differs by platform: a network share on Windows, a local path
    // elsewhere.
    const QString photos =
#ifdef _WIN32
        QStringLiteral("\\\\fotosrv\\Fotograflar\\");
#else
        QStringLiteral("/srv/fotograflar/");
#endif
    EXPECT_EQ(
        readFile(databaseIni()),
        QStringLiteral("[Turnike]\r\nKartli Gecis Resim Blekleme Suresi(sn)=2\r\nResim Dizini=") +
            photos +
            QStringLiteral("\r\nSKTarihi Konumu Resim Uzerinde(1), Aciklamada(2)=1\r\n"
                           "\r\n[Sql Server Params]\r\nParam1=\r\n"));
    EXPECT_EQ(test.messages->texts,
              QStringList{QStringLiteral("Lütfen Turkine Id tanımını yapın.")});
}

} // namespace
