// The lane's metrics file around a pass: nothing is written while the guest waits at the gate;
// the pass's counts are in the file once it has ended.
#include "tests/passcheck/PassFixture.h"

namespace {

const QString Ticket = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
const QString Card = QStringLiteral("04A2B3C4D5E6F7");

class PassMetricsTest : public PassFixture
{
protected:
    void SetUp() override
    {
        qputenv("KELVORA_METRICS_FILE", metricsFile().toLocal8Bit());
        PassFixture::SetUp();
        qunsetenv("KELVORA_METRICS_FILE");
        m_lastSeen = metricsCounts();
        // Looked at wherever the pass waits or traces, so the timeline tells where a write fell
        // among the module's writes.
        test.pause->onPause = [this](int ms) {
            noteMetricsWrite();
            note(QStringLiteral("pause %1").arg(ms));
        };
        test.eventStep->onStep = [this] { noteMetricsWrite(); };
        QObject::connect(window->Memo1, &QPlainTextEdit::textChanged, window.get(),
                         [this] { noteMetricsWrite(); });
    }

    QString metricsFile() const { return m_dir.path() + QStringLiteral("/kelvora.prom"); }

    // The counters' lines of the file as it is now, joined by blanks.
    QString metricsCounts() const
    {
        QStringList counts;
        for (const QString& line : readFile(metricsFile()).split(u'\n')) {
            if (line.startsWith(QLatin1String("kelvora_reads_total{")) ||
                line.startsWith(QLatin1String("kelvora_outcomes_total{")))
                counts += line.section(u'"', 1, 1) + u'=' + line.section(u' ', 1);
        }
        return counts.join(u' ');
    }

    void noteMetricsWrite()
    {
        const QString counts = metricsCounts();
        if (counts == m_lastSeen)
            return;
        m_lastSeen = counts;
        note(QStringLiteral("metrics written: ") + counts);
    }

    QString m_lastSeen;
};

SqlAnswer photoRow()
{
    return FakeDatabase::photoAnswer(QByteArray(),
                                     QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"));
}

struct PassCase
{
    const char* name;
    bool card;
    QVariantMap row;
    const char* failure; // the request fails with this message instead of an answer
    const char* counts;  // what the file shows once the pass has ended
};

const PassCase passCases[] = {
    {"GrantedTicket", false, grantRow(), "", "ticket=1 card=0 granted=1 refused=0 failed=0"},
    {"GrantedCard", true, grantRow(), "", "ticket=0 card=1 granted=1 refused=0 failed=0"},
    {"RefusedCard", true, refusalRow(QStringLiteral("Kartın süresi dolmuş!"), 1), "",
     "ticket=0 card=1 granted=0 refused=1 failed=0"},
    {"FailedTicket", false, grantRow(), "the procedure failed",
     "ticket=1 card=0 granted=0 refused=0 failed=1"},
};

class PassKindsTest : public PassMetricsTest, public ::testing::WithParamInterface<PassCase>
{
};

// Whatever the pass's end, the file is written once, after everything the pass did.
TEST_P(PassKindsTest, ThePassIsWrittenOnceAtItsEnd)
{
    const PassCase& c = GetParam();
    answer(c.row, photoRow());
    test.database->failNextRun = QString::fromUtf8(c.failure);

    if (c.card)
        window->ProcessCard(Card);
    else
        window->ProcessBarcode(Ticket);
    noteMetricsWrite();

    const QString written = QStringLiteral("metrics written: ") + QString::fromUtf8(c.counts);
    const QStringList recorded = timeline();
    EXPECT_EQ(recorded.filter(QStringLiteral("metrics written")), QStringList{written});
    EXPECT_EQ(recorded.last(), written);
}

INSTANTIATE_TEST_SUITE_P(Passes, PassKindsTest, ::testing::ValuesIn(passCases),
                         [](const ::testing::TestParamInfo<PassCase>& info) {
                             return info.param.name;
                         });

TEST_F(PassMetricsTest, NothingIsWrittenBeforeTheArmsWrite)
{
    answer(grantRow(), photoRow());
    window->ProcessBarcode(Ticket);
    noteMetricsWrite();

    EXPECT_EQ(timeline(), grantWithPhotoAndGreenLight() +
                              QStringList{QStringLiteral("metrics written: ticket=1 card=0 "
                                                         "granted=1 refused=0 failed=0")});
}

TEST_F(PassMetricsTest, TheEndOfTheRunWritesWhatIsPending)
{
    window->laneReport.read(ReadKind::Card, Card);
    EXPECT_EQ(metricsCounts(), QStringLiteral("ticket=0 card=0 granted=0 refused=0 failed=0"));

    window.reset();

    EXPECT_EQ(metricsCounts(), QStringLiteral("ticket=0 card=1 granted=0 refused=0 failed=0"));
}

} // namespace
