// The kiosk end to end in one process: the window with the real database layer (unixODBC and
// FreeTDS) against the SQL Server stand-in, and the recording I/O library, for a granted card
// with a photo and a refused ticket. A screenshot of each state is kept under test-artefacts/ of
// the build tree.
#include "tests/passcheck/PassFixture.h"
#include "tests/support/KioskProbe.h"
#include "tests/support/TdsStandIn.h"

#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QTimer>

namespace {

const QString ServiceCard = QStringLiteral("04A2B3C4D5E6F7"); // Ayşe Çağlayan
const QString UsedTicket = QStringLiteral("1f815162-6315-4c99-a312-ed9b73ab8660");    // refused
const QString ForeignTicket = QStringLiteral("c5e1a6c9-3ea4-406e-b479-17d4641af53c"); // granted

QString artefact(const QString& name)
{
    const QString folder = buildDir() + QStringLiteral("/test-artefacts");
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

class RealPathTest : public PassFixture
{
protected:
    static void SetUpTestSuite() { server = new TdsStandIn(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        server->clearControl();
        test.realDatabase = true;
        drawTicketTypePicture(appDir() + QStringLiteral("BiletTipiResim/yetiskin.png"));
        PassFixture::SetUp();
    }

    QString databaseSettings() const override
    {
        return PassFixture::databaseSettings() + QStringLiteral("[Sql Server Params]\r\nParam1=") +
               TfMain::EnDeCrypt(server->oleDbString()) + QStringLiteral("\r\n");
    }

    // The site's picture for an adult ticket: drawn here, as the installation provides its own.
    static void drawTicketTypePicture(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage picture(240, 120, QImage::Format_RGB32);
        picture.fill(QColor(0, 90, 160));
        QPainter painter(&picture);
        painter.setPen(Qt::white);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 28, QFont::Bold));
        painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("YETİŞKİN"));
        painter.end();
        picture.save(path);
    }

    static QJsonObject argument(const QString& name)
    {
        return server->lastCall(QStringLiteral("readpass"))
            .value(QStringLiteral("readpass"))
            .toObject()
            .value(name)
            .toObject();
    }

    static TdsStandIn* server;
};

TdsStandIn* RealPathTest::server = nullptr;

TEST_F(RealPathTest, AGrantedCardReleasesTheArmAndShowsTheGuestWithHerPhoto)
{
    struct
    {
        bool photoShown = false;
        QSize photoSize;
        QString welcome;
    } duringHold;
    const auto notePause = test.pause->onPause;
    test.pause->onPause = [&](int milliseconds) {
        notePause(milliseconds);
        if (milliseconds != 2000)
            return;
        duringHold = {window->dbResim->isVisible(), window->dbResim->picture().size(),
                      window->Label1->text()};
        window->grab().save(artefact(QStringLiteral("granted.png")));
    };

    window->ProcessCard(ServiceCard);

    EXPECT_EQ(argument(QStringLiteral("@CARDID")).value(QStringLiteral("value")), ServiceCard);
    EXPECT_TRUE(argument(QStringLiteral("@TICKETID")).value(QStringLiteral("value")).isNull());
    EXPECT_EQ(argument(QStringLiteral("@TURNSTILENO")).value(QStringLiteral("value")), 7);
    EXPECT_EQ(argument(QStringLiteral("@DATE")).value(QStringLiteral("value")),
              QStringLiteral("2026-12-15T00:00:00"));
    const QJsonObject photo =
        server->lastCall(QStringLiteral("photo")).value(QStringLiteral("photo")).toObject();
    EXPECT_EQ(photo.value(QStringLiteral("filter")), QStringLiteral("CARDNO"));
    EXPECT_EQ(photo.value(QStringLiteral("value")), ServiceCard);

    EXPECT_EQ(timeline(), grantWithPhotoAndGreenLight());

    EXPECT_TRUE(duringHold.photoShown);
    EXPECT_EQ(duringHold.photoSize, QSize(360, 450)) << "the stored photo, from the database";
    EXPECT_EQ(duringHold.welcome, QStringLiteral("GEÇEBİLİRSİNİZ\r Ayşe Çağlayan (14.03.1985)"));
    EXPECT_FALSE(window->dbResim->isVisible()) << "the photo goes after the hold";
    EXPECT_TRUE(window->imgYerliYabanci->isVisible());
    EXPECT_EQ(window->imgYerliYabanci->picture(), window->img2Yerli);
    EXPECT_TRUE(window->imgTicketType->isVisible());
    EXPECT_FALSE(window->lblErrInfo->isVisible());
}

TEST_F(RealPathTest, ARefusedTicketShowsTheClosedSignTheMessageAndTheRedLight)
{
    window->ProcessBarcode(UsedTicket);

    EXPECT_EQ(argument(QStringLiteral("@TICKETID")).value(QStringLiteral("value")),
              QStringLiteral("{1F815162-6315-4C99-A312-ED9B73AB8660}"));
    EXPECT_TRUE(argument(QStringLiteral("@CARDID")).value(QStringLiteral("value")).isNull());
    const QStringList expected = {
        QStringLiteral("trace - before"),
        QStringLiteral("trace - after"),
        QStringLiteral("MXEIO_CheckConnection 1 5000 0"),
        QStringLiteral("trace - before light"),
        QStringLiteral("DO_Writes 1 1 1 1 3"),
        QStringLiteral("trace - after light"),
    };
    EXPECT_EQ(timeline(), expected);

    EXPECT_EQ(window->Label1->text(), QString());
    EXPECT_TRUE(window->imgClosed->isVisible());
    EXPECT_TRUE(window->lblErrInfo->isVisible());
    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("Bilet daha önce kullanıldı!"));
    window->grab().save(artefact(QStringLiteral("refused.png")));
}

// A refused guest never sees green: without a usable light code a refusal is red.
TEST_F(RealPathTest, ARefusalWithoutAUsableLightCodeSwitchesTheRedLight)
{
    struct Case
    {
        const char* name;
        QJsonObject control;
    };
    const Case cases[] = {
        {"LIGHTCODE NULL",
         {{"answer_columns", QJsonObject{{"LIGHTCODE", QJsonObject{{"value", QJsonValue()}}}}}}},
        {"LIGHTCODE green",
         {{"answer_columns", QJsonObject{{"LIGHTCODE", QJsonObject{{"value", 0}}}}}}},
        {"no row", {{"no_row", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->setControl(c.control);
        QFile::remove(timelineFile());

        window->ProcessBarcode(UsedTicket);

        EXPECT_TRUE(window->imgClosed->isVisible());
        EXPECT_EQ(writes(), QStringList{QStringLiteral("DO_Writes 1 1 1 1 3")});
    }
}

// Each request is one round trip: the read-pass procedure is called directly and the photo query
// run at once, nothing prepared before or unprepared after. Against a server that takes 2 s for
// each request, a granted ticket with a photo holds the window for the two requests, about 4 s
// (the hold times are recorded, not waited).
TEST_F(RealPathTest, AGrantedTicketWithAPhotoCostsOneRoundTripPerRequest)
{
    window->ProcessCard(ServiceCard); // connected, so no login is counted
    const qsizetype before = server->calls().size();
    server->setControl({{"delay_seconds", 2}});
    QElapsedTimer held;
    held.start();

    window->ProcessBarcode(ForeignTicket);

    const qint64 milliseconds = held.elapsed();
    server->clearControl();
    ASSERT_EQ(window->lblErrInfo->text(), QString());
    EXPECT_EQ(server->roundTripsSince(before), 2);
    const QList<QJsonObject> calls = server->calls().mid(before);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].value(QStringLiteral("procedure")),
              QStringLiteral("SP_PORTAL_TOUR_READPASS"));
    EXPECT_TRUE(calls[0].contains(QStringLiteral("readpass")));
    EXPECT_EQ(calls[1].value(QStringLiteral("procedure")), QStringLiteral("sp_executesql"));
    EXPECT_TRUE(calls[1].contains(QStringLiteral("photo")));
    EXPECT_GE(milliseconds, 4000);
    EXPECT_LT(milliseconds, 6000) << "four requests would take 8 s";
}

// The idle check on a kept link whose server has stopped answering holds the window no longer
// than a connect may: the login time-out (2 s here), plus the driver's own second at most. The
// link is made again by a later check.
TEST_F(RealPathTest, TheIdleCheckOnASilentLinkReturnsWithinTheLoginTimeOut)
{
    writeDatabaseIni(
        PassFixture::databaseSettings() + QStringLiteral("[Sql Server Params]\r\nParam1=") +
        TfMain::EnDeCrypt(server->oleDbString() + QStringLiteral(";Connect Timeout=2")) +
        QStringLiteral("\r\n"));
    window->ProcessCard(ServiceCard);
    ASSERT_EQ(window->lblErrInfo->text(), QString());
    window->tmrImageTimer(); // back to the attract screen

    server->pause();
    QElapsedTimer held;
    held.start();
    window->tmrDbLinkTimer();
    const qint64 milliseconds = held.elapsed();
    server->resume();

    EXPECT_LT(milliseconds, 3000);
    EXPECT_FALSE(window->db->connected()) << "the server never acknowledged the cancel";
    EXPECT_TRUE(memoLines().last().endsWith(QStringLiteral(" - database link lost")));
    window->tmrDbLinkTimer();
    EXPECT_TRUE(window->db->connected()) << "the next check makes the link again";
}

// The arm opens only on a well-formed grant: a MESSAGEID of 4294967297 would be 1 once cut to
// 32 bits, and a bit true would read as 1.
TEST_F(RealPathTest, AnIntegerColumnOfAnotherTypeOrOutOfRangeFailsTheOpenAndWritesNothing)
{
    const QJsonObject bigint{{"kind", "bigint"}, {"value", 4294967297.0}};
    const QJsonObject bitTrue{{"kind", "bit"}, {"value", true}};
    struct Case
    {
        QJsonObject columns;
        QString error;
    };
    const Case cases[] = {
        {{{"MESSAGEID", bigint}},
         QStringLiteral("Q: Value 4294967297 of field 'MESSAGEID' is out of range (0 to 65535)")},
        {{{"MESSAGEID", bitTrue}},
         QStringLiteral("Q: Type mismatch for field 'MESSAGEID', expecting: Word actual: "
                        "Boolean")},
        {{{"MESSAGEID", QJsonObject{{"kind", "float"}, {"value", 1}}}},
         QStringLiteral("Q: Type mismatch for field 'MESSAGEID', expecting: Word actual: "
                        "double")},
        {{{"LIGHTCODE", bigint}},
         QStringLiteral("Q: Value 4294967297 of field 'LIGHTCODE' is out of range "
                        "(-2147483648 to 2147483647)")},
        {{{"MARKETID", bitTrue}},
         QStringLiteral("Q: Type mismatch for field 'MARKETID', expecting: Integer actual: "
                        "Boolean")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        server->setControl({{"answer_columns", c.columns}});
        QFile::remove(timelineFile());

        window->ProcessBarcode(ForeignTicket);

        EXPECT_EQ(window->lblErrInfo->text(), c.error);
        EXPECT_TRUE(window->lblErrInfo->isVisible());
        EXPECT_EQ(timeline(), QStringList{QStringLiteral("trace - before")});
    }
}

TEST_F(RealPathTest, AWholeNumberThatFitsGrantsWhateverItsColumnType)
{
    server->setControl(
        {{"answer_columns", QJsonObject{{"MESSAGEID", QJsonObject{{"kind", "bigint"}}},
                                        {"LIGHTCODE", QJsonObject{{"kind", "tinyint"}}}}}});

    window->ProcessBarcode(ForeignTicket);

    EXPECT_EQ(window->lblErrInfo->text(), QString());
    EXPECT_TRUE(writes().contains(QStringLiteral("DO_Writes 1 1 3 1 3"))) << "the arm opened";
    EXPECT_EQ(writes().last(), QStringLiteral("DO_Writes 1 1 0 1 3")) << "the green light";
}

// Names from the database: a ticket-type picture named in other letter case than its file is
// found as on Windows; a photo row whose UID is no GUID names no file, so the photo stored in
// the database stays on screen.
TEST_F(RealPathTest, FileNamesFromTheDatabaseFindTheirFileWhateverItsCaseButNeverLeaveTheFolder)
{
    QDir().mkpath(photoDir());
    QDir().mkpath(m_dir.path() + QStringLiteral("/outside"));
    QImage(64, 48, QImage::Format_RGB32)
        .save(m_dir.path() + QStringLiteral("/outside/outside-secret.jpg"));
    QImage(32, 24, QImage::Format_RGB32)
        .save(photoDir() + QStringLiteral("b916abc1-3c79-4fdd-a582-cee91eb263dd.jpg"));
    struct Case
    {
        const char* name;
        QJsonObject control;
        QSize photo;
    };
    const Case cases[] = {
        {"the guest's photo file in lower case", {}, QSize(32, 24)},
        {"a UID that leads out of the photo folder",
         {{"photo_columns",
           QJsonObject{
               {"UID", QJsonObject{{"kind", "varchar"}, {"value", "../outside/outside-secret"}}}}}},
         QSize(360, 450)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject control = c.control;
        control.insert("answer_columns",
                       QJsonObject{{"TTYPEIMGURL", QJsonObject{{"value", "Yetiskin.PNG"}}}});
        server->setControl(control);
        QSize shownDuringHold;
        test.pause->onPause = [&](int milliseconds) {
            if (milliseconds == 2000)
                shownDuringHold = window->dbResim->picture().size();
        };
        KioskProbe::FOkunanKartNo(*window).clear();
        QFile::remove(timelineFile());

        window->ProcessCard(ServiceCard);

        EXPECT_EQ(shownDuringHold, c.photo);
        EXPECT_EQ(window->lblErrInfo->text(), QString());
        EXPECT_TRUE(window->imgTicketType->isVisible());
        EXPECT_EQ(window->imgTicketType->picture().size(), QSize(240, 120));
        EXPECT_EQ(writes().last(), QStringLiteral("DO_Writes 1 1 0 1 3")) << "the green light";
    }
}

// The database link checked between guests: a restarted server is found, and the link made
// again, before the next guest comes; a stopped one is tried once per check, and only the trace
// list says so.
TEST_F(RealPathTest, TheIdleCheckFindsARestartedOrStoppedServerBeforeTheNextGuest)
{
    auto restarted = std::make_unique<TdsStandIn>();
    const int port = restarted->port();
    writeDatabaseIni(PassFixture::databaseSettings() +
                     QStringLiteral("[Sql Server Params]\r\nParam1=") +
                     TfMain::EnDeCrypt(restarted->oleDbString()) + QStringLiteral("\r\n"));
    window->ProcessCard(ServiceCard);
    ASSERT_EQ(window->lblErrInfo->text(), QString());
    window->tmrImageTimer(); // back to the attract screen
    const auto databaseLines = [this] { return memoLines().filter(QStringLiteral("database")); };
    const auto callsWith = [&restarted](const char* text) {
        int count = 0;
        for (const QJsonObject& call : restarted->calls())
            count += QJsonDocument(call).toJson().contains(text) ? 1 : 0;
        return count;
    };

    restarted.reset();
    restarted = std::make_unique<TdsStandIn>(port);
    window->tmrDbLinkTimer();
    EXPECT_EQ(callsWith("\"login\""), 1) << "the link was made again";
    EXPECT_EQ(callsWith("SELECT 1"), 1) << "and the server asked";
    EXPECT_TRUE(window->db->connected());
    EXPECT_TRUE(databaseLines().isEmpty());

    restarted.reset();
    window->tmrDbLinkTimer();
    window->tmrDbLinkTimer();
    EXPECT_FALSE(window->db->connected());
    ASSERT_EQ(databaseLines().size(), 2);
    EXPECT_TRUE(databaseLines()[1].endsWith(QStringLiteral(" - database connect failed")));
    EXPECT_EQ(KioskProbe::tmrDbLink(*window)->interval(), 120000) << "the checks come less often";

    restarted = std::make_unique<TdsStandIn>(port);
    window->tmrDbLinkTimer();
    EXPECT_TRUE(window->db->connected());
    EXPECT_EQ(KioskProbe::tmrDbLink(*window)->interval(), 30000);
    window->ProcessCard(QString());
    window->ProcessCard(ServiceCard);
    EXPECT_EQ(window->lblErrInfo->text(), QString());
    EXPECT_EQ(callsWith("\"login\""), 1) << "the guest's read used the link the check made";
    EXPECT_EQ(callsWith("SP_PORTAL_TOUR_READPASS"), 1);
    EXPECT_FALSE(window->lblErrInfo->isVisible());
}

} // namespace
