// The commissioning check's reading of the settings and its verdict on each value and file.
#include "ops/DeviceChecks.h"
#include "ops/LaneSettings.h"
#include "ops/SettingChecks.h"
#include "site/StoredConnectionString.h"
#include "tests/support/KioskFixture.h"

#include <QDir>
#include <QFile>
#include <functional>

namespace {

// Runs the checks on literal values and on files laid out by the fixture, and compares the lines
// they report, so the wording is tested along with the verdict. Plain tests hand single strings to
// the SettingChecks functions or to DeviceChecks::connectionString. The LaneSettingsTest cases
// write INI files and read them twice, through readLaneSettings and through a kiosk window, and
// expect both to see the same settings. The FileChecksTest cases alter files, folders and
// permissions before calling DeviceChecks; those that lock a folder must unlock it before they
// end.
struct VerdictCase
{
    const char* value;
    const char* line;
};

// Takes the check as a std::function, so one loop serves any function that turns a string into a
// CheckLine. The comparison uses text(), which begins with OK or FAIL, so a wrong verdict fails
// the case as surely as wrong wording. EXPECT_EQ lets the remaining cases run after a mismatch,
// and the trace names the value that caused it.
void expectLines(const std::function<CheckLine(const QString&)>& check,
                 std::initializer_list<VerdictCase> cases)
{
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(check(QString::fromUtf8(c.value)).text(), QString::fromUtf8(c.line));
    }
}

TEST(SettingChecks, TurnstileNumber)
{
    // Both ends of the signed 16-bit range pass, and 32768, one past the upper end, is refused. An
    // empty value has a message of its own because its consequence differs: the kiosk does not
    // start at all, whereas an unusable number shows up only when a pass is requested.
    expectLines(SettingChecks::turnstileId,
                {{"7", "OK   Config.ini [Turnike] ID: 7"},
                 {"-32768", "OK   Config.ini [Turnike] ID: -32768"},
                 {"32767", "OK   Config.ini [Turnike] ID: 32767"},
                 {"", "FAIL Config.ini [Turnike] ID: missing; the kiosk does not start without "
                      "the number"},
                 {"32768", "FAIL Config.ini [Turnike] ID: \"32768\" is not a whole number from "
                           "-32768 to 32767; every read-pass request would fail"},
                 {"A7", "FAIL Config.ini [Turnike] ID: \"A7\" is not a whole number from -32768 "
                        "to 32767; every read-pass request would fail"}});
}

TEST(SettingChecks, IoModuleAddressIsFourNumbersWithDots)
{
    expectLines(SettingChecks::ioAddress,
                {{"192.168.1.100", "OK   Config.ini [Turnike] IP: 192.168.1.100"},
                 {"0.0.0.0", "OK   Config.ini [Turnike] IP: 0.0.0.0"},
                 {"255.255.255.255", "OK   Config.ini [Turnike] IP: 255.255.255.255"}});
    const char* refused[] = {"",          "192.168.1.300", "127.1",           "010.0.0.1",
                             "10.0.0.1 ", " 10.0.0.1",     "10.0.0.1.5",      "io-module.local",
                             "::1",       "10.0.0",        "1.2.3.4\n5.6.7.8"};
    for (const char* value : refused) {
        SCOPED_TRACE(value);
        const CheckLine line = SettingChecks::ioAddress(QString::fromUtf8(value));
        EXPECT_FALSE(line.ok);
        // The detail is the report line without its verdict and key, which is why ok is tested
        // separately. The refused value is quoted as it was given, so a stray space stays visible
        // in the report.
        EXPECT_EQ(line.detail, QStringLiteral("\"%1\" is not an IPv4 address (four numbers from "
                                              "0 to 255 with dots, such as 192.168.1.100)")
                                   .arg(QString::fromUtf8(value)));
    }
}

TEST(SettingChecks, IoModulePortAndTimeOut)
{
    // A leading $ marks a hexadecimal number: $1F6 is 256 + 240 + 6 = 502, a port in range, and
    // the line repeats it as written. Zero and 65536 are the nearest values outside the range, and
    // 502a shows that trailing text is not ignored.
    expectLines(
        SettingChecks::ioPort,
        {{"502", "OK   Config.ini [Turnike] Port: 502"},
         {"1", "OK   Config.ini [Turnike] Port: 1"},
         {"65535", "OK   Config.ini [Turnike] Port: 65535"},
         {"$1F6", "OK   Config.ini [Turnike] Port: $1F6"},
         {"0", "FAIL Config.ini [Turnike] Port: \"0\" is not a port from 1 to 65535"},
         {"65536", "FAIL Config.ini [Turnike] Port: \"65536\" is not a port from 1 to 65535"},
         {"", "FAIL Config.ini [Turnike] Port: \"\" is not a port from 1 to 65535"},
         {"502a", "FAIL Config.ini [Turnike] Port: \"502a\" is not a port from 1 to 65535"}});
    // One millisecond is the smallest value accepted. The unit belongs to the report alone: a
    // setting that carries its own unit, such as "5 s", is refused.
    expectLines(SettingChecks::ioTimeout,
                {{"5000", "OK   Config.ini [Turnike] TimeOut: 5000 ms"},
                 {"1", "OK   Config.ini [Turnike] TimeOut: 1 ms"},
                 {"0", "FAIL Config.ini [Turnike] TimeOut: \"0\" is not a number of milliseconds "
                       "above 0"},
                 {"-5", "FAIL Config.ini [Turnike] TimeOut: \"-5\" is not a number of "
                        "milliseconds above 0"},
                 {"5 s", "FAIL Config.ini [Turnike] TimeOut: \"5 s\" is not a number of "
                         "milliseconds above 0"}});
}

TEST(SettingChecks, FlagsReadAsTheKioskReadsThem)
{
    // Any whole number other than 0 switches the flag on, so -1 counts like 1. An empty value
    // passes as 0 and is marked as not set. The value "yes" fails although the kiosk would carry
    // on with 0, because whoever wrote it would get the opposite reader type without notice.
    expectLines(SettingChecks::keyboardEmulation,
                {{"", "OK   Config.ini [KartOkuyucu] KeyboardEmulation: 0, not set (a PC/SC card "
                      "reader)"},
                 {"0", "OK   Config.ini [KartOkuyucu] KeyboardEmulation: 0 (a PC/SC card "
                       "reader)"},
                 {"1", "OK   Config.ini [KartOkuyucu] KeyboardEmulation: 1 (a card reader that "
                       "types into the window)"},
                 {"-1", "OK   Config.ini [KartOkuyucu] KeyboardEmulation: -1 (a card reader "
                        "that types into the window)"},
                 {"yes", "FAIL Config.ini [KartOkuyucu] KeyboardEmulation: \"yes\" is not a "
                         "whole number; the kiosk reads it as 0 (a PC/SC card reader)"}});
    // The word "true" is the trap here: the flag is numeric, so the kiosk takes it as 0 and leaves
    // service mode off. The failure line has to state that effect.
    expectLines(SettingChecks::adminMode,
                {{"", "OK   Config.ini [Genel] AdminMode: 0, not set (service mode off)"},
                 {"1", "OK   Config.ini [Genel] AdminMode: 1 (service mode on: output buttons "
                       "and trace list on screen)"},
                 {"true", "FAIL Config.ini [Genel] AdminMode: \"true\" is not a whole number; "
                          "the kiosk reads it as 0 (service mode off)"}});
}

TEST(SettingChecks, HoldTimeAndDatePosition)
{
    const char* hold = "Database.ini [Turnike] Kartli Gecis Resim Blekleme Suresi(sn): ";
    // The verdict is passed with its padding: "OK" with three spaces is as wide as "FAIL" with
    // one, which keeps the keys aligned in the report.
    const auto holdLine = [hold](const char* verdict, const char* rest) {
        return QString::fromUtf8(verdict) + QString::fromUtf8(hold) + QString::fromUtf8(rest);
    };
    // The expected lines are put together at run time, so this table holds QString where
    // VerdictCase has only a pointer to a literal. A negative hold passes but is reported as 0 s,
    // and $10 is hexadecimal, hence 16 s. A decimal comma makes the value unusable. The long hold
    // comes to 2,147,484,000 ms, more than a signed 32-bit integer can hold, and still passes this
    // check.
    const struct
    {
        const char* value;
        QString line;
    } holds[] = {
        {"2", holdLine("OK   ", "2 s")},
        {"0", holdLine("OK   ", "0 s")},
        {"-3", holdLine("OK   ", "-3 (counts as 0 s)")},
        {"$10", holdLine("OK   ", "$10 (counts as 16 s)")},
        // How long a hold may be is the event loop's check, as the kiosk would hold it.
        {"2147484", holdLine("OK   ", "2147484 s")},
        {"2,5", holdLine("FAIL ", "\"2,5\" is not a whole number of seconds; every granted pass "
                                  "would end with an error")},
    };
    for (const auto& c : holds) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SettingChecks::holdSeconds(QString::fromUtf8(c.value)).text(), c.line);
    }
    // Only the plain digits 1 and 2 have a meaning, and a leading space is enough to make the
    // value unusable. The letter l is included because it is easily mistaken for the digit 1. The
    // key itself contains "(1)" and "(2)", so the value is what follows the last colon.
    expectLines(
        SettingChecks::datePosition,
        {{"1", "OK   Database.ini [Turnike] SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2): 1 "
               "(the validity date over the photo)"},
         {"2", "OK   Database.ini [Turnike] SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2): 2 "
               "(the validity date in the welcome text)"},
         {"l", "FAIL Database.ini [Turnike] SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2): "
               "\"l\" is neither 1 nor 2; the validity date would be shown nowhere"},
         {" 1", "FAIL Database.ini [Turnike] SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2): "
                "\" 1\" is neither 1 nor 2; the validity date would be shown nowhere"}});
}

// One setting as the check and the kiosk read it.
struct ReadByBoth
{
    const char* name;
    QString check;
    QString kiosk;
    const char* expected;
};

// Each reader is compared with a fixed text rather than with the other, so a mistake that both
// share still fails. The two assertions also show which of the two went wrong.
void expectBothRead(std::initializer_list<ReadByBoth> values)
{
    for (const ReadByBoth& v : values) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(v.check, QString::fromUtf8(v.expected));
        EXPECT_EQ(v.kiosk, QString::fromUtf8(v.expected));
    }
}

// The check must see what the kiosk sees: the same keys, defaults and file rules.
class LaneSettingsTest : public KioskFixture
{
protected:
    // Builds only the paths and the mode; neither file has to exist, and the tests on defaults and
    // on missing files rely on that.
    LaneSettingsFiles files(bool testMode = false) const
    {
        return LaneSettingsFiles{configIni(), databaseIni(), testMode};
    }
};

TEST_F(LaneSettingsTest, ReadsWhatTheKioskReads)
{
    // The first section and its port key are in lower case, while the other names use capitals.
    // Both readers must still find ACR122, so names have to match without regard to case.
    writeConfig(QStringLiteral("[kartokuyucu]\r\nport=ACR122\r\nKeyboardEmulation=1\r\n"
                               "[BarkodOkuyucu]\r\nPort=ttyUSB0\r\n"
                               "[Turnike]\r\nIP=10.1.2.3\r\nPort=1502\r\nTimeOut=800\r\nID=12\r\n"
                               "[Genel]\r\nAdminMode=1\r\n"));
    writeDatabaseIni(QStringLiteral("[Turnike]\r\nKartli Gecis Resim Blekleme Suresi(sn)=4\r\n"
                                    "Resim Dizini=/mnt/photos/\r\n"
                                    "SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2)=2\r\n"));
    // The check reads before the kiosk window is created. The kiosk writes its settings back, so
    // reading afterwards could compare against a file that the kiosk had already rewritten.
    const LaneSettings lane = readLaneSettings(files());
    const TfMain& kiosk = create();

    expectBothRead({
        {"card reader port", lane.cardReaderPort, kiosk.settings().FKartOkuyuPort, "ACR122"},
        {"scanner port", lane.scannerPort, kiosk.settings().FBarkodOkuyucuPort, "ttyUSB0"},
        {"I/O address", lane.ioAddress, kiosk.settings().FTurnikeIp, "10.1.2.3"},
        {"I/O port", lane.ioPort, kiosk.settings().FTurnikePort, "1502"},
        {"I/O time-out", lane.ioTimeout, kiosk.settings().FTurnikeTimeOut, "800"},
        {"turnstile", lane.turnstileId, kiosk.settings().FTurnikeId, "12"},
        {"hold", lane.holdSeconds, kiosk.settings().FKartBeklemeSn, "4"},
        {"photos", lane.photoFolder, kiosk.settings().PhotoDir, "/mnt/photos/"},
        {"date", lane.datePosition, kiosk.settings().FSKTarihiKonum, "2"},
    });
    // The flags stay out of the table because the two sides hold different types: the check keeps
    // the text from the file for its verdict, while the kiosk keeps the resulting bool.
    EXPECT_EQ(lane.keyboardEmulation, QStringLiteral("1"));
    EXPECT_TRUE(kiosk.settings().FKartOkuyucuKeyboardEmulation);
    EXPECT_EQ(lane.adminMode, QStringLiteral("1"));
}

// The check's verdict on the flag says what the kiosk then does.
TEST_F(LaneSettingsTest, ServiceModeIsReadAsTheKioskReadsIt)
{
    // The value $0 is hexadecimal zero and must count as off, which a plain comparison with the
    // text "0" would miss. The value "ja" is no number, so the kiosk falls back to 0, and the
    // check's failure line must say off as well.
    const struct
    {
        const char* value;
        bool serviceMode;
    } cases[] = {{"1", true}, {"-1", true}, {"$0", false}, {"0", false}, {"ja", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The turnstile number is written along with the flag because the kiosk refuses to start
        // without one, and this test needs a real start.
        writeConfig(QStringLiteral("[Turnike]\r\nID=12\r\n[Genel]\r\nAdminMode=") +
                    QString::fromLatin1(c.value) + QStringLiteral("\r\n"));
        const CheckLine line = SettingChecks::adminMode(readLaneSettings(files()).adminMode);
        EXPECT_EQ(start().settings().AdminMode, c.serviceMode);
        EXPECT_EQ(line.detail.contains(QStringLiteral("service mode on")), c.serviceMode);
        // Drops this case's window before the next turn rewrites Config.ini, so each start reads
        // its own flag.
        window.reset();
    }
}

TEST_F(LaneSettingsTest, MissingKeysReadAsTheKiosksDefaults)
{
    writeConfig(QStringLiteral("[Turnike]\r\nID=3\r\n"));
    // The order matters more here than with complete files: once the kiosk had written its
    // defaults back, the check would find them in the file and its own defaults would go untested.
    // Database.ini is not written at all, so the hold, photo and date defaults must also hold for
    // a missing file.
    const LaneSettings lane = readLaneSettings(files());
    const TfMain& kiosk = create();

    expectBothRead({
        {"card reader port", lane.cardReaderPort, kiosk.settings().FKartOkuyuPort, "COM3"},
        {"scanner port", lane.scannerPort, kiosk.settings().FBarkodOkuyucuPort, "COM1"},
        {"I/O address", lane.ioAddress, kiosk.settings().FTurnikeIp, "192.168.1.100"},
        {"I/O port", lane.ioPort, kiosk.settings().FTurnikePort, "502"},
        {"I/O time-out", lane.ioTimeout, kiosk.settings().FTurnikeTimeOut, "5000"},
        {"hold", lane.holdSeconds, kiosk.settings().FKartBeklemeSn, "2"},
        {"photos", lane.photoFolder, kiosk.settings().PhotoDir, "/srv/fotograflar/"},
        {"date", lane.datePosition, kiosk.settings().FSKTarihiKonum, "1"},
    });
    // An unset flag stays empty instead of becoming 0, which is what lets the verdict say "not
    // set". The kiosk simply treats it as off.
    EXPECT_EQ(lane.keyboardEmulation, QString());
    EXPECT_FALSE(kiosk.settings().FKartOkuyucuKeyboardEmulation);
    EXPECT_EQ(lane.storedConnectionString, QString());
}

TEST_F(LaneSettingsTest, TestModeReadsTheTestDatabasesString)
{
    // Both strings stand in one file, so the mode alone decides which is read. The name of the key
    // comes back with the value, because the report on the connection string has to name the key
    // it was read from.
    writeDatabaseIni(QStringLiteral("[Sql Server Params]\r\nParam1=live\r\nTestParam1=test\r\n"));
    const LaneSettings live = readLaneSettings(files(false));
    const LaneSettings test = readLaneSettings(files(true));
    EXPECT_EQ(live.connectionStringKey, QStringLiteral("Param1"));
    EXPECT_EQ(live.storedConnectionString, QStringLiteral("live"));
    EXPECT_EQ(test.connectionStringKey, QStringLiteral("TestParam1"));
    EXPECT_EQ(test.storedConnectionString, QStringLiteral("test"));
}

TEST_F(LaneSettingsTest, ReadingWritesNothingBack)
{
    const QString config = QStringLiteral("[Turnike]\r\nID=3\r\n");
    writeConfig(config);
    // The result is dropped on purpose, as only the effect on the disk counts. Unlike the kiosk,
    // the check must leave Config.ini unchanged character for character and must not create a
    // Database.ini that was absent.
    readLaneSettings(files());
    EXPECT_EQ(readFile(configIni()), config);
    EXPECT_FALSE(QFile::exists(databaseIni()));

    // With the whole settings folder gone, reading must still return and must not bring the folder
    // back.
    QDir(configDir()).removeRecursively();
    readLaneSettings(files());
    EXPECT_FALSE(QFile::exists(configDir()));
}

// The stored form of a test string, as kelvora-connection-string stores it.
QString stored(const char* plain)
{
    return scrambleConnectionString(QString::fromUtf8(plain));
}

TEST(ConnectionStringCheck, DecodesWithoutShowingTheString)
{
    const char* subject = "Database.ini [Sql Server Params] Param1: ";
    // The time-out in the report is 15 s unless the string sets its own, as Connect Timeout=4
    // does. The refusals are kept apart because the remedies differ: nothing stored, stored
    // without encoding, damaged after encoding, or decoded correctly but unusable for the driver.
    // For each refusal plain must stay empty, so no database check is attempted with a doubtful
    // string.
    const struct
    {
        const char* name;
        QString stored;
        bool ok;
        const char* detail;
        const char* plain; // what the database check is then given
    } cases[] = {
        {"OLE DB",
         stored("Provider=SQLOLEDB.1;Password=s3cret!;User ID=kiosk;Initial "
                "Catalog=DRUVEX;Data Source=dbsrv,1433"),
         true, "decodes to an OLE DB connection string (login time-out 15 s)",
         "Provider=SQLOLEDB.1;Password=s3cret!;User ID=kiosk;Initial Catalog=DRUVEX;Data "
         "Source=dbsrv,1433"},
        {"OLE DB with its own time-out",
         stored("Password=s3cret!;User ID=kiosk;Data Source=dbsrv;Connect Timeout=4"), true,
         "decodes to an OLE DB connection string (login time-out 4 s)",
         "Password=s3cret!;User ID=kiosk;Data Source=dbsrv;Connect Timeout=4"},
        {"ODBC", stored("Driver=FreeTDS;Server=dbsrv;UID=kiosk;PWD=s3cret!"), true,
         "decodes to an ODBC connection string (login time-out 15 s)",
         "Driver=FreeTDS;Server=dbsrv;UID=kiosk;PWD=s3cret!"},
        {"empty", QString(), false,
         "empty; store the connection string with kelvora-connection-string", ""},
        {"stored in plain text", QStringLiteral("Password=s3cret!;Data Source=dbsrv"), false,
         "does not decode to a connection string; store it with kelvora-connection-string", ""},
        // The "€" of "s3cret€" became a lone surrogate, which a UTF-8 file held as "?".
        {"a character lost in a UTF-8 file",
         stored("Password=s3cret€;Data Source=dbsrv").replace(QChar(0xDF53), u'?'), false,
         "cannot be decoded: characters of it were lost, written into a file that could not "
         "hold them; store it again with kelvora-connection-string",
         ""},
        {"a password FreeTDS cannot be given", stored("Password=\"s3cret};\";Data Source=dbsrv"),
         false,
         "The connection string holds a value with \"};\", which the FreeTDS ODBC driver "
         "cannot take",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString plain;
        const CheckLine line =
            DeviceChecks::connectionString(QStringLiteral("Param1"), c.stored, &plain);
        EXPECT_EQ(line.ok, c.ok);
        EXPECT_EQ(line.text(), QString::fromUtf8(c.ok ? "OK   " : "FAIL ") +
                                   QString::fromUtf8(subject) + QString::fromUtf8(c.detail));
        // Each case except the empty one has s3cret in its password, so this covers refusals as
        // well as successes, including the password stored in plain text.
        EXPECT_FALSE(line.text().contains(QStringLiteral("s3cret")));
        EXPECT_EQ(plain, QString::fromUtf8(c.plain));
    }
}

class FileChecksTest : public KioskFixture
{
};

// The permissions of an octal mode such as 0640.
QFileDevice::Permissions permissionsOf(int mode)
{
    // Ordered from the highest mode bit to the lowest, so that index i matches 0400 >> i. For 0640
    // the loop picks i = 0 (0400, owner reads), i = 1 (0200, owner writes) and i = 3 (0040, group
    // reads). The table is needed because Qt's permission flags have other numeric values than the
    // Unix mode bits, so a cast would give the wrong rights.
    const QFileDevice::Permission bits[] = {
        QFileDevice::ReadOwner, QFileDevice::WriteOwner, QFileDevice::ExeOwner,
        QFileDevice::ReadGroup, QFileDevice::WriteGroup, QFileDevice::ExeGroup,
        QFileDevice::ReadOther, QFileDevice::WriteOther, QFileDevice::ExeOther};
    QFileDevice::Permissions permissions;
    for (int i = 0; i < 9; ++i) {
        if (mode & (0400 >> i))
            permissions |= bits[i];
    }
    return permissions;
}

TEST_F(FileChecksTest, DatabaseIniMustNotBeReadableByEveryone)
{
    // Read permission for others decides the verdict before anything else. In the 0404 case the
    // owner cannot write the file either, yet the line reports the exposure of the password, not
    // the failed write-back.
    const struct
    {
        QFileDevice::Permissions permissions;
        const char* expected; // %1: the file's path
    } cases[] = {
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup,
         "OK   Database.ini: %1, mode 0640, can be read and written back"},
        {QFile::ReadOwner | QFile::WriteOwner,
         "OK   Database.ini: %1, mode 0600, can be read and written back"},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther,
         "FAIL Database.ini: %1 can be read by every user (mode 0644), and it holds the database "
         "password; chmod o-r it"},
        {QFile::ReadOwner | QFile::ReadOther,
         "FAIL Database.ini: %1 can be read by every user (mode 0404), and it holds the database "
         "password; chmod o-r it"},
    };
    writeDatabaseIni(QStringLiteral("[Turnike]\r\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Asserted rather than expected: if the mode did not change, the check would be judged
        // against the previous case's permissions.
        ASSERT_TRUE(QFile::setPermissions(databaseIni(), c.permissions));
        EXPECT_EQ(DeviceChecks::databaseIni(databaseIni()).text(),
                  QString::fromUtf8(c.expected).arg(databaseIni()));
    }
    QFile::remove(databaseIni());
    EXPECT_EQ(DeviceChecks::databaseIni(databaseIni()).text(),
              QStringLiteral("FAIL Database.ini: %1 does not exist").arg(databaseIni()));
}

// The kiosk writes both files back at every start: a new file beside the old one renamed over
// it. The permission bits count for root too, as the kiosk's writer counts them.
TEST_F(FileChecksTest, BothSettingsFilesMustBeWritableWithTheirFolders)
{
    // Begins with a space because it follows directly on a path, either that of the file or that
    // of the folder. A locked folder counts as a failure even when the file itself is writable,
    // since renaming a new file over the old one changes the folder.
    const QString unwritable = QStringLiteral(" cannot be written by this user, and the kiosk "
                                              "writes its settings back at every start (a new "
                                              "file renamed over the old one)");
    const struct
    {
        const char* name;
        int fileMode;
        int folderMode;
        QString config;   // %1: the folder, %2: the file
        QString database; // %1: the folder, %2: the file
    } cases[] = {
        {"writable", 0640, 0755, QStringLiteral("OK   Config.ini: %2 can be read and written back"),
         QStringLiteral("OK   Database.ini: %2, mode 0640, can be read and written back")},
        {"read-only file", 0440, 0755, QStringLiteral("FAIL Config.ini: %2") + unwritable,
         QStringLiteral("FAIL Database.ini: %2") + unwritable},
        {"read-only folder", 0640, 0555,
         QStringLiteral("FAIL Config.ini: the folder %1") + unwritable,
         QStringLiteral("FAIL Database.ini: the folder %1") + unwritable},
    };
    writeConfig(QStringLiteral("[Turnike]\r\nID=7\r\n"));
    writeDatabaseIni(QStringLiteral("[Turnike]\r\n"));
    // appDir() ends with a separator, while the report names the folder without one.
    const QString appFolder = appDir().chopped(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& file : {configIni(), databaseIni()})
            QFile::setPermissions(file, permissionsOf(c.fileMode));
        for (const QString& folder : {configDir(), appFolder})
            QFile::setPermissions(folder, permissionsOf(c.folderMode));
        // Plain replacement is used because QString::arg fills the lowest-numbered marker it
        // finds. In a text that holds only %2, a first arg() call would put the folder where the
        // file belongs.
        const auto filled = [](QString text, const QString& folder, const QString& file) {
            return text.replace(QStringLiteral("%1"), folder).replace(QStringLiteral("%2"), file);
        };
        EXPECT_EQ(DeviceChecks::configIni(configIni()).text(),
                  filled(c.config, configDir(), configIni()));
        EXPECT_EQ(DeviceChecks::databaseIni(databaseIni()).text(),
                  filled(c.database, appFolder, databaseIni()));
        // Write permission goes back on after each case, because entries cannot be removed from a
        // folder that lacks it, and the fixture's folders have to be cleared away afterwards.
        for (const QString& folder : {configDir(), appFolder})
            QFile::setPermissions(folder, permissionsOf(0755));
    }
}

// Database.ini beside a read-only executable is a link into the settings folder, as installed:
// the link's target and its folder are what the kiosk writes.
TEST_F(FileChecksTest, ALinkedDatabaseIniIsWrittenWhereItsTargetLies)
{
    const QString target = configDir() + QStringLiteral("/Database.ini");
    QDir().mkpath(configDir());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Set explicitly so that the mode does not depend on the umask of the test run; the line
    // expected below says 0600.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    QDir().mkpath(appDir());
    ASSERT_TRUE(QFile::link(target, databaseIni()));
    // Execute permission has to stay: without it the entries of the folder could not be reached at
    // all, and the test would no longer be about writing.
    const QFileDevice::Permissions readOnlyFolder = QFile::ReadOwner | QFile::ExeOwner;
    QFile::setPermissions(appDir(), readOnlyFolder);
    // The folder that holds the link is locked, yet the verdict is OK, because the new file is
    // made beside the target. The report still names the path of the link, while the mode shown is
    // that of the target.
    EXPECT_EQ(DeviceChecks::databaseIni(databaseIni()).text(),
              QStringLiteral("OK   Database.ini: %1, mode 0600, can be read and written back")
                  .arg(databaseIni()));
    // Now the target's folder is locked too. This turns the verdict to FAIL, and the line names
    // that folder rather than the one holding the link.
    QFile::setPermissions(configDir(), readOnlyFolder);
    EXPECT_EQ(DeviceChecks::databaseIni(databaseIni()).text(),
              QStringLiteral("FAIL Database.ini: the folder %1 cannot be written by this user, "
                             "and the kiosk writes its settings back at every start (a new file "
                             "renamed over the old one)")
                  .arg(configDir()));
    // Both folders get their write permission back, or their contents could not be removed after
    // the test.
    for (const QString& folder : {configDir(), appDir()})
        QFile::setPermissions(folder, readOnlyFolder | QFile::WriteOwner);
}

TEST_F(FileChecksTest, PhotoFolderEndsWithASeparatorAndCanBeRead)
{
    const QString photos = m_dir.path() + QStringLiteral("/photos/");
    // The path ends with a separator although photo.jpg is a plain file, so it gets past the
    // separator rule and reaches the test for a folder.
    const QString notAFolder = m_dir.path() + QStringLiteral("/photo.jpg/");
    QDir().mkpath(photos);
    QFile(m_dir.path() + QStringLiteral("/photo.jpg")).open(QIODevice::WriteOnly);
    const QString subject = QStringLiteral("Database.ini [Turnike] Resim Dizini: ");
    // The second path is an existing, readable folder that lacks only its last separator. It must
    // fail all the same, because the separator rule concerns how file names are joined to the
    // path: "/photos" followed by "1.jpg" gives "/photos1.jpg", a file beside the folder.
    const struct
    {
        QString path;
        QString expected;
    } cases[] = {
        {photos, QStringLiteral("OK   ") + subject + photos + QStringLiteral(" can be read")},
        {photos.chopped(1), QStringLiteral("FAIL ") + subject + u'"' + photos.chopped(1) +
                                QStringLiteral("\" does not end with a separator; photo files "
                                               "would be looked for beside the folder")},
        {m_dir.path() + QStringLiteral("/gone/"), QStringLiteral("FAIL ") + subject + m_dir.path() +
                                                      QStringLiteral("/gone/ does not exist")},
        {notAFolder,
         QStringLiteral("FAIL ") + subject + notAFolder + QStringLiteral(" is not a folder")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(DeviceChecks::photoFolder(c.path).text(), c.expected);
    }
}

TEST_F(FileChecksTest, TicketTypePicturesAreCounted)
{
    EXPECT_EQ(DeviceChecks::ticketTypePictures(appDir()).text(),
              QStringLiteral("FAIL BiletTipiResim: ") + appDir() +
                  QStringLiteral("BiletTipiResim does not exist"));
    QDir().mkpath(appDir() + QStringLiteral("BiletTipiResim"));
    // Opening for writing is enough to create the file, and it stays empty, so the count in the
    // line below is one of files and not of readable pictures.
    QFile(appDir() + QStringLiteral("BiletTipiResim/Yetiskin.png")).open(QIODevice::WriteOnly);
    EXPECT_EQ(DeviceChecks::ticketTypePictures(appDir()).text(),
              QStringLiteral("OK   BiletTipiResim: ") + appDir() +
                  QStringLiteral("BiletTipiResim can be read (1 file)"));
}

} // namespace
