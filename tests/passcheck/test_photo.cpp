// The guest's photo, the local/foreign badge, the ticket-type picture and the service photo test.
#include "tests/passcheck/PaintLog.h"
#include "tests/passcheck/PassFixture.h"
#include "tests/support/KioskProbe.h"

#include "ops/Journal.h"
#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>

namespace {

const QString Ticket = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
// The same identifier as Ticket, in capitals and braces as the photo row delivers it. Photo files
// are named after it without the braces.
const QString TicketId = QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");
// The apostrophe is deliberate: pasted into the statement's text it would end the SQL string
// early, so the card number arrives whole only as a parameter.
const QString Card = QStringLiteral("04'A2B3C4D5E6F7");

// Qt's message handler is a plain function pointer and cannot capture anything, so the lines it
// collects have to live outside the test. The test that uses the list empties it first.
QStringList journalled;

void journal(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The last character of the journal's line is cut off, so that an entry ends with the message
    // itself and can be compared with plain text.
    journalled += QString::fromUtf8(Journal::line(type, context.category, text)).chopped(1);
}

// Tests recognise a picture by its size. JPEG changes pixel values when it compresses, but width
// and height survive, so each source of a photo gets a size of its own.
QByteArray jpegOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

class PhotoTest : public PassFixture
{
protected:
    // The base fixture is set up first, then the photo folder is created, so that tests can put
    // files into it at once. An existing folder is no error for mkpath.
    void SetUp() override
    {
        PassFixture::SetUp();
        QDir().mkpath(photoDir());
    }

    // 40 x 30 is the mark of the database's photo throughout these tests; photos from files are 64
    // x 48 or 32 x 24.
    SqlAnswer storedPhoto() const
    {
        return FakeDatabase::photoAnswer(jpegOfSize(40, 30), TicketId);
    }

    // A failed ASSERT leaves only this helper: the test is marked as failed but runs on. The file
    // is closed when the function returns, so its content is complete before a pass looks for it.
    void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QString ticketTypeFolder() const { return appDir() + QStringLiteral("BiletTipiResim/"); }
};

TEST_F(PhotoTest, TheFilterValueReachesTheDatabaseAsAParameter)
{
    answer(grantRow(), storedPhoto());
    window->ProcessCard(Card);
    window->ProcessBarcode(Ticket);

    // Each pass runs one photo query, in the order of the passes. The card's is filtered by CARDNO
    // and the ticket's by UID.
    const auto calls = callsOf(QStringLiteral("qResim"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].statement.endsWith(QStringLiteral("WHERE PRG.CARDNO = ?")));
    EXPECT_EQ(calls[0].parameters.size(), 1);
    EXPECT_EQ(calls[0].parameter(QStringLiteral("CARDNO")).toString(), Card);
    EXPECT_TRUE(calls[1].statement.endsWith(QStringLiteral("WHERE PRG.UID = ?")));
    // The ticket was scanned in small letters without braces, but the parameter has the form of
    // TicketId.
    EXPECT_EQ(calls[1].parameter(QStringLiteral("UID")).toString(), TicketId);
    EXPECT_TRUE(calls[1].statement.contains(
        QStringLiteral("PACKAGETOUR_RESERVATION_TEMPDATA PRT WITH (NOLOCK)")));
}

TEST_F(PhotoTest, APhotoFileNamedAfterTheGuestReplacesTheStoredPhoto)
{
    answer(grantRow(), storedPhoto());
    QSize shownDuringHold;
    // The photo is gone again by the time the pass returns, so its size is noted during the first
    // hold, the 2000 ms pause.
    test.pause->onPause = [&](int ms) {
        if (ms == 2000)
            shownDuringHold = window->dbResim->picture().size();
    };

    window->ProcessBarcode(Ticket);
    EXPECT_EQ(shownDuringHold, QSize(40, 30)) << "no file: the stored photo";

    // The stored photo is still in the answer for this second pass, so 64 x 48 can only come from
    // the file.
    writeFile(photoDir() + QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301.jpg"),
              jpegOfSize(64, 48));
    window->ProcessBarcode(Ticket);
    EXPECT_EQ(shownDuringHold, QSize(64, 48)) << "the file wins";
}

// Windows sites ignore letter case in file names, and so do their photo folders.
TEST_F(PhotoTest, APhotoFileIsFoundWhateverItsLetterCase)
{
    answer(grantRow(), storedPhoto());
    QSize shownDuringHold;
    test.pause->onPause = [&](int ms) {
        if (ms == 2000)
            shownDuringHold = window->dbResim->picture().size();
    };
    // Neither name is the all-capitals form, and the second also changes the extension. The sizes
    // differ, so a picture left from the first case cannot pass for the second.
    const struct
    {
        const char* file;
        QSize size;
    } cases[] = {
        {"3f2504e0-4f89-11d3-9a0c-0305e82c3301.jpg", QSize(64, 48)},
        {"3F2504E0-4f89-11D3-9a0c-0305E82C3301.JPG", QSize(32, 24)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = photoDir() + QString::fromLatin1(c.file);
        writeFile(file, jpegOfSize(c.size.width(), c.size.height()));
        window->ProcessBarcode(Ticket);
        EXPECT_EQ(shownDuringHold, c.size);
        // On a file system that tells letter cases apart both files would lie side by side, and
        // the second case could be answered by the first one's file.
        QFile::remove(file);
    }
}

// The photo folder is listed again only when its modification time changed: here it is put a
// second on after each change, an hour back, so that no listing is doubted for being too recent.
// Each change is seen at the next grant.
TEST_F(PhotoTest, APhotoFileAddedRenamedOrRemovedIsSeenAtTheNextGrant)
{
    answer(grantRow(), storedPhoto());
    QSize shownDuringHold;
    test.pause->onPause = [&](int ms) {
        if (ms == 2000)
            shownDuringHold = window->dbResim->picture().size();
    };
    const std::string folder = photoDir().toStdString();
    // The folder's time is read once, and all later stamps are counted from it. They thus rise
    // from step to step and stay about an hour in the past.
    const auto anHourAgo = std::filesystem::last_write_time(folder) - std::chrono::hours(1);
    const QString lower = photoDir() + QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301.jpg");
    const QString other = photoDir() + QStringLiteral("0a2504e0-4f89-11d3-9a0c-0305e82c3301.jpg");
    const QString mixed = photoDir() + QStringLiteral("3F2504E0-4f89-11D3-9a0c-0305E82C3301.JPG");
    // The steps build on each other: each one finds the files that the step before it left, so
    // their order matters. 40 x 30 means that no file matched and the stored photo was shown.
    const struct
    {
        const char* change;
        std::function<void()> make;
        QSize shown;
    } steps[] = {
        {"no file yet", [] {}, QSize(40, 30)},
        {"added", [&] { writeFile(lower, jpegOfSize(64, 48)); }, QSize(64, 48)},
        {"renamed to another guest's", [&] { ASSERT_TRUE(QFile::rename(lower, other)); },
         QSize(40, 30)},
        {"renamed back in other letters", [&] { ASSERT_TRUE(QFile::rename(other, mixed)); },
         QSize(64, 48)},
        {"removed", [&] { ASSERT_TRUE(QFile::remove(mixed)); }, QSize(40, 30)},
    };
    int second = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        // The stamp comes after the change because adding, renaming or removing a file sets the
        // folder's time itself. The five steps get one to five seconds on top of the base, so no
        // two listings share a time.
        std::filesystem::last_write_time(folder, anHourAgo + std::chrono::seconds(++second));
        window->ProcessBarcode(Ticket);
        EXPECT_EQ(shownDuringHold, step.shown);
    }
}

// A UID is the guest's identifier; any other text from the database could name a file
// anywhere. Each file below lies where the UID's text would lead.
TEST_F(PhotoTest, AUidThatIsNoGuidNamesNoFileAndTheStoredPhotoStays)
{
    QSize shownDuringHold;
    test.pause->onPause = [&](int ms) {
        if (ms == 2000)
            shownDuringHold = window->dbResim->picture().size();
    };
    QDir().mkpath(m_dir.path() + QStringLiteral("/outside"));
    // One text climbs out of the folder, one is a digit short, one has a blank at its end, and one
    // has doubled braces and an extra letter. The last three are near misses that a loose check
    // would let through.
    const char* const uids[] = {
        "../outside/outside-secret",
        "3F2504E0-4F89-11D3-9A0C-0305E82C330",
        "3F2504E0-4F89-11D3-9A0C-0305E82C3301 ",
        "{{3F2504E0-4F89-11D3-9A0C-0305E82C3301}}x",
    };
    for (const char* uid : uids) {
        SCOPED_TRACE(uid);
        const QString text = QString::fromLatin1(uid);
        // The braces are removed as they are for a proper UID, so the planted file has the very
        // name that would be opened if the text were used. Its 64 x 48 picture would then show
        // instead of the stored 40 x 30.
        QString planted = text;
        planted.remove(u'{').remove(u'}');
        writeFile(photoDir() + planted + QStringLiteral(".jpg"), jpegOfSize(64, 48));
        answer(grantRow(), FakeDatabase::photoAnswer(jpegOfSize(40, 30), text));

        window->ProcessBarcode(Ticket);

        EXPECT_EQ(shownDuringHold, QSize(40, 30));
        // A UID that is refused as a file name is not reported to the guest; the pass goes on with
        // the stored photo.
        EXPECT_FALSE(window->lblErrInfo->isVisible());
    }
}

TEST_F(PhotoTest, ThePhotoCoversTheTopOfTheWindowWithTheDateBoxAndBadgesOnTop)
{
    window->resize(800, 600);
    answer(grantRow({{QStringLiteral("TTYPEIMGURL"), QStringLiteral("cocuk.png")}}), storedPhoto());
    QImage(30, 20, QImage::Format_ARGB32).save(ticketTypeFolder() + QStringLiteral("cocuk.png"));
    QRect photoPlace;
    test.pause->onPause = [&](int ms) {
        if (ms == 2000)
            photoPlace = window->dbResim->geometry();
    };

    window->ProcessCard(QStringLiteral("C1"));

    // The photo takes the window's full width and the top 321 pixels, whatever the picture's own
    // 40 x 30.
    EXPECT_EQ(photoPlace, QRect(0, 0, 800, 321));
    EXPECT_TRUE(window->dbeSKTarihi->isVisible());
    EXPECT_FALSE(window->dbeSKTarihi->text().isEmpty());
    // The list runs from the bottom layer to the top, so its last three entries are the pictures
    // that cover the others: the photo first, then the two badges above it.
    const QStringList pictures = pictureLayerOrder(*window);
    EXPECT_EQ(pictures.mid(pictures.size() - 3),
              (QStringList{QStringLiteral("dbResim"), QStringLiteral("imgYerliYabanci"),
                           QStringLiteral("imgTicketType")}));
    EXPECT_EQ(upperLayerOrder(*window).last(), QStringLiteral("dbeSKTarihi"))
        << "the date box is a control: on top of all";
}

class ServicePhotoTest : public PhotoTest
{
protected:
    // The section is appended to the usual settings instead of replacing them, so these tests
    // differ from the others only in the service mode.
    QString config() const override
    {
        return PhotoTest::config() + QStringLiteral("[Genel]\r\nAdminMode=1\r\n");
    }
};

// The service controls lie within the photo's place; they are controls, and no picture covers a
// control, so site staff keep their buttons and the trace list while a guest's photo holds.
TEST_F(ServicePhotoTest, TheServiceControlsStayOnScreenOverThePhotoDuringItsHold)
{
    answer(grantRow(), storedPhoto());
    // The paint log reports elements in the order of this list, and the expected text below
    // follows it.
    PaintLog paints(*window, {window->dbResim, window->btnConnect, window->btnRed, window->btnGreen,
                              window->btnBlue, window->btnOpen, window->btnCancel, window->Edit1,
                              window->CheckBox1, window->btnUygula, window->btnResim, window->Memo1,
                              window->dbeSKTarihi});
    ASSERT_TRUE(paints.exposed());
    QString duringHold;
    test.pause->onPause = [&](int ms) {
        if (ms == 2000)
            duringHold = paints.onScreen();
    };

    window->ProcessCard(Card);

    // The photo is visible only in part because the controls cover areas of it. The controls carry
    // no such mark, so each of them shows whole.
    EXPECT_EQ(duringHold,
              QStringLiteral("dbResim (in part) | btnConnect \"Bağlan\" | "
                             "btnRed \"Kırmızı (1)\" | btnGreen \"Yeşil (0)\" | "
                             "btnBlue \"Mavi (2)\" | btnOpen \"Kolu Aç\" | "
                             "btnCancel \"Tümü İptal\" | Edit1 \"1\" | CheckBox1 \"\" | "
                             "btnUygula \"Uygula\" | btnResim \"Resim\" | Memo1 | "
                             "dbeSKTarihi \"31.12.2026\""));
}

TEST_F(PhotoTest, InACentredLayoutThePhotoCoversTheTopOfTheStage)
{
    window->centreDesignedLayout();
    window->resize(843, 474);
    answer(grantRow(), storedPhoto());
    QRect photoPlace;
    test.pause->onPause = [&](int ms) {
        if (ms == 2000)
            photoPlace = window->dbResim->geometry();
    };

    window->ProcessCard(QStringLiteral("C1"));

    // The stage is 644 wide, so (843 - 644) / 2 = 99.5 puts its left edge at 99. At a height of
    // 515 the stage's 474 leave (515 - 474) / 2 = 20.5, and the top moves to 20.
    EXPECT_EQ(photoPlace, QRect(99, 0, 644, 321));
    window->resize(644, 515);
    EXPECT_EQ(window->dbResim->geometry(), QRect(0, 20, 644, 321))
        << "docked, it follows the stage";
}

TEST_F(PhotoTest, TheDateBoxFollowsItsSettingOnlyWhenThereIsAPhotoRow)
{
    struct Case
    {
        const char* setting;
        bool photoRow;
        bool visibleBefore;
        bool visibleAfter;
    };
    // With a photo row the box starts in the opposite state, so the pass must really change it.
    // Without one it starts in the state that the setting would not give, and has to stay there.
    for (const Case& c : {Case{"1", true, false, true}, Case{"2", true, true, false},
                          Case{"1", false, false, false}, Case{"2", false, true, true}}) {
        SCOPED_TRACE(std::string(c.setting) + (c.photoRow ? " with photo" : " without photo"));
        changeSetting(databaseIni(), QStringLiteral("Turnike"),
                      QStringLiteral("SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2)"),
                      QString::fromLatin1(c.setting));
        window->dbeSKTarihi->setVisible(c.visibleBefore);
        KioskProbe::FOkunanKartNo(*window).clear();
        if (c.photoRow)
            answer(grantRow(), storedPhoto());
        else
            answer(grantRow());
        window->ProcessCard(QStringLiteral("C1"));
        EXPECT_EQ(window->dbeSKTarihi->isVisible(), c.visibleAfter);
    }
}

// The arm is already open when the photo file is read: a file that cannot be read makes a grant
// with a photo problem, not a failed request. Its message goes on the error line and into the
// journal, the stored photo stays for the hold, the pass goes on to its badges and light, and
// the lane counts one grant and no failure.
TEST_F(PhotoTest, AnUnreadablePhotoFileIsAGrantWithAPhotoProblem)
{
    journalled.clear();
    const QtMessageHandler previous = qInstallMessageHandler(journal);
    answer(grantRow(), storedPhoto());
    writeFile(photoDir() + QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301.jpg"),
              "not a picture");
    test.pause->pauses.clear();

    window->ProcessBarcode(Ticket);
    // The earlier handler is put back before the checks, so that messages from here on no longer
    // end up in the test's list.
    qInstallMessageHandler(previous);

    const QString message = window->lblErrInfo->text();
    EXPECT_TRUE(message.startsWith(photoDir())) << message.toStdString();
    EXPECT_TRUE(window->lblErrInfo->isVisible());
    // The usual four gate pauses and both holds: the file that could not be read shortens nothing.
    EXPECT_EQ(test.pause->pauses, (std::vector<int>{15, 15, 15, 15, 2000, 1000}));
    EXPECT_TRUE(window->imgYerliYabanci->isVisible());
    EXPECT_EQ(writes().last(), QStringLiteral("DO_Writes 1 1 0 1 3")) << "the light came on";
    EXPECT_TRUE(KioskProbe::tmrIdle(*window)->isActive());
    // The order matters: the grant is journalled before the photo is tried. The photo's line
    // carries <4> where the other two carry <6>.
    EXPECT_EQ(journalled.filter(QStringLiteral("kelvora.pass")),
              (QStringList{QStringLiteral("<6>kelvora.pass: ticket read: ") + Ticket,
                           QStringLiteral("<6>kelvora.pass: granted: MESSAGEID 1, MESSAGE \"\", "
                                          "light code 0"),
                           QStringLiteral("<4>kelvora.pass: ticket photo not shown: ") + message}));
    const QString metrics = window->laneReport.metrics()->exposition();
    // The line break at the end closes the number, so that a count of 10 could not match a search
    // for 1.
    EXPECT_TRUE(metrics.contains(QStringLiteral("kelvora_outcomes_total{kind=\"granted\"} 1\n")));
    EXPECT_TRUE(metrics.contains(QStringLiteral("kelvora_outcomes_total{kind=\"failed\"} 0\n")));
}

TEST_F(PhotoTest, WithoutAPhotoRowTheBadgesStillFollow)
{
    answer(grantRow({{QStringLiteral("MARKETID"), 1453}}));
    // The guest has a photo file, but its name would come from the photo row's UID. Without the
    // row the file is not looked up and no photo appears.
    writeFile(photoDir() + QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301.jpg"),
              jpegOfSize(8, 8));

    window->ProcessBarcode(Ticket);

    EXPECT_TRUE(window->dbResim->isHidden());
    EXPECT_TRUE(window->imgYerliYabanci->isVisible());
    EXPECT_EQ(window->imgYerliYabanci->picture(), window->img2Yabanci);
}

TEST_F(PhotoTest, MarketIdNamesTheBadge)
{
    struct Case
    {
        QVariant market;
        bool foreign;
    };
    // Only 1453 gives the foreign badge. Its neighbour 1454, 0 and NULL all give the local one.
    for (const Case& c :
         {Case{1453, true}, Case{1454, false}, Case{0, false}, Case{QVariant(), false}}) {
        SCOPED_TRACE(c.market.toString().toStdString());
        KioskProbe::FOkunanKartNo(*window).clear();
        answer(grantRow({{QStringLiteral("MARKETID"), c.market}}));
        window->ProcessCard(QStringLiteral("C1"));
        EXPECT_EQ(window->imgYerliYabanci->picture(),
                  c.foreign ? window->img2Yabanci : window->img2Yerli);
    }
}

// A picture that cannot be shown goes on the error line; the light still follows, since a
// picture is not worth the light. Names are found whatever their letter case, as on Windows,
// but only inside the pictures' own folder.
TEST_F(PhotoTest, TicketTypePicturesComeOnlyFromTheirOwnFolder)
{
    QImage(30, 20, QImage::Format_ARGB32).save(ticketTypeFolder() + QStringLiteral("yetiskin.png"));
    // This picture really exists, one level above the folder. If the path in "../outside.png" were
    // followed the picture would show, so the error proves that the name was turned down and not
    // merely missing.
    QImage(30, 20, QImage::Format_ARGB32).save(appDir() + QStringLiteral("outside.png"));
    const QString missing = QStringLiteral("Cannot open file \"%1%2\". No such file or directory");
    struct Case
    {
        const char* name;
        bool visible;
        QString error;
    };
    // An empty name is no error and shows no picture. Letter case is ignored for plain i and I,
    // but the dotted capital İ is a different letter and finds nothing. Names with a path are
    // reported like missing files, with the name just as the row gave it.
    const Case cases[] = {
        {"", false, QString()},
        {"yetiskin.png", true, QString()},
        {"Yetiskin.png", true, QString()},
        {"YETISKIN.PNG", true, QString()},
        {"YETİSKİN.png", false, missing.arg(ticketTypeFolder(), QStringLiteral("YETİSKİN.png"))},
        {"missing.png", false, missing.arg(ticketTypeFolder(), QStringLiteral("missing.png"))},
        {"../outside.png", false,
         missing.arg(ticketTypeFolder(), QStringLiteral("../outside.png"))},
        {"..\\outside.png", false,
         missing.arg(ticketTypeFolder(), QStringLiteral("..\\outside.png"))},
        {"sub/yetiskin.png", false,
         missing.arg(ticketTypeFolder(), QStringLiteral("sub/yetiskin.png"))},
        {"/etc/passwd", false, missing.arg(ticketTypeFolder(), QStringLiteral("/etc/passwd"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KioskProbe::FOkunanBarkod(*window).clear();
        // Cleared by hand, so that the message of one case cannot be taken for the result of the
        // next.
        window->lblErrInfo->clear();
        answer(grantRow({{QStringLiteral("TTYPEIMGURL"), QString::fromUtf8(c.name)}}));
        window->ProcessBarcode(Ticket);
        EXPECT_EQ(window->imgTicketType->isVisible(), c.visible);
        EXPECT_EQ(window->lblErrInfo->text(), c.error);
        EXPECT_EQ(window->lblErrInfo->isVisible(), !c.error.isEmpty());
        EXPECT_EQ(timeline().mid(timeline().size() - 3),
                  (QStringList{QStringLiteral("trace - before light"),
                               QStringLiteral("DO_Writes 1 1 0 1 3"),
                               QStringLiteral("trace - after light")}))
            << "the light still follows";
        // Only the last three lines are compared. Without the removal, a pass that wrote nothing
        // would be matched by the lines of the case before it.
        QFile::remove(timelineFile());
    }
}

TEST_F(PhotoTest, TheServicePhotoTestQueriesTheSampleCardOnlyWhileNoPhotoIsLoaded)
{
    answer(refusalRow(QStringLiteral("x"), 1), storedPhoto());
    // A refusal never gets as far as the photo query, so the first click finds no photo loaded.
    // The ticket's identifier is set by then, and the check below shows that the click asks for
    // the sample card all the same.
    window->ProcessBarcode(Ticket); // leaves TICKETID set, no photo query

    window->btnResimClick();
    auto calls = callsOf(QStringLiteral("qResim"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].parameter(QStringLiteral("CARDNO")).toString(),
              QStringLiteral("04A2B3C4D5E6F7"));
    EXPECT_TRUE(window->dbResim->isVisible());

    window->btnResimClick();
    EXPECT_EQ(callsOf(QStringLiteral("qResim")).size(), 1u)
        << "an open photo query is not run again";
}

} // namespace
