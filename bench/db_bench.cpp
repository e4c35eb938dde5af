// One read-pass call and one photo query with a ~200 KB photo, through the kiosk's own datasets,
// unixODBC and FreeTDS to the SQL Server stand-in over loopback: prints the median
// and the spread of each. Run: bench_db [iterations]
#include "BenchSite.h"
#include "tests/support/TdsStandIn.h"

#include "app/MainForm.h"
#include "platform/SqlDataset.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr int defaultIterations = 300;
constexpr int warmUpIterations = 20;
const QString ForeignTicket = QStringLiteral("{C5E1A6C9-3EA4-406E-B479-17D4641AF53C}");

// Runs the call 20 times untimed first, which keeps one-off costs of the first calls out of the
// sample. An exception from the call passes straight through and discards the times gathered so
// far.
std::vector<double> timings(int iterations, const std::function<void()>& call)
{
    for (int i = 0; i < warmUpIterations; ++i)
        call();
    std::vector<double> milliseconds;
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer clock;
        clock.start();
        call();
        milliseconds.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    return milliseconds;
}

void report(const char* what, int iterations, const std::vector<double>& milliseconds)
{
    const Spread spread = spreadOf(milliseconds);
    std::printf("%s, %d calls: median %.2f ms, p10 %.2f ms, p90 %.2f ms\n", what, iterations,
                spread.median, spread.p10, spread.p90);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which is when Qt chooses its platform
    // plugin; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // atoi gives 0 for text that is no number, so "abc" runs one iteration; spreadOf needs at
    // least one value.
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : defaultIterations;

    const TdsStandIn server;
    const BenchSite site(QStringLiteral("[Turnike]\r\nID=7\r\n"), QString(), server.oleDbString());
    // The window is not shown, so only its settings and datasets take part. Being declared last,
    // it is destroyed before the site's folder and the server it uses.
    TfMain window(site.platform());

    // The datasets as the kiosk declares them; only the screen work around them is left out.
    SqlDataset& Q = *window.Q;
    // Replaces the window's own handler. DATE is today at midnight, and TURNSTILENO is the 7 from
    // the Config.ini written above.
    Q.beforeOpen = [&] {
        Q.setParameter(QStringLiteral("DATE"), QDateTime(QDate::currentDate(), QTime(0, 0)));
        Q.setParameter(QStringLiteral("TURNSTILENO"), window.settings().FTurnikeId);
    };
    Q.afterOpen = nullptr;
    Q.dataChanged = nullptr;
    Q.setParameter(QStringLiteral("TICKETID"), ForeignTicket);
    // A null value: the pass is asked for by ticket, with no card.
    Q.setParameter(QStringLiteral("CARDID"), QVariant());
    SqlDataset& qResim = *window.qResim;
    qResim.dataChanged = nullptr;

    try {
        const auto readPass = timings(iterations, [&] {
            // The close is timed together with the open, so the figure covers a whole round of the
            // dataset.
            Q.close();
            Q.open();
        });
        const auto photo = timings(iterations, [&] {
            qResim.close();
            qResim.open();
        });
        // Works because the last timed round leaves qResim open.
        const QByteArray bytes = qResim.fieldBytes(QStringLiteral("PHOTO"));
        // Decodes bytes already in memory, so neither the database nor the network enters this
        // figure.
        const auto decode = timings(iterations, [&] { QImage::fromData(bytes, "JPG"); });

        // Reporting waits until all three measurements are done, so an error in one of them leaves
        // no partial figures, just the message and exit code 1.
        report("read-pass call (SP_PORTAL_TOUR_READPASS)", iterations, readPass);
        std::printf("photo of %lld bytes\n", static_cast<long long>(bytes.size()));
        report("photo query", iterations, photo);
        report("decoding that photo for the screen (not part of the query)", iterations, decode);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
