// The metrics file through the real consumer: Debian's node_exporter with its textfile collector
// on loopback, scraped over HTTP, and promtool's check of the file.
#include "ops/LaneMetrics.h"

#include "tests/support/QtPrinting.h"
#include "tests/support/TestPlatform.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs node_exporter and promtool on the file LaneMetrics writes, to see that programs outside
// this code accept it. The fixture binds port 0 so that the system picks a free port, reads the
// number back, closes the socket and starts node_exporter on it; 0 means no port was found. Once a
// scrape is answered, m_port is set and the tests may scrape. The exporter reads the folder
// LaneMetrics writes to, so a change must show in the next scrape without a restart.
int freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// The body of GET /metrics, or empty when nothing answers.
QByteArray scrape(int port)
{
    // A plain blocking socket is enough, as the server is on this machine.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    QByteArray response;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // With HTTP/1.0 and no keep-alive the server closes the connection after its answer, and
        // that close ends the read loop below.
        const QByteArray request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(fd, request.constData(), static_cast<size_t>(request.size())) == request.size()) {
            char buffer[65536];
            ssize_t got;
            // One read may return just a part of the answer, so the parts are appended until read
            // gives 0 at the end or a negative value on an error.
            while ((got = read(fd, buffer, sizeof buffer)) > 0)
                response.append(buffer, got);
        }
    }
    close(fd);
    const qsizetype body = response.indexOf("\r\n\r\n");
    // The body starts four bytes after the blank line is found. Any status but 200, or an answer
    // without that line, counts as no answer.
    return response.startsWith("HTTP/1.0 200") && body >= 0 ? response.mid(body + 4) : QByteArray();
}

QByteArrayList linesStartingWith(const QByteArray& text, const char* prefix)
{
    QByteArrayList result;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(prefix))
            result += line;
    }
    return result;
}

// Starts one node_exporter for each test and stops it afterwards, so tests share neither a process
// nor a folder.
class NodeExporterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The path comes from the build. A missing program fails the test with the name of the
        // package to install, rather than passing it over.
        ASSERT_TRUE(QFile::exists(QStringLiteral(NODE_EXPORTER_PROGRAM)))
            << "no node_exporter (Debian package prometheus-node-exporter)";
        clock->time = QDateTime::fromMSecsSinceEpoch(1765794030000, Qt::UTC);
        // Another process may take the chosen port before node_exporter binds it: try again.
        for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt)
            startNodeExporter(freeLoopbackPort());
        // Still 0 after five attempts means the exporter did not come up; its own output is then
        // shown as the reason.
        ASSERT_NE(m_port, 0) << m_exporter.readAll().toStdString();
    }

    void TearDown() override
    {
        // Asks the process to end and waits for it, so it is gone before the fixture removes the
        // folder.
        m_exporter.terminate();
        m_exporter.waitForFinished(5000);
    }

    void startNodeExporter(int port)
    {
        // Joins the error output to the standard output, so that the message in SetUp can show
        // both.
        m_exporter.setProcessChannelMode(QProcess::MergedChannels);
        // The default collectors are switched off and just the textfile collector is on, reading
        // the fixture's folder.
        m_exporter.start(QStringLiteral(NODE_EXPORTER_PROGRAM),
                         {QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port),
                          QStringLiteral("--collector.disable-defaults"),
                          QStringLiteral("--collector.textfile"),
                          QStringLiteral("--collector.textfile.directory=") + m_dir.path()});
        if (!m_exporter.waitForStarted(10000))
            return;
        // Generous: this bounds the wait for the listener, it times nothing.
        if (QTest::qWaitFor(
                [this, port] {
                    // Stops waiting when the exporter has quit, for example because the port was
                    // taken, or when it answers. Since both end the wait, the state is checked
                    // once more before the port is accepted.
                    return m_exporter.state() != QProcess::Running || !scrape(port).isEmpty();
                },
                20000) &&
            m_exporter.state() == QProcess::Running)
            m_port = port;
        else
            m_exporter.waitForFinished(5000);
    }

    QString file() const { return m_dir.filePath(QStringLiteral("kelvora.prom")); }

    QTemporaryDir m_dir;
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
    QProcess m_exporter;
    // Stays 0 until node_exporter has answered on the port, which is also what keeps the retry
    // loop in SetUp going.
    int m_port = 0;
};

TEST_F(NodeExporterTest, ServesTheKiosksMetricsAndFollowsTheirChanges)
{
    LaneMetrics metrics(LaneMetrics::Build{QStringLiteral("1.0.0"), QStringLiteral("12")}, file(),
                        clock);
    // The file appeared after the exporter had started, and this first scrape must already include
    // it.
    const QByteArray first = scrape(m_port);
    // The collector's own error gauge: 0 means it could read and parse the file.
    EXPECT_EQ(linesStartingWith(first, "node_textfile_scrape_error"),
              QByteArrayList{"node_textfile_scrape_error 0"});
    // The exporter sorts samples by label, so card_reader comes first here, while the file begins
    // with database. The labels within a sample are sorted as well, turnstile before version.
    EXPECT_EQ(linesStartingWith(first, "kelvora_link_up{"),
              (QByteArrayList{
                  "kelvora_link_up{link=\"card_reader\"} 0", "kelvora_link_up{link=\"database\"} 0",
                  "kelvora_link_up{link=\"io_module\"} 0", "kelvora_link_up{link=\"scanner\"} 0"}));
    EXPECT_EQ(linesStartingWith(first, "kelvora_build_info{"),
              QByteArrayList{"kelvora_build_info{turnstile=\"12\",version=\"1.0.0\"} 1"});

    metrics.linkChanged(Link::Database, true);
    metrics.linkChanged(Link::IoModule, true);
    metrics.readTaken(ReadKind::Ticket);
    metrics.outcome(OutcomeKind::Granted);
    metrics.readTaken(ReadKind::Card);
    // Moves the clock between the two outcomes, so the time served must be that of the refused
    // one.
    clock->time = QDateTime::fromMSecsSinceEpoch(1765794042000, Qt::UTC);
    metrics.outcome(OutcomeKind::Refused);
    // Up and then down again before the second scrape, so the database is back at 0 while the I/O
    // module is at 1.
    metrics.linkChanged(Link::Database, false);
    const QByteArray second = scrape(m_port);
    EXPECT_EQ(linesStartingWith(second, "node_textfile_scrape_error"),
              QByteArrayList{"node_textfile_scrape_error 0"});
    EXPECT_EQ(linesStartingWith(second, "kelvora_link_up{"),
              (QByteArrayList{
                  "kelvora_link_up{link=\"card_reader\"} 0", "kelvora_link_up{link=\"database\"} 0",
                  "kelvora_link_up{link=\"io_module\"} 1", "kelvora_link_up{link=\"scanner\"} 0"}));
    EXPECT_EQ(linesStartingWith(second, "kelvora_reads_total{"),
              (QByteArrayList{"kelvora_reads_total{kind=\"card\"} 1",
                              "kelvora_reads_total{kind=\"ticket\"} 1"}));
    EXPECT_EQ(linesStartingWith(second, "kelvora_outcomes_total{"),
              (QByteArrayList{"kelvora_outcomes_total{kind=\"failed\"} 0",
                              "kelvora_outcomes_total{kind=\"granted\"} 1",
                              "kelvora_outcomes_total{kind=\"refused\"} 1"}));
    // The exporter prints the number in its own form: 1765794042.000 in the file is served as
    // 1.765794042e+09.
    EXPECT_EQ(linesStartingWith(second, "kelvora_last_outcome_timestamp_seconds "),
              QByteArrayList{"kelvora_last_outcome_timestamp_seconds 1.765794042e+09"});
}

TEST_F(NodeExporterTest, PromtoolFindsNothingToSayAboutTheFile)
{
    ASSERT_TRUE(QFile::exists(QStringLiteral(PROMTOOL_PROGRAM)))
        << "no promtool (Debian package prometheus)";
    LaneMetrics metrics(LaneMetrics::Build{QStringLiteral("1.0.0"), QStringLiteral("12")}, file(),
                        clock);
    // Gives the file a counted outcome and a real outcome time, so that not all of its samples are
    // zero.
    metrics.outcome(OutcomeKind::Granted);
    QFile written(file());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QProcess promtool;
    // promtool's remarks may come on either output, so both are joined and must be empty.
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QStringLiteral(PROMTOOL_PROGRAM),
                   {QStringLiteral("check"), QStringLiteral("metrics")});
    ASSERT_TRUE(promtool.waitForStarted(10000));
    promtool.write(written.readAll());
    // promtool reads the metrics from its standard input until the end; without this close it
    // would go on waiting for more.
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(30000));
    EXPECT_EQ(promtool.exitCode(), 0);
    // An exit code of 0 alone is not enough here: the output must be empty too, so even a remark
    // fails the test.
    EXPECT_EQ(promtool.readAll(), QByteArray());
}

} // namespace
