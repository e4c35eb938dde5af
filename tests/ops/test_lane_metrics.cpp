// The lane's metrics: their text, the atomic file, the refresh, the status line.
#include "ops/LaneMetrics.h"

#include "tests/support/QtPrinting.h"
#include "tests/support/TestPlatform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Drives LaneMetrics through its change calls and checks the Prometheus text it leaves on disk.
// The fixture supplies a temporary folder and a fixed clock shared with the metrics object, so the
// timestamps compare exactly. Outside a pass a change is written at once; between passStarted and
// passEnded it is held back until passEnded or writePending. Other tests cover the timer that
// rewrites the file, the status callback, and the messages journalled when the folder is missing.
// The text here is the file straight after construction: the fixture's 1765794030000 ms appears as
// 1765794030.000 for both start and write time.
const QByteArray FreshLane =
    R"(# HELP kelvora_link_up Whether the link works (1) or not, or was not checked yet (0).
# TYPE kelvora_link_up gauge
kelvora_link_up{link="database"} 0
kelvora_link_up{link="io_module"} 0
kelvora_link_up{link="scanner"} 0
kelvora_link_up{link="card_reader"} 0
# HELP kelvora_reads_total Passes read, by reader.
# TYPE kelvora_reads_total counter
kelvora_reads_total{kind="ticket"} 0
kelvora_reads_total{kind="card"} 0
# HELP kelvora_outcomes_total Outcomes of the reads: granted, refused, or failed with an error.
# TYPE kelvora_outcomes_total counter
kelvora_outcomes_total{kind="granted"} 0
kelvora_outcomes_total{kind="refused"} 0
kelvora_outcomes_total{kind="failed"} 0
# HELP kelvora_last_outcome_timestamp_seconds When the last outcome was shown, in seconds since the epoch (0: none yet).
# TYPE kelvora_last_outcome_timestamp_seconds gauge
kelvora_last_outcome_timestamp_seconds 0.000
# HELP kelvora_started_timestamp_seconds When this run of the kiosk started, in seconds since the epoch.
# TYPE kelvora_started_timestamp_seconds gauge
kelvora_started_timestamp_seconds 1765794030.000
# HELP kelvora_metrics_written_timestamp_seconds When the kiosk wrote this file, in seconds since the epoch.
# TYPE kelvora_metrics_written_timestamp_seconds gauge
kelvora_metrics_written_timestamp_seconds 1765794030.000
# HELP kelvora_build_info The kiosk's version and turnstile number in its labels; always 1.
# TYPE kelvora_build_info gauge
kelvora_build_info{version="1.0.0",turnstile="7"} 1
)";

// The metrics print seconds with three decimals, so at(1765794035500) is expected in the file as
// 1765794035.500.
QDateTime at(qint64 milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

class LaneMetricsTest : public ::testing::Test
{
protected:
    // The time has to be set before make() is called, because the constructor of LaneMetrics
    // already writes a file with the start time in it, and FreshLane expects exactly this instant.
    LaneMetricsTest() { clock->time = at(1765794030000); }

    QString file() const { return m_dir.filePath(QStringLiteral("kelvora.prom")); }

    // Opens the file by name on each call, so it sees the current file even after a replacement. A
    // file that cannot be opened gives an empty array, which makes a comparison fail instead of
    // stopping the test.
    QByteArray written() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The lines of the written file that start with `prefix`.
    QByteArrayList writtenLines(const char* prefix) const
    {
        QByteArrayList result;
        // The text ends with a line feed, so the last piece is empty; a non-empty prefix filters
        // it out. The HELP and TYPE lines begin with "#" and drop out as well when the prefix is a
        // metric name.
        for (const QByteArray& line : written().split('\n')) {
            if (line.startsWith(prefix))
                result += line;
        }
        return result;
    }

    // The default of 10000 ms is long enough that the timer stays out of tests that do not wait
    // for it. Tests of the refresh pass a short interval such as 20 or 50 ms instead. An empty
    // path gives metrics that write no file.
    std::unique_ptr<LaneMetrics> make(const QString& path, int refresh = 10000)
    {
        return std::make_unique<LaneMetrics>(
            LaneMetrics::Build{QStringLiteral("1.0.0"), QStringLiteral("7")}, path, clock, refresh);
    }

    QTemporaryDir m_dir;
    // Shared with the metrics object, not copied into it: a test that sets clock->time after
    // make() changes the time that the next write records.
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
};

TEST_F(LaneMetricsTest, AStartedLaneWritesEveryFamilyAtOnce)
{
    auto metrics = make(file());
    // No change is reported and no event loop runs before this read, so the constructor itself
    // must have written the file.
    EXPECT_EQ(written(), FreshLane);
}

TEST_F(LaneMetricsTest, EachChangeIsInTheFileAtOnce)
{
    auto metrics = make(file());
    // The clock moves twice: granted and refused fall at 1765794031.250, failed at 1765794035.500.
    // Only the later instant may remain as the last outcome.
    clock->time = at(1765794031250);
    metrics->linkChanged(Link::Database, true);
    metrics->linkChanged(Link::Scanner, true);
    // Going up and then down again makes the scanner's 0 a result of the last report, unlike the
    // I/O module's 0, which is just the untouched starting value.
    metrics->linkChanged(Link::Scanner, false);
    metrics->linkChanged(Link::CardReader, true);
    metrics->readTaken(ReadKind::Ticket);
    metrics->readTaken(ReadKind::Ticket);
    metrics->readTaken(ReadKind::Card);
    metrics->outcome(OutcomeKind::Granted);
    metrics->outcome(OutcomeKind::Refused);
    clock->time = at(1765794035500);
    // This is the only outcome at the later time, so the expected 1765794035.500 shows that a
    // failure counts as an outcome too. It is also the last change, so the write time is the same.
    metrics->outcome(OutcomeKind::Failed);
    EXPECT_EQ(writtenLines("kelvora_link_up{"),
              (QByteArrayList{"kelvora_link_up{link=\"database\"} 1",
                              "kelvora_link_up{link=\"io_module\"} 0",
                              "kelvora_link_up{link=\"scanner\"} 0",
                              "kelvora_link_up{link=\"card_reader\"} 1"}));
    EXPECT_EQ(writtenLines("kelvora_reads_total{"),
              (QByteArrayList{"kelvora_reads_total{kind=\"ticket\"} 2",
                              "kelvora_reads_total{kind=\"card\"} 1"}));
    EXPECT_EQ(writtenLines("kelvora_outcomes_total{"),
              (QByteArrayList{"kelvora_outcomes_total{kind=\"granted\"} 1",
                              "kelvora_outcomes_total{kind=\"refused\"} 1",
                              "kelvora_outcomes_total{kind=\"failed\"} 1"}));
    EXPECT_EQ(writtenLines("kelvora_last_outcome_timestamp_seconds "),
              QByteArrayList{"kelvora_last_outcome_timestamp_seconds 1765794035.500"});
    EXPECT_EQ(writtenLines("kelvora_metrics_written_timestamp_seconds "),
              QByteArrayList{"kelvora_metrics_written_timestamp_seconds 1765794035.500"});
    // The start stays the run's, however often the file is written.
    EXPECT_EQ(writtenLines("kelvora_started_timestamp_seconds "),
              QByteArrayList{"kelvora_started_timestamp_seconds 1765794030.000"});
}

// A guest waits at the gate while a pass runs: its changes go to the file when it has ended, and
// none of them is lost.
TEST_F(LaneMetricsTest, WhatChangesDuringAPassIsWrittenWhenItEnds)
{
    auto metrics = make(file());
    metrics->passStarted();
    metrics->readTaken(ReadKind::Card);
    metrics->linkChanged(Link::Database, true);
    metrics->outcome(OutcomeKind::Refused);
    // The clock has not moved since construction, so a write during the pass would show in the
    // counters and the database gauge, not in the timestamps.
    EXPECT_EQ(written(), FreshLane);

    metrics->passEnded();

    EXPECT_EQ(writtenLines("kelvora_reads_total{kind=\"card\"}"),
              QByteArrayList{"kelvora_reads_total{kind=\"card\"} 1"});
    EXPECT_EQ(writtenLines("kelvora_outcomes_total{kind=\"refused\"}"),
              QByteArrayList{"kelvora_outcomes_total{kind=\"refused\"} 1"});
    EXPECT_EQ(writtenLines("kelvora_link_up{link=\"database\"}"),
              QByteArrayList{"kelvora_link_up{link=\"database\"} 1"});
    // After the pass a change is in the file at once again.
    metrics->readTaken(ReadKind::Ticket);
    EXPECT_EQ(writtenLines("kelvora_reads_total{kind=\"ticket\"}"),
              QByteArrayList{"kelvora_reads_total{kind=\"ticket\"} 1"});
}

TEST_F(LaneMetricsTest, WhatIsPendingIsWrittenAtTheEndOfTheRun)
{
    auto metrics = make(file());
    metrics->passStarted();
    metrics->readTaken(ReadKind::Ticket);

    // The pass is still open here: passEnded is not called, and the held read must reach the file
    // all the same.
    metrics->writePending();

    EXPECT_EQ(writtenLines("kelvora_reads_total{kind=\"ticket\"}"),
              QByteArrayList{"kelvora_reads_total{kind=\"ticket\"} 1"});
}

// Timing is the behaviour here: the refresh falls due inside the pass (as it may in the ticket's
// step of the event loop) and waits for its end.
TEST_F(LaneMetricsTest, TheRefreshDuringAPassWaitsForItsEnd)
{
    auto metrics = make(file(), 20);
    // The timer is looked up as a child object of the metrics. The size is asserted before
    // timers[0] is used, since indexing an empty list would be invalid.
    const auto timers = metrics->findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    int refreshes = 0;
    QObject::connect(timers[0], &QTimer::timeout, [&refreshes] { ++refreshes; });
    metrics->passStarted();
    // Moved only after the pass has started, so a refresh that wrote during the pass would put
    // 1765794045.000 in the file and break the comparison with FreshLane.
    clock->time = at(1765794045000);

    // Waits for two timeouts, not one: when the second is counted, everything connected to the
    // first has run, whatever the order of the connections. The wait runs the event loop, for at
    // most 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&refreshes] { return refreshes >= 2; }, 10000));
    EXPECT_EQ(written(), FreshLane);

    // No count or link changed in this pass. The refresh that fell due is itself what is pending,
    // and it alone must cause the write.
    metrics->passEnded();
    EXPECT_EQ(writtenLines("kelvora_metrics_written_timestamp_seconds "),
              QByteArrayList{"kelvora_metrics_written_timestamp_seconds 1765794045.000"});
}

TEST_F(LaneMetricsTest, LabelValuesFromTheSettingsAreEscaped)
{
    // The turnstile value holds a quote, a line feed and a backslash. Unescaped, it would close
    // its label early and begin a line of its own with a metric named evil.
    LaneMetrics metrics(
        LaneMetrics::Build{QStringLiteral("1.0.0"), QStringLiteral("7\"} 1\nevil{a=\"\\")}, file(),
        clock);
    EXPECT_EQ(
        writtenLines("kelvora_build_info{"),
        QByteArrayList{R"(kelvora_build_info{version="1.0.0",turnstile="7\"} 1\nevil{a=\"\\"} 1)"});
}

TEST_F(LaneMetricsTest, TheFileIsReplacedWholeAndNothingElseStaysInTheFolder)
{
    auto metrics = make(file());
    // A reader holding the old file keeps reading the old file: it was renamed over, not
    // rewritten in place.
    QFile before(file());
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    metrics->linkChanged(Link::IoModule, true);
    EXPECT_EQ(before.readAll(), FreshLane);
    EXPECT_TRUE(written().contains("kelvora_link_up{link=\"io_module\"} 1"));
    // Hidden files are listed too, so a temporary file left behind under a name with a leading dot
    // would also be found.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("kelvora.prom")});
}

TEST_F(LaneMetricsTest, WithoutAFileNameNothingIsWritten)
{
    auto metrics = make(QString());
    metrics->linkChanged(Link::Database, true);
    metrics->outcome(OutcomeKind::Granted);
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // Only the writing is switched off; the counts are still kept and appear in the text that
    // exposition() builds.
    EXPECT_TRUE(metrics->exposition().contains("kelvora_outcomes_total{kind=\"granted\"} 1"));
}

TEST_F(LaneMetricsTest, TheEnvironmentNamesTheFile)
{
    qputenv("KELVORA_METRICS_FILE", "/var/lib/prometheus/node-exporter/kelvora.prom");
    EXPECT_EQ(LaneMetrics::fileFromEnvironment(),
              QStringLiteral("/var/lib/prometheus/node-exporter/kelvora.prom"));
    // The variable belongs to the whole process, so it is removed for the second check and does
    // not carry over into later tests. Without it the result is empty, the value with which
    // nothing is written.
    qunsetenv("KELVORA_METRICS_FILE");
    EXPECT_EQ(LaneMetrics::fileFromEnvironment(), QString());
}

// Timing is the behaviour here: with nothing happening, the file is still rewritten, so its
// write time tells the fleet the kiosk runs.
TEST_F(LaneMetricsTest, TheFileIsRewrittenWhileNothingHappens)
{
    auto metrics = make(file(), 50);
    // The constructor wrote 1765794030.000 and nothing is reported afterwards, so only the timer
    // can bring the new time into the file.
    clock->time = at(1765794045000);
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            return written().contains("kelvora_metrics_written_timestamp_seconds 1765794045.000");
        },
        10000));
}

TEST_F(LaneMetricsTest, TheRefreshComesAtLeastEveryFifteenSeconds)
{
    EXPECT_LE(LaneMetrics::RefreshMilliseconds, 15000);
    auto metrics = make(file());
    const auto timers = metrics->findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers[0]->isActive());
    // make() passes its own default of 10000, so this also ties that default to the constant:
    // changing one without the other fails here.
    EXPECT_EQ(timers[0]->interval(), LaneMetrics::RefreshMilliseconds);
}

TEST_F(LaneMetricsTest, TheStatusLineFollowsTheLinks)
{
    auto metrics = make(QString());
    QStringList told;
    metrics->onStatusChanged = [&told](const QString& status) { told += status; };
    EXPECT_EQ(metrics->statusText(),
              QStringLiteral("database not checked yet, I/O module not checked yet, scanner not "
                             "checked yet, card reader not checked yet"));
    metrics->linkChanged(Link::Database, true);
    metrics->linkChanged(Link::Database, true); // no change, nothing told
    // A first report of down is a change, from "not checked yet" to "down", although the gauge in
    // the file is 0 for both.
    metrics->linkChanged(Link::IoModule, false);
    metrics->readTaken(ReadKind::Card); // not a link: nothing told
    EXPECT_EQ(told,
              (QStringList{QStringLiteral("database up, I/O module not checked yet, scanner not "
                                          "checked yet, card reader not checked yet"),
                           QStringLiteral("database up, I/O module down, scanner not checked yet, "
                                          "card reader not checked yet")}));
}

// A Qt message handler is a plain function pointer and cannot capture anything, so the messages
// are gathered in a variable outside the test.
QStringList journalled;

void recordMessage(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    journalled += QString::fromUtf8(context.category) + QStringLiteral(": ") + text;
}

TEST_F(LaneMetricsTest, AFolderThatCannotBeWrittenIsReportedOnceAndItsReturnOnce)
{
    const QString folder = m_dir.filePath(QStringLiteral("missing"));
    const QString path = folder + QStringLiteral("/kelvora.prom");
    journalled.clear();
    // Installed before make(), because the folder does not exist yet and the first failing write
    // is the one in the constructor.
    qInstallMessageHandler(recordMessage);
    auto metrics = make(path);
    metrics->readTaken(ReadKind::Ticket);
    metrics->readTaken(ReadKind::Ticket);
    ASSERT_TRUE(QDir().mkpath(folder));
    metrics->readTaken(ReadKind::Ticket);
    metrics->readTaken(ReadKind::Ticket);
    // Put back before the assertions: a failing ASSERT returns from the test at once and would
    // leave the handler installed for the tests that follow.
    qInstallMessageHandler(nullptr);
    // Five writes are tried: the constructor's and two reads' fail, the last two reads' succeed.
    // That makes one message for the first failure and one for the first success after it.
    ASSERT_EQ(journalled.size(), 2);
    EXPECT_TRUE(journalled[0].startsWith(QStringLiteral("kelvora.service: metrics file ") + path +
                                         QStringLiteral(" cannot be written: ")));
    EXPECT_EQ(journalled[1], QStringLiteral("kelvora.service: metrics file ") + path +
                                 QStringLiteral(" written again"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The two reads taken while the folder was missing are counted as well: 2 + 2 = 4.
    EXPECT_TRUE(f.readAll().contains("kelvora_reads_total{kind=\"ticket\"} 4"));
}

} // namespace
