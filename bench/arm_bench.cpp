// From ProcessBarcode being called to the arm output switched on (DO_Writes, channel 3 on), for a
// granted ticket with a hold time of 0: the kiosk window on the real platform, its database layer
// through FreeTDS to the SQL Server stand-in, and MXIO.so to the loopback Modbus/TCP module. The
// time splits into the pauses of the gate sequence and the event-loop step (both real) on one
// side and Kelvora's own work on the other. Run: bench_barcode_to_arm [iterations]
#include "BenchSite.h"
#include "LoopbackPeer.h"
#include "tests/support/TdsStandIn.h"

#include "app/MainForm.h"
#include "platform/EventStep.h"
#include "platform/Pause.h"
#include "screen/KioskLabel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int defaultIterations = 100;
constexpr int warmUpIterations = 5;
const QString ForeignTicket = QStringLiteral("c5e1a6c9-3ea4-406e-b479-17d4641af53c");

// The real pause and event-loop step, each adding the time it took to a running total.
class TimedPause : public Pause
{
public:
    void pause(int milliseconds) override
    {
        QElapsedTimer clock;
        clock.start();
        m_pause.pause(milliseconds);
        total += static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    double total = 0;

private:
    BlockingPause m_pause;
};

class TimedEventStep : public EventStep
{
public:
    void step() override
    {
        QElapsedTimer clock;
        clock.start();
        m_step.step();
        total += static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    double total = 0;

private:
    QtEventStep m_step;
};

struct Sample
{
    std::vector<double> total;
    std::vector<double> pauses;
    std::vector<double> step;
    std::vector<double> own;
};

void report(const char* what, const std::vector<double>& milliseconds)
{
    const Spread spread = spreadOf(milliseconds);
    std::printf("  %-40s median %7.2f ms, p10 %7.2f ms, p90 %7.2f ms\n", what, spread.median,
                spread.p10, spread.p90);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : defaultIterations;

    const TdsStandIn server;
    const ModbusModule module;
    const BenchSite site(configWithModule(module.port()), databaseSettingsWithoutHold(),
                         server.oleDbString());
    site.installLibrary(QStringLiteral(KELVORA_MXIO_LIBRARY));

    Platform platform = site.platform();
    const auto pause = std::make_shared<TimedPause>();
    const auto step = std::make_shared<TimedEventStep>();
    platform.pause = pause;
    platform.eventStep = step;
    TfMain window(platform);
    window.showKiosk();
    QCoreApplication::processEvents();

    // The trace line that follows the arm's write marks the moment the arm went on.
    QElapsedTimer clock;
    double armOn = -1;
    double pausesBeforeArm = 0;
    QObject::connect(window.Memo1, &QPlainTextEdit::textChanged, &window, [&] {
        const QString line = window.Memo1->document()->lastBlock().text();
        if (armOn < 0 && line.endsWith(QLatin1String(" - after tunike open"))) {
            armOn = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            pausesBeforeArm = pause->total;
        }
    });

    Sample sample;
    for (int i = 0; i < warmUpIterations + iterations; ++i) {
        pause->total = 0;
        step->total = 0;
        armOn = -1;
        // An event waits, as the scanner's own is handled when a barcode arrives; without one the
        // step would wait for the next clock tick.
        QCoreApplication::postEvent(&window, new QEvent(QEvent::User));
        clock.start();
        window.ProcessBarcode(ForeignTicket);
        if (armOn < 0) {
            std::fprintf(stderr, "the arm did not go on: %s\n",
                         qPrintable(window.lblErrInfo->text()));
            return 1;
        }
        if (i < warmUpIterations)
            continue;
        sample.total.push_back(armOn);
        sample.pauses.push_back(pausesBeforeArm);
        sample.step.push_back(step->total);
        sample.own.push_back(armOn - pausesBeforeArm - step->total);
        QCoreApplication::processEvents();
    }

    std::printf("ProcessBarcode to the arm on, %d granted tickets, hold time 0:\n", iterations);
    report("total", sample.total);
    report("pauses of the gate sequence (real)", sample.pauses);
    report("event-loop step (real)", sample.step);
    report("Kelvora's own work (the rest)", sample.own);
    std::printf("The I/O module logged %zu coil changes.\n", module.coilChanges().size());
    return 0;
}
