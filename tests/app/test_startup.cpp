// Start-up and life cycle: the turnstile-number check, test mode, service mode, the attract
// arrangement, and the connection string installed before every connect.
#include "tests/support/KioskFixture.h"
#include "tests/support/KioskProbe.h"

#include "platform/SqlConnection.h"
#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTimer>

namespace {

// Yields the form in which Database.ini stores a connection string. EnDeCrypt is its own inverse,
// so the program's reading turns it back into the plain text.
QString scrambled(const QString& plain)
{
    return TfMain::EnDeCrypt(plain);
}

class StartupTest : public KioskFixture
{
};

TEST_F(StartupTest, WithoutATurnstileNumberTheMessageIsShownAndTheWindowCloses)
{
    // AdminMode is on here so that the hidden btnRed at the end shows that start-up stopped before
    // the service controls.
    writeConfig(QStringLiteral("[Turnike]\r\nID=\r\n[Genel]\r\nAdminMode=1\r\n"));
    start();

    EXPECT_EQ(test.messages->captions, QStringList{QStringLiteral("DRUVEX TURNİKE -2018 ")});
    EXPECT_EQ(test.messages->texts,
              QStringList{QStringLiteral("Lütfen Turkine Id tanımını yapın.")});
    // The close takes effect at the next turn of the event loop: right after start() the window is
    // still visible, and processEvents() lets it go.
    EXPECT_TRUE(window->isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    // Nothing after the check ran: no port opened, service mode untouched.
    EXPECT_EQ(test.serialPort->opens, 0);
    EXPECT_TRUE(window->btnRed->isHidden());
}

TEST_F(StartupTest, TheTurnstileCaptionCarriesTheNumber)
{
    writeConfig(QStringLiteral("[Turnike]\r\nID=7\r\n"));
    start();
    EXPECT_EQ(window->lblTunikeID->text(), QStringLiteral("Tamsolo #7"));
    EXPECT_EQ(window->lblTunikeID->geometry(), QRect(350, 22, 234, 55));
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

// Either name is enough for test mode, as the last row shows with a test executable started
// through another name. Of a path the last part counts: "/usr/local/bin/KelvoraTest" matches,
// while "./kelvoraTest" fails on its first letter.
TEST_F(StartupTest, TestModeIsChosenByTheExactExecutableName)
{
    // startedAs: the name the program was started by, a symbolic link's when it came through one;
    // the executable's own path has the links resolved.
    struct Case
    {
        const char* executable;
        const char* startedAs;
        bool testMode;
    };
    for (const Case& c :
         {Case{"KelvoraTest", "", true}, Case{"KelvoraTest.exe", "", true},
          Case{"kelvoratest", "", false}, Case{"Kelvora", "", false},
          Case{"Kelvora", "/usr/local/bin/KelvoraTest", true}, Case{"Kelvora", "KelvoraTest", true},
          Case{"Kelvora", "/usr/bin/kelvora", false}, Case{"Kelvora", "./kelvoraTest", false},
          Case{"KelvoraTest", "/usr/bin/kelvora", true}}) {
        SCOPED_TRACE(std::string(c.executable) + " started as " + c.startedAs);
        writeConfig(QStringLiteral("[Turnike]\r\nID=4\r\n"));
        // Both keys are present with different texts, so the string that reaches the database
        // tells which of them was read.
        writeDatabaseIni(QStringLiteral("[Sql Server Params]\r\nParam1=") +
                         scrambled(QStringLiteral("live")) + QStringLiteral("\r\nTestParam1=") +
                         scrambled(QStringLiteral("test")) + QStringLiteral("\r\n"));
        test.startedAs = QString::fromLatin1(c.startedAs);
        start(QString::fromLatin1(c.executable));
        // The string is handed over at the connect; before this call the list is empty and last()
        // would have nothing to return.
        window->db->setConnected(true);

        const QString used = test.database->connectionStrings.last();
        if (c.testMode) {
            EXPECT_EQ(window->lblTunikeID->text(), QStringLiteral("Tamsolo #4 [TEST]"));
            // The longer test caption gets a wider box that begins further left, 375 wide from 250
            // in place of 234 from 350.
            EXPECT_EQ(window->lblTunikeID->geometry(), QRect(250, 22, 375, 55));
            EXPECT_EQ(used, QStringLiteral("test"));
        } else {
            EXPECT_EQ(window->lblTunikeID->text(), QStringLiteral("Tamsolo #4"));
            EXPECT_EQ(used, QStringLiteral("live"));
        }
        window.reset();
        // The test database outlives the window, so its list is emptied to keep one case's string
        // from being taken for the next one's.
        test.database->connectionStrings.clear();
    }
}

TEST_F(StartupTest, TheConnectionStringIsReadAgainAtEveryConnect)
{
    writeConfig(QStringLiteral("[Turnike]\r\nID=7\r\n"));
    writeDatabaseIni(QStringLiteral("[Sql Server Params]\r\nParam1=") +
                     scrambled(QStringLiteral("first")) + QStringLiteral("\r\n"));
    start();
    window->db->setConnected(true);
    // Rewritten while the connection is open; the new text is picked up by the connect that
    // follows the disconnect. The list of exactly two also shows that start() itself did not
    // connect.
    writeDatabaseIni(QStringLiteral("[Sql Server Params]\r\nParam1=") +
                     scrambled(QStringLiteral("second")) + QStringLiteral("\r\n"));
    window->db->setConnected(false);
    window->db->setConnected(true);
    EXPECT_EQ(test.database->connectionStrings,
              (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(StartupTest, ServiceModeShowsTheElevenControlsAndWritesTheKeyWhenMissing)
{
    const char* const controls[] = {"btnRed",    "btnGreen",   "btnBlue", "btnOpen",
                                    "btnCancel", "btnConnect", "Memo1",   "Edit1",
                                    "btnUygula", "CheckBox1",  "btnResim"};
    for (const bool adminMode : {true, false}) {
        SCOPED_TRACE(adminMode);
        // The second round leaves the key out altogether, which stands for service mode off and
        // lets the check below see AdminMode=0 being written.
        writeConfig(adminMode ? QStringLiteral("[Turnike]\r\nID=7\r\n[Genel]\r\nAdminMode=1\r\n")
                              : QStringLiteral("[Turnike]\r\nID=7\r\n"));
        start();
        EXPECT_EQ(window->settings().AdminMode, adminMode);
        for (const char* name : controls)
            EXPECT_EQ(element<QWidget>(name)->isVisible(), adminMode) << name;
        EXPECT_TRUE(readFile(configIni())
                        .contains(adminMode ? QStringLiteral("AdminMode=1")
                                            : QStringLiteral("AdminMode=0")));
        window.reset();
    }
}

// After a restart the lane's database link is looked at from the attract screen on, so the site
// knows it within the idle check's interval, before any guest comes.
TEST_F(StartupTest, TheDatabaseLinkIsCheckedFromTheStartWithoutAGuest)
{
    writeConfig(QStringLiteral("[Turnike]\r\nID=7\r\n"));
    start();
    EXPECT_TRUE(KioskProbe::tmrDbLink(*window)->isActive());
    EXPECT_EQ(KioskProbe::tmrDbLink(*window)->interval(), 30000);
    EXPECT_FALSE(window->db->connected()) << "nothing connects during the start";
    ASSERT_NE(window->laneReport.metrics(), nullptr);
    const auto databaseGauge = [this] {
        return window->laneReport.metrics()->exposition().split(u'\n').filter(
            QStringLiteral("kelvora_link_up{link=\"database\"}"));
    };
    EXPECT_EQ(databaseGauge(), QStringList{QStringLiteral("kelvora_link_up{link=\"database\"} 0")});

    window->tmrDbLinkTimer();
    EXPECT_TRUE(window->db->connected());
    EXPECT_EQ(databaseGauge(), QStringList{QStringLiteral("kelvora_link_up{link=\"database\"} 1")});
}

// The window is never started when the turnstile's number is missing: nothing to check then.
TEST_F(StartupTest, ARefusedStartChecksNoDatabaseLink)
{
    writeConfig(QStringLiteral("[Turnike]\r\nID=\r\n"));
    start();
    EXPECT_FALSE(KioskProbe::tmrDbLink(*window)->isActive());
}

TEST_F(StartupTest, TheAttractArrangementPutsTheSliderUnderThePromptCaptionAndStatusLine)
{
    writeConfig(QStringLiteral("[Turnike]\r\nID=7\r\n[Genel]\r\nAdminMode=1\r\n"));
    start();

    // The pictures and labels in the order the arrangement leaves them, the controls above them
    // all in the order of the service mode's steps.
    const QStringList expected = {
        QStringLiteral("lblSaat"),
        QStringLiteral("dbResim"),
        QStringLiteral("imgYerliYabanci"),
        QStringLiteral("imgTicketType"),
        QStringLiteral("imgSlider"),
        QStringLiteral("cxLabel2"),
        QStringLiteral("lblTunikeID"),
        QStringLiteral("lblBarkodInfo"),
        QStringLiteral("lblCardReaderInfo"),
        QStringLiteral("lblDllInfo"),
        QStringLiteral("txtKartId"),
        QStringLiteral("dbeSKTarihi"),
        QStringLiteral("btnRed"),
        QStringLiteral("btnGreen"),
        QStringLiteral("btnBlue"),
        QStringLiteral("btnOpen"),
        QStringLiteral("btnCancel"),
        QStringLiteral("btnConnect"),
        QStringLiteral("Memo1"),
        QStringLiteral("btnResim"),
        QStringLiteral("Edit1"),
        QStringLiteral("btnUygula"),
        QStringLiteral("CheckBox1"),
    };
    // The last eleven names follow showServiceControls(): one loop raises btnRed to Memo1, the
    // final one btnResim, Edit1, btnUygula and CheckBox1. Memo1 stands among them although the
    // attract arrangement raises it between lblTunikeID and lblBarkodInfo, for the later raise
    // decides.
    EXPECT_EQ(upperLayerOrder(*window), expected);
    EXPECT_EQ(window->imgSlider->geometry(), QRect(0, 0, 644, 474));
    // Qt keeps a widget's children in stacking order, so index 0 is the lowest.
    EXPECT_EQ(window->children().indexOf(window->surface), 0) << "the bottom layer stays beneath";
    EXPECT_EQ(window->cxLabel2->font().pointSize(), 24);
    EXPECT_TRUE(QDir(appDir() + QStringLiteral("BiletTipiResim")).exists());
}

// The window grows from 644 by 474 to 1024 by 768, that is by 380 and 294. An element held at one
// far edge moves by that amount, so lblDllInfo goes from 449 to 743; one held at both sides
// widens, and cxLabel2, held at left and top, stays as designed.
TEST_F(StartupTest, AnchoredElementsKeepTheirDistanceToTheEdgesOfALargerWindow)
{
    writeConfig(QStringLiteral("[Turnike]\r\nID=7\r\n"));
    // create() and showKiosk() are called separately here, because the resize has to fall between
    // them.
    create();
    window->resize(1024, 768); // before the first showing, as a maximised start does
    window->showKiosk();

    EXPECT_EQ(window->imgSlider->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_EQ(window->Label1->geometry(), QRect(0, 327, 1024, 81)) << "left and right";
    EXPECT_EQ(window->lblTunikeID->pos(), QPoint(350 + 380, 22)) << "right only";
    EXPECT_EQ(window->lblDllInfo->pos(), QPoint(8, 449 + 294)) << "left and bottom";
    EXPECT_EQ(window->lblCardReaderInfo->pos(), QPoint(419 + 380, 449 + 294)) << "right and bottom";
    EXPECT_EQ(window->cxLabel2->geometry(), QRect(0, 349, 636, 81)) << "left and top";
}

TEST_F(StartupTest, TheTestModeCaptionTakesItsPlaceOnACentredStage)
{
    writeConfig(QStringLiteral("[Turnike]\r\nID=4\r\n"));
    create(QStringLiteral("KelvoraTest"));
    window->centreDesignedLayout();
    // The width exceeds the design by 199, an odd number: half of it, rounded down, puts the stage
    // at 99, and the caption at 99 + 250 = 349. The height is the designed one, so nothing moves
    // down.
    window->resize(843, 474);
    window->showKiosk();
    window->db->setConnected(true);

    EXPECT_EQ(window->lblTunikeID->text(), QStringLiteral("Tamsolo #4 [TEST]"));
    EXPECT_EQ(window->lblTunikeID->geometry(), QRect(99 + 250, 22, 375, 55));
}

// COM3 equals the default of the first key, so the reader tries to write it back and fails on the
// read-only file. That error ends the reading before the ID is reached: the 7 in the file goes
// unread and the second message follows.
TEST_F(StartupTest, ACreationErrorIsReportedAndStartUpThenEndsForWantOfANumber)
{
    writeConfig(QStringLiteral("[KartOkuyucu]\r\nPort=COM3\r\n[Turnike]\r\nID=7\r\n"));
    QFile(configIni()).setPermissions(QFile::ReadOwner);
    start();
    QFile(configIni()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    EXPECT_EQ(test.messages->texts,
              (QStringList{QStringLiteral("Unable to write to ") + configIni(),
                           QStringLiteral("Lütfen Turkine Id tanımını yapın.")}));
}

TEST_F(StartupTest, ASettingsFolderThatCannotBeCreatedEndsStartUpWithTheMessages)
{
    // A plain file takes the folder's name, so Config.ini can be neither found nor created. The
    // first default to be written back fails, with the same two messages as for a read-only file.
    QFile blocker(configDir()); // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    start();

    EXPECT_EQ(test.messages->texts,
              (QStringList{QStringLiteral("Unable to write to ") + configIni(),
                           QStringLiteral("Lütfen Turkine Id tanımını yapın.")}));
}

TEST(EnDeCrypt, ComplementsEveryCodeUnitAndIsItsOwnInverse)
{
    EXPECT_EQ(TfMain::EnDeCrypt(QString()), QString());
    const QString abc = QStringLiteral("abc");
    const QString stored = TfMain::EnDeCrypt(abc);
    // Each 16-bit unit is subtracted from 0xFFFF: "a" is 0x0061 and becomes 0xFF9E.
    const QChar expected[] = {QChar(0xFF9E), QChar(0xFF9D), QChar(0xFF9C)};
    EXPECT_EQ(stored, QString(expected, 3));
    EXPECT_EQ(TfMain::EnDeCrypt(stored), abc);
    // The emoji takes two code units, which are complemented separately; the second pass restores
    // both, so the pair comes back intact.
    const QString turkish = QStringLiteral("Password=Şifre😀;Data Source=db,1433");
    EXPECT_EQ(TfMain::EnDeCrypt(TfMain::EnDeCrypt(turkish)), turkish);
}

} // namespace
