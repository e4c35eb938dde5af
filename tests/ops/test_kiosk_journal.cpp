// The kiosk window's own journal lines, in-process: settings it cannot use, a start without a
// turnstile number or with settings it cannot write back, a scanner looked for again and again
// that is journalled once per change, and service buttons journalled with what they did.
#include "ops/Journal.h"
#include "tests/support/KioskFixture.h"

#include "platform/SerialPort.h"
#include "screen/KioskLabel.h"

#include <QFile>
#include <QPushButton>

namespace {

QStringList captured;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const QString line = QString::fromUtf8(Journal::line(type, context.category, text)).chopped(1);
    if (line.contains(QLatin1String("kelvora.")))
        captured += line;
}

class KioskJournalTest : public KioskFixture
{
protected:
    KioskJournalTest()
    {
        captured.clear();
        m_previous = qInstallMessageHandler(capture);
    }
    ~KioskJournalTest() override
    {
        window.reset();
        qInstallMessageHandler(m_previous);
    }

    QStringList linesOf(const char* category) const
    {
        QStringList lines;
        for (const QString& line : captured) {
            if (line.section(u':', 0, 0).endsWith(QLatin1String(category)))
                lines += line;
        }
        return lines;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

TEST_F(KioskJournalTest, SettingsThatCannotBeUsedAreNamedWithTheirKeyAndFile)
{
    writeConfig(QStringLiteral("[KartOkuyucu]\r\nKeyboardEmulation=ja\r\n[Turnike]\r\nID=7\r\n"
                               "IP=10.0.0.300\r\nTimeOut=0\r\n"));
    writeDatabaseIni(QStringLiteral("[Turnike]\r\nKartli Gecis Resim Blekleme Suresi(sn)=iki\r\n"));
    create();
    EXPECT_EQ(
        linesOf("kelvora.settings"),
        QStringList({QStringLiteral("<4>kelvora.settings: Config.ini [KartOkuyucu] "
                                    "KeyboardEmulation: \"ja\" is not a whole number; the kiosk "
                                    "reads it as 0; file ") +
                         configIni(),
                     QStringLiteral("<4>kelvora.settings: Config.ini [Turnike] IP: "
                                    "\"10.0.0.300\" is not an IPv4 address (four numbers from 0 "
                                    "to 255 with dots, such as 192.168.1.100); file ") +
                         configIni(),
                     QStringLiteral("<4>kelvora.settings: Config.ini [Turnike] TimeOut: \"0\" is "
                                    "not a number of milliseconds above 0; file ") +
                         configIni(),
                     QStringLiteral("<4>kelvora.settings: Database.ini [Turnike] Kartli Gecis "
                                    "Resim Blekleme Suresi(sn): \"iki\" is not a whole number of "
                                    "seconds; every granted pass would end with an error; file ") +
                         databaseIni()}));
}

TEST_F(KioskJournalTest, GoodSettingsSayNothing)
{
    writeConfig(QStringLiteral("[KartOkuyucu]\r\nKeyboardEmulation=1\r\n[Turnike]\r\nID=7\r\n"));
    create();
    EXPECT_EQ(linesOf("kelvora.settings"), QStringList());
}

TEST_F(KioskJournalTest, AStartWithoutATurnstileNumberIsJournalledAsCritical)
{
    writeConfig(QStringLiteral("[Turnike]\r\nID=\r\n"));
    start();
    EXPECT_EQ(linesOf("kelvora.service"),
              QStringList{QStringLiteral("<3>kelvora.service: start refused: [Turnike] ID is "
                                         "missing in ") +
                          configIni()});
}

// The settings folder is read-only: the first write-back fails, the number is never read, and the
// journal says so with the path rather than blaming a missing number.
TEST_F(KioskJournalTest, AStartStoppedByASettingsFolderThatCannotBeWrittenSaysSo)
{
    writeConfig(QStringLiteral("[KartOkuyucu]\r\nPort=COM3\r\n[Turnike]\r\nID=7\r\n"));
    QFile::setPermissions(configIni(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile::setPermissions(configDir(), QFile::ReadOwner | QFile::ExeOwner);
    start();
    QFile::setPermissions(configDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString unableToWrite = QStringLiteral("Unable to write to ") + configIni();
    EXPECT_EQ(test.messages->texts,
              QStringList({unableToWrite, QStringLiteral("Lütfen Turkine Id tanımını yapın.")}));
    EXPECT_EQ(linesOf("kelvora.service"),
              QStringList({QStringLiteral("<3>kelvora.service: error shown in a message box: ") +
                               unableToWrite,
                           QStringLiteral("<3>kelvora.service: start refused: reading the "
                                          "settings failed (") +
                               unableToWrite +
                               QStringLiteral("), so the turnstile's number is unknown; the "
                                              "kiosk writes its settings back at every start")}));
}

// A service button is journalled after its work, with the write that failed: the arm was not
// released, and the journal must not say it was.
TEST_F(KioskJournalTest, AServiceButtonIsJournalledAfterItsWriteWithItsResult)
{
    writeConfig(QStringLiteral("[KartOkuyucu]\r\nKeyboardEmulation=1\r\n[Turnike]\r\nID=7\r\n"
                               "[Genel]\r\nAdminMode=1\r\n"));
    start(); // no MXIO.so beside the executable
    captured.clear();
    window->btnOpen->click();
    EXPECT_EQ(captured,
              QStringList({QStringLiteral("<4>kelvora.io: output 3 (arm) on: failed, MXIO.so not "
                                          "loaded"),
                           QStringLiteral("<4>kelvora.service: service button \"Kolu Aç\" "
                                          "(release the arm): failed, output 3 (arm) on: MXIO.so "
                                          "not loaded")}));
}

TEST_F(KioskJournalTest, AScannerLookedForAgainIsJournalledOncePerChange)
{
    writeConfig(QStringLiteral("[KartOkuyucu]\r\nKeyboardEmulation=1\r\n[BarkodOkuyucu]\r\n"
                               "Port=COM4\r\n[Turnike]\r\nID=7\r\n"));
    create();
    test.serialPort->failOpen = true;
    window->showKiosk();
    window->tmrDeviceSearchTimer();
    window->tmrDeviceSearchTimer();
    test.serialPort->failOpen = false;
    window->tmrDeviceSearchTimer();
    window->tmrDeviceSearchTimer();
    test.serialPort->vanish();
    EXPECT_EQ(linesOf("kelvora.scanner"),
              QStringList({QStringLiteral("<4>kelvora.scanner: scanner link down: Unable to open "
                                          "com port: No such file or directory"),
                           QStringLiteral("<6>kelvora.scanner: scanner link up: COM4"),
                           QStringLiteral("<4>kelvora.scanner: scanner link down: Input/output "
                                          "error")}));
    // The missing I/O library's message stands on the error line: the scanner's failures go to
    // its status label and the journal, and replace nothing that is shown.
    EXPECT_EQ(linesOf("kelvora.service").filter(QStringLiteral("error line")),
              QStringList({QStringLiteral("<4>kelvora.service: error line: Turnikeye için "
                                          "\"MXIO.dll\" yüklenemedi!")}));
}

// With the I/O library in place nothing puts the error line up at the start: the scanner's
// failure text goes onto the hidden line and is never shown, so the journal does not call it
// shown. An error on a port that stays open is the scanner's own line.
TEST_F(KioskJournalTest, TextOnAHiddenErrorLineIsNotJournalledAsShown)
{
    writeConfig(QStringLiteral("[KartOkuyucu]\r\nKeyboardEmulation=1\r\n[BarkodOkuyucu]\r\n"
                               "Port=COM4\r\n[Turnike]\r\nID=7\r\n"));
    installLibrary(QStringLiteral("tests/fakes/mxio/full/MXIO.so"));
    create();
    test.serialPort->failOpen = true;
    window->showKiosk();
    test.serialPort->failOpen = false;
    window->tmrDeviceSearchTimer();
    test.serialPort->error = QStringLiteral("Write error");
    window->ComPortError();

    EXPECT_FALSE(window->lblErrInfo->isVisible());
    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("Errors"));
    EXPECT_EQ(linesOf("kelvora.service").filter(QStringLiteral("error line")), QStringList());
    EXPECT_EQ(linesOf("kelvora.scanner"),
              QStringList({QStringLiteral("<4>kelvora.scanner: scanner link down: Unable to open "
                                          "com port: No such file or directory"),
                           QStringLiteral("<6>kelvora.scanner: scanner link up: COM4"),
                           QStringLiteral("<4>kelvora.scanner: scanner error: Write error")}));
}

} // namespace
