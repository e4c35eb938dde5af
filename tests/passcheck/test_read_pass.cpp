// The read-pass request: which incoming values ask the database, what reaches it, and how a
// failed request is reported and recovered from.
#include "tests/passcheck/PaintLog.h"
#include "tests/passcheck/PassFixture.h"
#include "tests/support/KioskProbe.h"

#include "passcheck/TicketId.h"

#include "platform/KioskError.h"
#include "platform/SqlConnection.h"
#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QLineEdit>
#include <QTimer>
#include <stdexcept>

namespace {

// The same identifier in two shapes: Ticket as the tests hand it to ProcessBarcode, TicketId as
// the TICKETID parameter must carry it, in braces and upper case.
const QString Ticket = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
const QString TicketId = QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");

// Adds nothing to PassFixture but gives these tests their own suite name. googletest builds a new
// fixture object for each test, so window and test start afresh there, while the rows of a table
// looped over inside one test share them and have to reset what they depend on.
class ReadPassTest : public PassFixture
{
};

// One row: the state before the read, the value delivered, and what must hold afterwards. card
// picks both the method called and the member that remembered is written to and rememberedAfter is
// compared with.
struct IncomingCase
{
    const char* name;
    bool card;
    const char* remembered;
    const char* incoming;
    bool sliderVisible;
    bool timerBefore;
    bool asksDatabase;
    bool returnTimerOn;
    const char* rememberedAfter;
};

TEST_F(ReadPassTest, IncomingValuesAskTheDatabaseOnlyWhenNew)
{
    // An empty value does nothing while the slider is up, so "T1" stays remembered there; with the
    // slider hidden it ends the read and forgets the value. The new ticket has to be a well-formed
    // GUID, since any other text fails before a statement is sent. After a new value the two
    // readers differ: the ticket is forgotten again, leaving "", while the card "C2" stays
    // remembered.
    const IncomingCase cases[] = {
        {"ticket: empty, nothing remembered, attract shown", false, "", "", true, false, false,
         false, ""},
        {"ticket: empty, nothing remembered, outcome shown", false, "", "", false, false, false,
         true, ""},
        {"ticket: the same ticket again", false, "T1", "T1", false, true, false, false, "T1"},
        {"ticket: empty after a ticket, outcome shown", false, "T1", "", false, false, false, true,
         ""},
        {"ticket: empty after a ticket, attract shown", false, "T1", "", true, false, false, false,
         "T1"},
        {"ticket: a new ticket", false, "", "3f2504e0-4f89-11d3-9a0c-0305e82c3301", true, false,
         true, true, ""},
        {"card: empty, nothing remembered, attract shown", true, "", "", true, false, false, false,
         ""},
        {"card: empty, nothing remembered, outcome shown", true, "", "", false, false, false, true,
         ""},
        // The same card still lying on a USB reader stops it (see test_return_timer); a
        // keyboard reader's repeated card does not keep the outcome up.
        {"card: the same card typed again", true, "C1", "C1", false, true, false, true, "C1"},
        {"card: taken away", true, "C1", "", false, false, false, false, ""},
        {"card: a new card", true, "", "C2", true, false, true, true, "C2"},
    };
    for (const IncomingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one database log, so it is emptied first; otherwise a query from an
        // earlier row would be counted in this one.
        test.database->calls.clear();
        // Only the member of the reader under test gets the remembered value and the other is
        // emptied, so a leftover from the previous row cannot influence the result.
        KioskProbe::FOkunanBarkod(*window) = c.card ? QString() : QString::fromLatin1(c.remembered);
        KioskProbe::FOkunanKartNo(*window) = c.card ? QString::fromLatin1(c.remembered) : QString();
        window->imgSlider->setVisible(c.sliderVisible);
        // Both states are set explicitly. The row with the same ticket again starts with the timer
        // running and expects it stopped, which would prove nothing if the timer had been off
        // already.
        if (c.timerBefore)
            window->armReturnTimer();
        else
            window->stopReturnTimer();

        const QString incoming = QString::fromLatin1(c.incoming);
        if (c.card)
            window->ProcessCard(incoming);
        else
            window->ProcessBarcode(incoming);

        EXPECT_EQ(callsOf(QStringLiteral("Q")).size(), c.asksDatabase ? 1u : 0u);
        EXPECT_EQ(KioskProbe::tmrImage(*window)->isActive(), c.returnTimerOn);
        EXPECT_EQ(c.card ? KioskProbe::FOkunanKartNo(*window) : KioskProbe::FOkunanBarkod(*window),
                  QString::fromLatin1(c.rememberedAfter));
    }
}

TEST_F(ReadPassTest, ACardTakenAwayResetsTheScreenWithoutAQuery)
{
    // The starting state differs from the expected one wherever a reset is checked: FSay is 4 and
    // must become 15, and imgClosed is shown and must be hidden. The two texts are marked so that
    // overwriting either of them would show.
    KioskProbe::FOkunanKartNo(*window) = QStringLiteral("C1");
    KioskProbe::FSay(*window) = 4;
    window->imgClosed->show();
    window->Label1->setText(QStringLiteral("kept"));
    window->txtKartId->setText(QStringLiteral("x"));

    window->ProcessCard(QString());

    // Looks at the whole call log rather than at "Q" alone, so a statement from any dataset would
    // fail the test.
    EXPECT_TRUE(test.database->calls.empty());
    EXPECT_EQ(window->txtKartId->text(), QStringLiteral("x")) << "a card being typed stays";
    EXPECT_EQ(KioskProbe::FSay(*window), 15);
    EXPECT_TRUE(window->imgSlider->isHidden());
    EXPECT_TRUE(window->imgClosed->isHidden());
    EXPECT_TRUE(window->cxLabel2->isHidden());
    // Unlike a ticket read, which puts the waiting text into Label1, taking the card away leaves
    // the label's text alone.
    EXPECT_EQ(window->Label1->text(), QStringLiteral("kept"));
}

TEST(TicketIdentifier, IsBracedAndUpperCasedOrRefused)
{
    EXPECT_EQ(normaliseTicketId(Ticket), TicketId);
    // Each text breaks one rule. The one without its first hyphen has an extra digit at the end,
    // so it still has 36 characters and a check of the length alone would let it through; the one
    // ending in "g" likewise has the right length and hyphens.
    const char* const refused[] = {
        "{3f2504e0-4f89-11d3-9a0c-0305e82c3301}", // already braced
        "3f2504e0-4f89-11d3-9a0c-0305e82c3301 ",  // trailing blank
        "3f2504e04f89-11d3-9a0c-0305e82c33011",   // hyphen missing
        "3f2504e0-4f89-11d3-9a0c-0305e82c330g",   // not hexadecimal
        "",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        // Caught by hand because the message is checked as well as the throw. ADD_FAILURE only
        // records the failure and does not throw, so an accepted text is reported once and the
        // catch block is skipped.
        try {
            normaliseTicketId(QString::fromLatin1(text));
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& error) {
            // The message puts its own braces around the text exactly as it was given, without
            // changing case. The empty text is therefore reported as '{}', and the one that
            // already has braces appears with two pairs.
            EXPECT_EQ(
                QString::fromUtf8(error.what()),
                QStringLiteral("'{%1}' is not a valid GUID value").arg(QString::fromLatin1(text)));
        }
    }
}

TEST_F(ReadPassTest, ATicketReachesTheDatabaseAsItsGuidWithTodaysDateAndTheTurnstile)
{
    // One second before midnight: the DATE parameter must be the start of that same day, so the
    // time of day has to be cut off and not rounded up to the next day.
    test.clock->time = QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59));
    window->ProcessBarcode(Ticket);

    const auto calls = callsOf(QStringLiteral("Q"));
    ASSERT_EQ(calls.size(), 1u);
    // Compared character by character, including the line breaks, the tabs and the trailing
    // blanks, so even a change of layout in the statement fails here.
    EXPECT_EQ(calls[0].statement,
              QStringLiteral("exec SP_PORTAL_TOUR_READPASS \r\n  @DATE = ?,\r\n"
                             "\t@TURNSTILENO = ?,\r\n\t@TICKETID = ?,\r\n\t@CARDID  = ?  "));
    EXPECT_EQ(calls[0].parameter(QStringLiteral("DATE")).toDateTime(),
              QDateTime(QDate(2026, 12, 15), QTime(0, 0)));
    EXPECT_EQ(calls[0].parameter(QStringLiteral("TURNSTILENO")).toString(), QStringLiteral("7"));
    EXPECT_EQ(calls[0].parameter(QStringLiteral("TICKETID")).toString(), TicketId);
    // The identifier that was not read goes as null, not as an empty string; the card test below
    // checks the same for TICKETID.
    EXPECT_TRUE(calls[0].parameter(QStringLiteral("CARDID")).isNull());
}

TEST_F(ReadPassTest, ACardReachesTheDatabaseExactlyAsDelivered)
{
    // The quote, the blank and the mixed case would each reveal a change on the way: escaping,
    // trimming or upper-casing. A ticket, in contrast, is rewritten by normaliseTicketId.
    const QString card = QStringLiteral("04'A2 b3");
    window->ProcessCard(card);

    const auto calls = callsOf(QStringLiteral("Q"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].parameter(QStringLiteral("CARDID")).toString(), card);
    EXPECT_TRUE(calls[0].parameter(QStringLiteral("TICKETID")).isNull());
    EXPECT_EQ(test.eventStep->steps, 0) << "the card path takes no step of the event loop";
}

TEST_F(ReadPassTest, TheTicketPathShowsTheWaitingTextAndStepsTheEventLoopOnceBeforeAsking)
{
    QString textDuringStep;
    // Runs inside ProcessBarcode, at the moment the event loop is stepped. The label's text has to
    // be copied there, because the read goes on to replace it before the call returns.
    test.eventStep->onStep = [&] {
        textDuringStep = window->Label1->text();
        EXPECT_TRUE(test.database->calls.empty());
        EXPECT_TRUE(window->imgSlider->isHidden());
    };
    window->ProcessBarcode(Ticket);
    // Also proves that the hook ran at all; without this count its two expectations could be
    // skipped unnoticed.
    EXPECT_EQ(test.eventStep->steps, 1);
    EXPECT_EQ(textDuringStep, QStringLiteral("Lütfen Bekleyiniz!"));
}

TEST_F(ReadPassTest, ATicketThatIsNotAGuidIsReportedWithoutAskingTheDatabase)
{
    window->txtKartId->setText(QStringLiteral("typed"));
    window->ProcessBarcode(QStringLiteral("not-a-guid"));

    EXPECT_TRUE(test.database->calls.empty());
    // The text given is quoted in braces, as normaliseTicketId reports it; the exception ends up
    // on the error line and does not leave ProcessBarcode.
    EXPECT_EQ(window->lblErrInfo->text(),
              QStringLiteral("'{not-a-guid}' is not a valid GUID value"));
    EXPECT_TRUE(window->lblErrInfo->isVisible());
    // The waiting text is still there because the value is refused after that text is set but
    // before the welcome replaces it, which happens only once the link is open.
    EXPECT_EQ(window->Label1->text(), QStringLiteral("Lütfen Bekleyiniz!"));
    EXPECT_TRUE(KioskProbe::tmrImage(*window)->isActive());
    EXPECT_TRUE(KioskProbe::FOkunanBarkod(*window).isEmpty());
    EXPECT_EQ(window->txtKartId->text(), QStringLiteral("typed")) << "a card being typed stays";
}

TEST_F(ReadPassTest, EveryOpenAddsOneTraceLineAlsoWhenTheProcedureFails)
{
    test.database->failNextRun = QStringLiteral("Could not find stored procedure");
    window->ProcessBarcode(Ticket);
    // The trace line is written before the statement runs, so a failure of the procedure does not
    // suppress it, and it must appear exactly once both in the timeline and in the memo.
    EXPECT_EQ(timeline().filter(QStringLiteral("trace - before")).size(), 1);
    EXPECT_TRUE(memoLines().last().endsWith(QStringLiteral(" - before")));
    // The first eight characters of a memo line are the time as hh:mm:ss.
    EXPECT_EQ(memoLines().last().left(8), QStringLiteral("10:20:30"));
}

// message and kind are set independently, so a row can pair the words of a lost link with kind
// General and expect no reconnect.
struct FailureCase
{
    const char* name;
    bool card;
    const char* message;
    KioskError::Kind kind;
    bool reconnects;
};

// A failed request of either reader goes on the error line; a lost link is rebuilt. What the
// kiosk acts on is the kind the database layer gave the error, not the words of its message.
TEST_F(ReadPassTest, AFailedRequestIsShownAndALostLinkRebuilt)
{
    const auto General = KioskError::Kind::General;
    const auto Lost = KioskError::Kind::ConnectionLost;
    const FailureCase cases[] = {
        {"ticket, plain error", false, "Could not find stored procedure", General, false},
        {"ticket, lost link", false, "Bağlantı başarısız oldu. Unexpected EOF", Lost, true},
        {"ticket, the words but no lost link", false,
         "[FreeTDS] Bağlantı başarısız oldu: Unable to connect", General, false},
        {"card, plain error", true, "Could not find stored procedure", General, false},
        {"card, lost link", true, "Bağlantı başarısız oldu. Adaptive Server connection failed",
         Lost, true},
    };
    int value = 0;
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Connected before the counts are taken, so that this connect is not counted and the row's
        // statement fails on an open link. Any connect counted afterwards is the rebuilding of the
        // link.
        window->db->setConnected(true);
        const int disconnectsBefore = test.database->disconnects;
        const qsizetype connectsBefore = test.database->connectionStrings.size();
        test.database->failNextRun = QString::fromUtf8(c.message);
        test.database->failNextRunKind = c.kind;

        // Each row needs a value not seen before, since a repeated card would not be asked for.
        // For tickets the counter is padded to two digits: 1 gives an identifier ending in "3301",
        // 2 one ending in "3302", which keeps the length a GUID needs.
        const QString number = QString::number(++value);
        if (c.card)
            window->ProcessCard(number);
        else
            window->ProcessBarcode(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c33%1")
                                       .arg(value, 2, 10, QChar(u'0')));

        EXPECT_EQ(window->lblErrInfo->text(), QString::fromUtf8(c.message));
        EXPECT_TRUE(window->lblErrInfo->isVisible());
        // A lost link costs exactly one disconnect and one connect, while a plain error leaves the
        // link as it is. Either way the kiosk ends the row connected.
        EXPECT_EQ(test.database->disconnects - disconnectsBefore, c.reconnects ? 1 : 0);
        EXPECT_EQ(test.database->connectionStrings.size() - connectsBefore, c.reconnects ? 1 : 0);
        EXPECT_TRUE(window->db->connected());
    }
}

TEST_F(ReadPassTest, AReconnectThatFailsIsShownAndTheTicketIsStillForgotten)
{
    // With the link open, the first failure comes from the statement and the second from the
    // reconnect that follows it. The two messages differ, so the error line shows which of them
    // was kept: the later one.
    window->db->setConnected(true);
    test.database->failNextRun = QStringLiteral("Bağlantı başarısız oldu");
    test.database->failNextRunKind = KioskError::Kind::ConnectionLost;
    test.database->connectFailure = QStringLiteral("Bağlantı başarısız oldu: server is down");

    window->ProcessBarcode(Ticket);

    EXPECT_EQ(window->lblErrInfo->text(),
              QStringLiteral("Bağlantı başarısız oldu: server is down"));
    EXPECT_FALSE(window->db->connected());
    // A remembered ticket would be taken for a repeat and not asked for, so the failed read has to
    // forget it even when the reconnect throws as well.
    EXPECT_TRUE(KioskProbe::FOkunanBarkod(*window).isEmpty())
        << "the same ticket can be tried again";
    EXPECT_TRUE(KioskProbe::tmrImage(*window)->isActive());

    test.database->connectFailure.clear();
    window->ProcessBarcode(Ticket);
    // The log keeps the statement that failed too: one from the first read and one from the retry,
    // which had to open the link itself.
    EXPECT_EQ(callsOf(QStringLiteral("Q")).size(), 2u);
    EXPECT_TRUE(window->db->connected());
}

// The link is made again at once, which holds the window up to the login time-out: the guest
// reads why the pass was not checked meanwhile.
TEST_F(ReadPassTest, ALostLinksMessageIsOnScreenWhileTheLinkIsMadeAgain)
{
    window->db->setConnected(true);
    PaintLog paints(*window);
    // Qt sends paint events only to an exposed window, so without this the log could not tell a
    // missing repaint from a window that is not on screen.
    ASSERT_TRUE(paints.exposed());
    test.database->failNextRun = QStringLiteral("Bağlantı başarısız oldu");
    test.database->failNextRunKind = KioskError::Kind::ConnectionLost;
    QStringList seen;
    // Set after setConnected(true), so only the reconnect is recorded. It reads what has been
    // painted, not what the widgets hold: a text set but not yet painted would be missing here.
    test.database->onConnect = [&] { seen << paints.onScreen(); };

    window->ProcessBarcode(Ticket);

    // One entry means one connect. Label1 already has the welcome, as the link was open and the
    // read had got as far as its statement.
    EXPECT_EQ(seen, QStringList{QStringLiteral(
                        "Label1 \"HOŞGELDİNİZ\" | lblErrInfo \"Bağlantı başarısız oldu\"")});
}

// Against a server that accepts and never answers, every connect holds the window for the whole
// login time-out; one that has just failed is not tried again at once.
TEST_F(ReadPassTest, AConnectThatFailsIsNotRepeatedAtOnce)
{
    const QString failure = QStringLiteral("Bağlantı başarısız oldu. [FreeTDS]Login timeout");
    // Stays set for both rounds, so the card read meets the same dead server as the ticket read
    // before it.
    test.database->connectFailure = failure;
    for (const bool card : {false, true}) {
        SCOPED_TRACE(card ? "card" : "ticket");
        const qsizetype connectsBefore = test.database->connectionStrings.size();
        if (card)
            window->ProcessCard(QStringLiteral("C1"));
        else
            window->ProcessBarcode(Ticket);

        // One connect for each read: when the connect itself fails, the read ends there. Only a
        // link lost while a statement runs is followed by a connect within the same read.
        EXPECT_EQ(test.database->connectionStrings.size() - connectsBefore, 1);
        EXPECT_EQ(window->lblErrInfo->text(), failure);
        EXPECT_TRUE(window->lblErrInfo->isVisible());
        EXPECT_FALSE(window->db->connected());
    }
    EXPECT_TRUE(KioskProbe::FOkunanBarkod(*window).isEmpty())
        << "the same ticket can be tried again";
    // No connect succeeded, so neither read got as far as sending its statement.
    EXPECT_TRUE(callsOf(QStringLiteral("Q")).empty());
}

// Whatever fails on the read path is shown, and the read ends as every read does: the ticket is
// forgotten and the return timer armed.
TEST_F(ReadPassTest, EveryKindOfErrorOnTheReadPathEndsTheReadTheSameWay)
{
    struct Case
    {
        const char* name;
        // Called from the database's answer, so the exception comes out of the query just where a
        // result would be returned.
        std::function<void()> fail;
        QString message;
    };
    const Case cases[] = {
        {"the kiosk's own error", [] { throw KioskError(QStringLiteral("Sunucu hatası")); },
         QStringLiteral("Sunucu hatası")},
        {"a standard error", [] { throw std::out_of_range("Değer aralık dışında"); },
         QStringLiteral("Değer aralık dışında")},
        {"anything else", [] { throw 42; }, QStringLiteral("Unknown error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The return after fail() is never reached, but the compiler cannot know that fail()
        // throws and the lambda has to return a SqlAnswer.
        test.database->answer = [&c](const DatasetCall&) -> SqlAnswer {
            c.fail();
            return {};
        };
        // Otherwise the timer armed by the previous row would satisfy the check at the end of this
        // one.
        window->stopReturnTimer();

        // The int matters most here: it does not derive from std::exception, so it takes a
        // catch-all handler to keep it inside ProcessBarcode. The same ticket serves all three
        // rows because each read forgets it.
        EXPECT_NO_THROW(window->ProcessBarcode(Ticket));

        EXPECT_EQ(window->lblErrInfo->text(), c.message);
        EXPECT_TRUE(window->lblErrInfo->isVisible());
        EXPECT_TRUE(KioskProbe::FOkunanBarkod(*window).isEmpty());
        EXPECT_TRUE(KioskProbe::tmrImage(*window)->isActive());
    }
}

// The idle check: some 30 s after the start or the last request, and only while the attract
// screen is up, never during a pass.
TEST_F(ReadPassTest, TheIdleCheckAsksTheServerOnlyOnTheAttractScreen)
{
    const auto checks = [this] { return callsOf(QStringLiteral("qLinkCheck")).size(); };
    // Stopped first, so that finding it active afterwards shows that the request started it again.
    KioskProbe::tmrDbLink(*window)->stop();

    window->ProcessBarcode(Ticket);
    EXPECT_TRUE(KioskProbe::tmrDbLink(*window)->isActive());
    EXPECT_EQ(KioskProbe::tmrDbLink(*window)->interval(), 30000);

    // The timer handlers are called directly, which makes a tick happen at a chosen moment without
    // waiting for the real interval.
    window->tmrDbLinkTimer();
    EXPECT_EQ(checks(), 0u) << "the outcome is still on screen";

    // Ends the outcome and brings the attract screen back, which the next check needs before it
    // will ask the server.
    window->tmrImageTimer();
    window->tmrDbLinkTimer();
    ASSERT_EQ(checks(), 1u);
    EXPECT_EQ(callsOf(QStringLiteral("qLinkCheck"))[0].statement, QStringLiteral("SELECT 1"));
    EXPECT_EQ(callsOf(QStringLiteral("qLinkCheck"))[0].timeLimitSeconds, 15)
        << "no longer than a connect may take: the login time-out";
    EXPECT_FALSE(callsOf(QStringLiteral("Q"))[0].timeLimitSeconds.has_value())
        << "a guest's request keeps the command time-out";
    EXPECT_TRUE(window->db->connected());

    // A pass that steps the event loop lets the check's tick in; it must do nothing there.
    test.eventStep->onStep = [this] { window->tmrDbLinkTimer(); };
    window->ProcessBarcode(Ticket);
    // Still the one check from before: by the time the ticket path steps the event loop the slider
    // is already hidden, so the tick finds no attract screen.
    EXPECT_EQ(checks(), 1u);
}

TEST_F(ReadPassTest, TheIdleCheckMakesALostLinkAgainAndTriesAFailedConnectOncePerCheck)
{
    answer(grantRow());
    window->ProcessBarcode(Ticket);
    window->tmrImageTimer();
    // Counts connects since the start of the test. The guest's read made the first, and each later
    // expectation adds to that running total.
    const auto connects = [this] { return test.database->connectionStrings.size(); };
    const auto databaseLines = [this] { return memoLines().filter(QStringLiteral("database")); };
    ASSERT_EQ(connects(), 1);

    // The check's statement finds the link dead; that check has waited long enough, so the link
    // is made again by the next one.
    test.database->answer = [this](const DatasetCall& call) {
        // Drops the link while the check's own statement is being answered, so the check starts on
        // an open link and only finds out by asking.
        if (call.dataset == QLatin1String("qLinkCheck"))
            test.connection->dropLink();
        return FakeDatabase::noRow({});
    };
    window->tmrDbLinkTimer();
    EXPECT_EQ(connects(), 1);
    EXPECT_FALSE(window->db->connected());
    ASSERT_EQ(databaseLines().size(), 1);
    EXPECT_TRUE(databaseLines()[0].endsWith(QStringLiteral(" - database link lost")));
    // Removes the hook, so that later checks no longer drop the link.
    test.database->answer = nullptr;
    window->tmrDbLinkTimer();
    EXPECT_EQ(connects(), 2);
    EXPECT_TRUE(window->db->connected());

    // The server goes down: one connect per check, each failure noted.
    test.connection->dropLink();
    test.database->connectFailure = QStringLiteral("Bağlantı başarısız oldu. refused");
    window->tmrDbLinkTimer();
    EXPECT_EQ(connects(), 3);
    EXPECT_FALSE(window->db->connected());
    window->tmrDbLinkTimer();
    EXPECT_EQ(connects(), 4);
    // Three lines in all: the lost link from the first check and one failed connect from each of
    // the last two. Successful connects add none, which is why the count is still 3 further down.
    ASSERT_EQ(databaseLines().size(), 3);
    EXPECT_TRUE(databaseLines()[2].endsWith(QStringLiteral(" - database connect failed")));

    // Back again: the next check connects, and nothing is wrong any more.
    test.database->connectFailure.clear();
    window->tmrDbLinkTimer();
    EXPECT_EQ(connects(), 5);
    EXPECT_TRUE(window->db->connected());
    EXPECT_EQ(databaseLines().size(), 3);
    window->tmrDbLinkTimer();
    EXPECT_EQ(connects(), 5) << "a link that answers is kept";
    // Six checks have run, but only the first and the last found an open link and sent the
    // statement. The other four had to connect and left it at that.
    EXPECT_EQ(callsOf(QStringLiteral("qLinkCheck")).size(), 2u);
    EXPECT_FALSE(window->lblErrInfo->isVisible()) << "nothing of it for the guests";
}

// A server that never answers the login holds the window at each check, so the checks come ever
// less often while connects fail, and as often as before once the server answers or a guest comes.
TEST_F(ReadPassTest, TheIdleCheckWaitsLongerAfterEachFailedConnect)
{
    answer(grantRow());
    window->ProcessBarcode(Ticket);
    window->tmrImageTimer();
    test.connection->dropLink();
    test.database->connectFailure = QStringLiteral("Bağlantı başarısız oldu. time-out");

    // The interval starts from 30000 and doubles with each failed connect: 60000, 120000, 240000.
    // The next step would be 480000 but is held at 300000, where it stays.
    const int expected[] = {60000, 120000, 240000, 300000, 300000};
    for (int interval : expected) {
        window->tmrDbLinkTimer();
        EXPECT_EQ(KioskProbe::tmrDbLink(*window)->interval(), interval);
    }
    EXPECT_TRUE(KioskProbe::tmrDbLink(*window)->isActive());

    test.database->connectFailure.clear();
    window->tmrDbLinkTimer();
    EXPECT_TRUE(window->db->connected());
    EXPECT_EQ(KioskProbe::tmrDbLink(*window)->interval(), 30000) << "the server answers again";

    test.connection->dropLink();
    test.database->connectFailure = QStringLiteral("Bağlantı başarısız oldu. time-out");
    window->tmrDbLinkTimer();
    window->tmrDbLinkTimer();
    // Two failures give 120000 only if counting began again from 30000; had the successful connect
    // not reset the wait, it would be at the upper limit.
    EXPECT_EQ(KioskProbe::tmrDbLink(*window)->interval(), 120000);
    // The connect failure is still in force, so this read cannot reach the server either. The
    // request alone is enough to bring the interval back.
    window->ProcessBarcode(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_EQ(KioskProbe::tmrDbLink(*window)->interval(), 30000) << "a guest's request";
}

// The database away: a guest's read fails. Once it is back, the same guest's next tap or scan
// is asked for, on every path; it is no repeat of a read that got no answer.
TEST_F(ReadPassTest, AFailedRequestForgetsItsValue)
{
    for (const bool card : {false, true}) {
        SCOPED_TRACE(card ? "keyboard card" : "ticket");
        test.database->calls.clear();
        // With the link down, the first read already fails at its connect and sends no statement,
        // so the single "Q" counted below belongs to the second read.
        window->db->setConnected(false);
        test.database->connectFailure = QStringLiteral("Bağlantı başarısız oldu. refused");
        // Delivers the same value on each call; the second call would be ignored as a repeat if
        // the first had left its value remembered.
        const auto read = [this, card] {
            if (card)
                window->ProcessCard(QStringLiteral("04A2B3C4D5E6F7"));
            else
                window->ProcessBarcode(Ticket);
        };
        read();
        EXPECT_TRUE(window->lblErrInfo->isVisible());

        test.database->connectFailure.clear();
        read();
        EXPECT_EQ(callsOf(QStringLiteral("Q")).size(), 1u) << "the next tap is asked for";
    }
}

struct FailureAfterGrantCase
{
    const char* name;
    // Arranges for the next request to fail. It is called only after the grant has gone through,
    // since otherwise the grant itself would meet the failure.
    std::function<void()> fail;
};

// A grant leaves its light on and the idle countdown running; a request that then fails after
// it was prepared must leave the countdown running, or the light stays on for good.
TEST_F(ReadPassTest, AFailedRequestAfterAGrantLeavesTheCountdownRunning)
{
    FakeDatabase& database = *test.database;
    const FailureAfterGrantCase cases[] = {
        {"malformed answer",
         [&database] {
             database.answer = [](const DatasetCall&) {
                 return FakeDatabase::noRow({QStringLiteral("MESSAGEID")});
             };
         }},
        {"procedure error",
         [&database] { database.failNextRun = QStringLiteral("Could not find stored procedure"); }},
        {"link lost at send",
         [&database] {
             database.failNextRun = QStringLiteral("Bağlantı başarısız oldu. EOF");
             database.failNextRunKind = KioskError::Kind::ConnectionLost;
         }},
        {"ticket that is no GUID", [] {}},
    };
    int value = 0;
    for (const FailureAfterGrantCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each row, because the malformed answer of the first row would otherwise
        // still be in place for the next grant.
        answer(grantRow());
        window->ProcessCard(QStringLiteral("GRANTED-%1").arg(++value));
        ASSERT_TRUE(KioskProbe::tmrIdle(*window)->isActive());
        c.fail();

        // The ticket row has an empty fail, as its error comes from the value itself, and it is
        // recognised by the start of its name. Renamed, it would send a card that meets the grant
        // answer, and nothing would fail.
        if (QByteArray(c.name).startsWith("ticket"))
            window->ProcessBarcode(QStringLiteral("not-a-guid"));
        else
            window->ProcessCard(QStringLiteral("FAILED-%1").arg(value));

        EXPECT_TRUE(window->lblErrInfo->isVisible());
        EXPECT_TRUE(KioskProbe::tmrIdle(*window)->isActive());
        EXPECT_EQ(KioskProbe::FSay(*window), 15);
        // Removes the writes made by the grant, so that writes() below holds only what the
        // countdown does.
        QFile::remove(timelineFile());
        // FSay stands at 15, so sixteen ticks are enough to bring the countdown to its end and
        // stop the timer.
        for (int tick = 0; tick < 16; ++tick)
            window->tmrIdleTimer();
        EXPECT_FALSE(KioskProbe::tmrIdle(*window)->isActive());
        // The whole list is compared, so the three writes must come in this order and only once
        // over all the ticks. The extra parentheses are needed because the preprocessor would
        // otherwise split the macro's arguments at the commas inside the braces.
        EXPECT_EQ(writes(), (QStringList{QStringLiteral("DO_Writes 1 1 0 1 0"),
                                         QStringLiteral("DO_Writes 1 1 1 1 0"),
                                         QStringLiteral("DO_Writes 1 1 2 1 0")}))
            << "the countdown's end switches the lights off";
    }
}

TEST_F(ReadPassTest, AKeyboardReadersCardArmsTheReturnTimer)
{
    window->ProcessCard(QStringLiteral("04A2B3C4D5E6F7"));
    EXPECT_TRUE(KioskProbe::tmrImage(*window)->isActive());
}

// Runs the kiosk with KeyboardEmulation=0, so a card comes from a USB reader. Here a card read
// does not arm the return timer, whereas the same card from a keyboard reader does.
class UsbReadPassTest : public PassFixture
{
protected:
    QString config() const override
    {
        return QStringLiteral("[KartOkuyucu]\r\nKeyboardEmulation=0\r\n[Turnike]\r\nID=7\r\n");
    }
};

// A card left on the reader while the database is away is asked for again at the next poll.
TEST_F(UsbReadPassTest, AFailedRequestForgetsTheCard)
{
    test.database->connectFailure = QStringLiteral("Bağlantı başarısız oldu. refused");
    window->ProcessCard(QStringLiteral("04A2B3C4D5E6F7"));
    test.database->connectFailure.clear();
    window->ProcessCard(QStringLiteral("04A2B3C4D5E6F7"));
    // The first read failed at its connect and sent nothing, so the one statement is from the
    // second read of the same card.
    EXPECT_EQ(callsOf(QStringLiteral("Q")).size(), 1u);
}

TEST_F(UsbReadPassTest, AUsbReadersCardLeavesTheReturnToThePoll)
{
    window->ProcessCard(QStringLiteral("04A2B3C4D5E6F7"));
    EXPECT_FALSE(KioskProbe::tmrImage(*window)->isActive());
}

struct PaintedWaitsCase
{
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores only; the names in the looped tables above may contain blanks because they
    // are only traced.
    const char* name;
    bool card;
    // One entry for each moment observed, in the order they happen, made of the moment's label and
    // what was painted at that time.
    QStringList seen;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PaintedWaitsCase. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const PaintedWaitsCase& c, std::ostream* out)
{
    *out << c.name;
}

class PaintedWaitsTest : public PassFixture, public ::testing::WithParamInterface<PaintedWaitsCase>
{
};

// The event loop's step, the connect and the query each block the thread, so what the guest sees
// meanwhile is what was painted before: the slider gone and the waiting text, then the welcome.
TEST_P(PaintedWaitsTest, TheScreenIsPaintedBeforeEachWaitForTheDatabase)
{
    const PaintedWaitsCase& c = GetParam();
    PaintLog paints(*window);
    ASSERT_TRUE(paints.exposed());
    // The read then has to connect; on an open link there would be no connect entry.
    window->db->setConnected(false);
    QStringList seen{QStringLiteral("before: ") + paints.onScreen()};
    test.eventStep->onStep = [&] { seen << QStringLiteral("step: ") + paints.onScreen(); };
    test.database->onConnect = [&] { seen << QStringLiteral("connect: ") + paints.onScreen(); };
    // Records the screen before it returns the answer, so the entry shows what the guest sees
    // during the query and not the refusal that follows.
    test.database->answer = [&](const DatasetCall&) {
        seen << QStringLiteral("query: ") + paints.onScreen();
        return FakeDatabase::readPassAnswer(refusalRow(QStringLiteral("Geçersiz bilet!"), 1));
    };

    if (c.card)
        window->ProcessCard(QStringLiteral("04A2B3C4D5E6F7"));
    else
        window->ProcessBarcode(Ticket);

    // Comparing whole lists checks order and number too: a second step or connect would add an
    // entry, and a wait that was skipped would leave one out.
    EXPECT_EQ(seen, c.seen);
}

// The waiting text stays up through the connect, and the welcome is painted between the connect
// and the query. The card's list has no step entry because that path does not step the event loop.
const PaintedWaitsCase paintedWaitsCases[] = {
    {"Ticket",
     false,
     {QStringLiteral("before: imgSlider (in part)"),
      QStringLiteral("step: Label1 \"Lütfen Bekleyiniz!\""),
      QStringLiteral("connect: Label1 \"Lütfen Bekleyiniz!\""),
      QStringLiteral("query: Label1 \"HOŞGELDİNİZ\"")}},
    {"Card",
     true,
     {QStringLiteral("before: imgSlider (in part)"),
      QStringLiteral("connect: Label1 \"Lütfen Bekleyiniz!\""),
      QStringLiteral("query: Label1 \"HOŞGELDİNİZ\"")}},
};

INSTANTIATE_TEST_SUITE_P(Readers, PaintedWaitsTest, ::testing::ValuesIn(paintedWaitsCases),
                         [](const ::testing::TestParamInfo<PaintedWaitsCase>& info) {
                             // Uses the case's name in place of an index, so the ticket case is
                             // listed with the ending "/Ticket" and can be picked by a filter.
                             return info.param.name;
                         });

} // namespace
