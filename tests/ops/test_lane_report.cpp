// The lane report: the journal line each event of the kiosk becomes, links journalled only when
// they change, and the same events counted in the lane's metrics.
#include "ops/LaneReport.h"

#include "ops/CheckLine.h"
#include "ops/Journal.h"

#include "tests/support/QtPrinting.h"
#include "tests/support/TestPlatform.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Feeds kiosk events to a LaneReport and checks both results: the journal lines and the metrics. A
// Qt message handler turns each message into its journal line and appends it to this list, which
// the tests compare whole or filtered. The fixture installs the handler and offers start(), which
// creates the metrics; before it metrics() is null and events are only journalled. A table checks
// the wording of each line on a fresh report, and the later tests check what depends on earlier
// events: links, service buttons, counts and the writing of the metrics file.
QStringList captured;

// Journal::line adds the priority in front, such as <6> for information, <4> for a warning and <3>
// for an error. The last character is cut off, so the expected texts carry no line end; chopped(1)
// needs a text of at least one character.
void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    captured += QString::fromUtf8(Journal::line(type, context.category, text)).chopped(1);
}

class LaneReportTest : public ::testing::Test
{
protected:
    LaneReportTest()
    {
        captured.clear();
        // The handler is global to the process, so the previous one is kept for the destructor.
        // The report member is already constructed at this point, so nothing it might say while
        // being built is captured.
        m_previous = qInstallMessageHandler(capture);
    }
    // Runs before the members are destroyed, so the old handler is back in place by the time the
    // report goes away.
    ~LaneReportTest() override { qInstallMessageHandler(m_previous); }

    // Without a file name the metrics exist only in memory, which is enough for the tests that
    // read them through metricLines().
    void start(const QString& metricsFile = QString())
    {
        report.started({QStringLiteral("1.0.0"), QStringLiteral("7")}, false, metricsFile, clock);
        // Drops the start line, so a test sees only what its own events journal.
        captured.clear();
    }

    // The metrics' lines that start with the prefix.
    QStringList metricLines(const QString& prefix) const
    {
        // Needs start() first, since metrics() is null before it. The lines come from the text in
        // memory and not from the file, so they are current even while a pass holds back the
        // writing.
        QStringList lines;
        for (const QString& line : report.metrics()->exposition().split(u'\n')) {
            if (line.startsWith(prefix))
                lines += line;
        }
        return lines;
    }

    // No test here sets its time, and none compares a timestamp.
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
    LaneReport report;

private:
    QtMessageHandler m_previous = nullptr;
};

// One row of the table: the name shown on failure, the event run on a fresh report, and the single
// journal line expected, in UTF-8. An event that needs a preparing step clears the captured lines
// before its last call, so only the line under test is left.
struct LineCase
{
    const char* name;
    std::function<void(LaneReport&)> event;
    const char* line;
};

TEST_F(LaneReportTest, EachEventIsOneJournalLine)
{
    const std::vector<LineCase> cases = {
        {"start",
         [this](LaneReport& r) {
             r.started({QStringLiteral("1.0.0"), QStringLiteral("7")}, true, QString(), clock);
         },
         "<6>kelvora.service: start: version 1.0.0, turnstile 7, test mode yes"},
        {"no turnstile number",
         [](LaneReport& r) { r.turnstileNumberMissing(QStringLiteral("/etc/x/Config.ini")); },
         "<3>kelvora.service: start refused: [Turnike] ID is missing in /etc/x/Config.ini"},
        {"end", [](LaneReport& r) { r.ended(); }, "<6>kelvora.service: end"},
        {"unusable setting",
         [](LaneReport& r) {
             // A failed check becomes a warning made of the setting's name, the reason and, after
             // a semicolon, the file it came from.
             r.settingChecked(failed(QStringLiteral("Config.ini [Turnike] Port"),
                                     QStringLiteral("\"x\" is not a port from 1 to 65535")),
                              QStringLiteral("/etc/x/Config.ini"));
         },
         "<4>kelvora.settings: Config.ini [Turnike] Port: \"x\" is not a port from 1 to 65535; "
         "file /etc/x/Config.ini"},
        {"ticket read",
         [](LaneReport& r) { r.read(ReadKind::Ticket, QStringLiteral("b916abc1-3c79")); },
         "<6>kelvora.pass: ticket read: b916abc1-3c79"},
        {"card read", [](LaneReport& r) { r.read(ReadKind::Card, QStringLiteral("KART'0001")); },
         "<6>kelvora.pass: card read: KART'0001"},
        {"granted",
         [](LaneReport& r) {
             // The Turkish letters must come through the conversion to UTF-8 and back unchanged.
             // In the next case all texts are empty: the message keeps its quotes, and the line
             // ends with a space after "light code".
             r.answered(true, QStringLiteral("1"), QStringLiteral("Geçiş onaylandı"),
                        QStringLiteral("0"));
         },
         "<6>kelvora.pass: granted: MESSAGEID 1, MESSAGE \"Geçiş onaylandı\", light code 0"},
        {"refused with an empty answer",
         [](LaneReport& r) { r.answered(false, QStringLiteral("3"), QString(), QString()); },
         "<6>kelvora.pass: refused: MESSAGEID 3, MESSAGE \"\", light code "},
        {"request failed after a card",
         [](LaneReport& r) {
             // The read has to come first: the failure call is not told the kind, and "card" in
             // its line comes from this read. The read's own line is then cleared away.
             r.read(ReadKind::Card, QStringLiteral("04A2"));
             captured.clear();
             r.requestFailed(QStringLiteral("Bağlantı başarısız oldu. refused"));
         },
         "<4>kelvora.pass: card request failed: Bağlantı başarısız oldu. refused"},
        {"photo not shown after a ticket",
         [](LaneReport& r) {
             // As with the failed request, the word "ticket" in the line is taken from the read
             // before it.
             r.read(ReadKind::Ticket, QStringLiteral("3f2504e0"));
             captured.clear();
             r.photoNotShown(QStringLiteral("/srv/fotograflar/X.jpg: not a JPEG picture"));
         },
         "<4>kelvora.pass: ticket photo not shown: /srv/fotograflar/X.jpg: not a JPEG picture"},
        {"output written", [](LaneReport& r) { r.outputWritten(3, true, QString()); },
         "<6>kelvora.io: output 3 (arm) on: done"},
        {"output failed",
         [](LaneReport& r) {
             // The third argument decides the result: a reason makes the line a warning with
             // "failed", an empty one gives "done". The flag only chooses between "on" and "off".
             r.outputWritten(0, false,
                             QStringLiteral("no answer from 127.0.0.1:502 within 1000 ms"));
         },
         "<4>kelvora.io: output 0 (green light) off: failed, no answer from 127.0.0.1:502 within "
         "1000 ms"},
        {"output of a channel without a name",
         [](LaneReport& r) { r.outputWritten(7, true, QString()); },
         "<6>kelvora.io: output 7 on: done"},
        {"service button",
         [](LaneReport& r) {
             // Pressing a button journals nothing by itself; the line is made in
             // serviceButtonDone(). The clear in between removes the line of output 3. The
             // button's line has priority 4 even when everything worked.
             r.serviceButtonPressed(QStringLiteral("Kolu Aç"), QStringLiteral("release the arm"));
             r.outputWritten(3, true, QString());
             captured.clear();
             r.serviceButtonDone();
         },
         "<4>kelvora.service: service button \"Kolu Aç\" (release the arm): done"},
        {"start refused for the settings",
         [](LaneReport& r) {
             r.startRefused(QStringLiteral("Unable to write to /etc/x/Config.ini"));
         },
         "<3>kelvora.service: start refused: reading the settings failed (Unable to write to "
         "/etc/x/Config.ini), so the turnstile's number is unknown; the kiosk writes its settings "
         "back at every start"},
        {"error in a message box",
         [](LaneReport& r) { r.errorBoxShown(QStringLiteral("'x' is not a valid integer value")); },
         "<3>kelvora.service: error shown in a message box: 'x' is not a valid integer value"},
        {"scanner error on an open port",
         [](LaneReport& r) { r.deviceError(Link::Scanner, QStringLiteral("Write error")); },
         "<4>kelvora.scanner: scanner error: Write error"},
        {"card reader poll failed",
         [](LaneReport& r) { r.cardPollFailed(QStringLiteral("Q: Field 'X' not found")); },
         "<4>kelvora.card: card reader poll failed: Q: Field 'X' not found"},
        {"database down",
         [](LaneReport& r) { r.linkDown(Link::Database, QStringLiteral("Login timeout expired")); },
         "<4>kelvora.db: database link down: Login timeout expired"},
        {"I/O module up",
         [](LaneReport& r) { r.linkUp(Link::IoModule, QStringLiteral("127.0.0.1:502")); },
         "<6>kelvora.io: I/O module link up: 127.0.0.1:502"},
        {"scanner down",
         [](LaneReport& r) {
             // The link decides the category of the line, here kelvora.scanner, and the detail
             // follows after a colon. In the next case there is no detail, and the colon is left
             // out with it.
             r.linkDown(Link::Scanner, QStringLiteral("open: No such file or directory"));
         },
         "<4>kelvora.scanner: scanner link down: open: No such file or directory"},
        {"card reader up without detail", [](LaneReport& r) { r.linkUp(Link::CardReader); },
         "<6>kelvora.card: card reader link up"},
        {"error line",
         [](LaneReport& r) { r.errorShown(QStringLiteral("Turnikeye bağlanamadı! IP:10.0.0.9")); },
         "<4>kelvora.service: error line: Turnikeye bağlanamadı! IP:10.0.0.9"},
    };
    for (const LineCase& c : cases) {
        // Each case gets its own report, because a report remembers the state of the links and the
        // kind of the last read; a shared one would let an earlier case change a later line.
        LaneReport fresh;
        captured.clear();
        c.event(fresh);
        // The whole list is compared, so an event that journals nothing or more than one line
        // fails too. The case's name is printed, as all cases fail at this same place.
        EXPECT_EQ(captured, QStringList{QString::fromUtf8(c.line)}) << c.name;
    }
}

// A service button's line comes after its work, and a failure on the way is not taken for done.
TEST_F(LaneReportTest, AServiceButtonSaysWhatFailedWhileItWorked)
{
    // Sets the link to down before the button is pressed, so that the same report during the
    // button's work is a repetition and gives no link line of its own.
    report.linkDown(Link::IoModule, QStringLiteral("no answer from 10.0.0.9:502 within 1000 ms"));
    report.serviceButtonPressed(QStringLiteral("Kırmızı (1)"),
                                QStringLiteral("switch the red light on"));
    // Nothing about the button may be journalled yet: at this point it is not known whether its
    // work will succeed.
    EXPECT_EQ(captured.filter(QStringLiteral("service button")), QStringList());
    // The link was down already: no new link line, but the button's line names it.
    report.linkDown(Link::IoModule, QStringLiteral("no answer from 10.0.0.9:502 within 1000 ms"));
    // The second failure between press and done. The button's line lists both in the order they
    // happened, the link first and then output 1, joined by a semicolon.
    report.outputWritten(1, true, QStringLiteral("not connected to 10.0.0.9:502"));
    report.serviceButtonDone();
    // Comes after the button's line was made, so this failure belongs to no button and must not
    // appear in it.
    report.outputWritten(0, true, QStringLiteral("not connected to 10.0.0.9:502"));
    report.serviceButtonDone(); // nothing pressed any more
    // Exactly one line is expected from the two calls of serviceButtonDone(), which shows that the
    // first one ends the press.
    EXPECT_EQ(captured.filter(QStringLiteral("service button")),
              QStringList{QStringLiteral(
                  "<4>kelvora.service: service button \"Kırmızı (1)\" (switch the red light "
                  "on): failed, I/O module link down: no answer from 10.0.0.9:502 within 1000 "
                  "ms; output 1 (red light) on: not connected to 10.0.0.9:502")});
}

TEST_F(LaneReportTest, AUsableSettingSaysNothing)
{
    // The same call as for a failed check in the table above, but with a passed one: only the
    // unusable settings are worth a line.
    report.settingChecked(
        passed(QStringLiteral("Config.ini [Turnike] Port"), QStringLiteral("502")),
        QStringLiteral("/etc/x/Config.ini"));
    EXPECT_EQ(captured, QStringList());
}

// A device looked for every few seconds reports the same state again and again; only a change
// is worth a line, and the first report of a link is one.
TEST_F(LaneReportTest, ALinkIsJournalledOnlyWhenItChanges)
{
    report.linkDown(Link::Scanner, QStringLiteral("open: No such file or directory"));
    report.linkDown(Link::Scanner, QStringLiteral("open: No such file or directory"));
    // The reason is new but the link is still down, so there is no line: the state is compared,
    // not the detail.
    report.linkDown(Link::Scanner, QStringLiteral("open: Permission denied"));
    report.linkUp(Link::Scanner, QStringLiteral("/dev/ttyUSB0"));
    report.linkUp(Link::Scanner, QStringLiteral("/dev/ttyUSB0"));
    // Each link has its own state: the database's first report gives a line although the scanner
    // has just been reported up.
    report.linkUp(Link::Database);
    report.linkDown(Link::Scanner, QStringLiteral("the port failed and was closed"));
    // Seven reports leave four lines: the scanner's first down, its up, the database's up, and the
    // scanner's second down. The three repeated states are missing.
    EXPECT_EQ(captured,
              QStringList({QStringLiteral("<4>kelvora.scanner: scanner link down: open: No such "
                                          "file or directory"),
                           QStringLiteral("<6>kelvora.scanner: scanner link up: /dev/ttyUSB0"),
                           QStringLiteral("<6>kelvora.db: database link up"),
                           QStringLiteral("<4>kelvora.scanner: scanner link down: the port "
                                          "failed and was closed")}));
}

TEST_F(LaneReportTest, BeforeTheStartNothingIsCountedAndTheLinksAreCarriedOver)
{
    report.read(ReadKind::Ticket, QStringLiteral("a"));
    report.linkUp(Link::IoModule, QStringLiteral("127.0.0.1:502"));
    report.linkDown(Link::Scanner, QStringLiteral("gone"));
    // The events before the start still change the report's link states, but there are no metrics
    // yet in which the read could be counted.
    EXPECT_EQ(report.metrics(), nullptr);
    start();
    EXPECT_EQ(metricLines(QStringLiteral("kelvora_link_up")),
              QStringList({QStringLiteral("kelvora_link_up{link=\"database\"} 0"),
                           QStringLiteral("kelvora_link_up{link=\"io_module\"} 1"),
                           QStringLiteral("kelvora_link_up{link=\"scanner\"} 0"),
                           QStringLiteral("kelvora_link_up{link=\"card_reader\"} 0")}));
    // The gauge cannot tell a link that is down from one not checked yet, as both are 0. The
    // status text can, and it shows that the scanner's down was carried over and not just left at
    // its starting value.
    EXPECT_EQ(report.metrics()->statusText(),
              QStringLiteral("database not checked yet, I/O module up, scanner down, card reader "
                             "not checked yet"));
    // Unlike the links, the ticket read before the start is lost to the counters: the count begins
    // at 0.
    EXPECT_EQ(metricLines(QStringLiteral("kelvora_reads_total{kind=\"ticket\"}")),
              QStringList{QStringLiteral("kelvora_reads_total{kind=\"ticket\"} 0")});
}

TEST_F(LaneReportTest, ReadsOutcomesAndLinksAreCounted)
{
    start();
    // Each read is followed by one outcome of a different kind, so three reads give 1 ticket and 2
    // cards, and one each of granted, refused and failed.
    report.read(ReadKind::Ticket, QStringLiteral("a"));
    report.answered(true, QStringLiteral("1"), QStringLiteral("ok"), QStringLiteral("0"));
    report.read(ReadKind::Card, QStringLiteral("b"));
    report.answered(false, QStringLiteral("2"), QStringLiteral("no"), QStringLiteral("1"));
    report.read(ReadKind::Card, QStringLiteral("c"));
    // A request without an answer counts as the outcome "failed", not as a refusal.
    report.requestFailed(QStringLiteral("down"));
    report.linkDown(Link::Database, QStringLiteral("down"));
    EXPECT_EQ(metricLines(QStringLiteral("kelvora_reads_total{")),
              QStringList({QStringLiteral("kelvora_reads_total{kind=\"ticket\"} 1"),
                           QStringLiteral("kelvora_reads_total{kind=\"card\"} 2")}));
    EXPECT_EQ(metricLines(QStringLiteral("kelvora_outcomes_total{")),
              QStringList({QStringLiteral("kelvora_outcomes_total{kind=\"granted\"} 1"),
                           QStringLiteral("kelvora_outcomes_total{kind=\"refused\"} 1"),
                           QStringLiteral("kelvora_outcomes_total{kind=\"failed\"} 1")}));
    EXPECT_EQ(metricLines(QStringLiteral("kelvora_link_up{link=\"database\"}")),
              QStringList{QStringLiteral("kelvora_link_up{link=\"database\"} 0")});
}

TEST_F(LaneReportTest, TheStatusLineIsPassedOnWhenALinkChanges)
{
    QStringList statuses;
    // Set before start(), when no metrics exist yet, so the report has to pass the status on from
    // the metrics it creates later.
    report.onStatusChanged = [&statuses](const QString& status) { statuses += status; };
    start();
    report.linkUp(Link::Database);
    report.linkUp(Link::Database);
    report.linkDown(Link::CardReader, QStringLiteral("gone"));
    // Two texts for three reports: the second linkUp of the database changes nothing. The start
    // itself tells nothing here, since no link was reported before it.
    EXPECT_EQ(statuses,
              QStringList({QStringLiteral("database up, I/O module not checked yet, scanner not "
                                          "checked yet, card reader not checked yet"),
                           QStringLiteral("database up, I/O module not checked yet, scanner not "
                                          "checked yet, card reader down")}));
}

TEST_F(LaneReportTest, TheMetricsFileIsWrittenFromTheStart)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("kelvora.prom"));
    start(file);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // No event follows the start, so starting alone must have written the file. The line feed at
    // the end of the searched text makes sure that the value is 1 and not a longer number
    // beginning with 1.
    EXPECT_TRUE(
        written.readAll().contains("kelvora_build_info{version=\"1.0.0\",turnstile=\"7\"} 1\n"));
}

// The counts of a pass wait for its end; the end of the run writes whatever still waits.
TEST_F(LaneReportTest, APassIsWrittenWhenItEndsAndWhatWaitsAtTheEndOfTheRun)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("kelvora.prom"));
    start(file);
    // Opens the file anew for each question, so it sees the latest one written; a file that cannot
    // be opened counts as not holding the line. The searched lines include their line feed, so "
    // 1" does not match " 10".
    const auto fileHolds = [&file](const char* line) {
        QFile written(file);
        return written.open(QIODevice::ReadOnly) && written.readAll().contains(line);
    };

    report.read(ReadKind::Ticket, QStringLiteral("a"));
    report.answered(true, QStringLiteral("1"), QStringLiteral("ok"), QStringLiteral("0"));
    // The file still has the 0 from the start: read() begins a pass, and its counts wait there
    // even after the answer has come.
    EXPECT_TRUE(fileHolds("kelvora_reads_total{kind=\"ticket\"} 0\n"));
    // One call brings both the read and its outcome into the file, as the two checks after it
    // show.
    report.passEnded();
    EXPECT_TRUE(fileHolds("kelvora_reads_total{kind=\"ticket\"} 1\n"));
    EXPECT_TRUE(fileHolds("kelvora_outcomes_total{kind=\"granted\"} 1\n"));

    report.read(ReadKind::Card, QStringLiteral("b"));
    // There is no passEnded() for this card, so the run ends in the middle of a pass. ended() has
    // to write the waiting count itself, or the last read would be missing from the file.
    report.ended();
    EXPECT_TRUE(fileHolds("kelvora_reads_total{kind=\"card\"} 1\n"));
}

} // namespace
