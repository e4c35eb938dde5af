// The all-off (btnCancelClick) in the kiosk window on the real platform: three DO_Writes through
// MXIO.so to the loopback Modbus/TCP module, each followed by the real 100 ms pause. The time
// splits into the pauses and Kelvora's own work (the writes and the rest); each write is also
// timed on its own, as it meets a module that has idled through the previous pause.
// Run: bench_alloff [iterations]
#include "tests/support/KioskProbe.h"

#include "BenchSite.h"
#include "LoopbackPeer.h"

#include "app/MainForm.h"
#include "platform/Pause.h"
#include "screen/KioskLabel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int defaultIterations = 30;
constexpr int warmUpIterations = 2;
constexpr unsigned armOnly = 0b1000;

// The real pause, adding the time it took to a running total. The time from the start (or the end
// of the previous pause) to the next pause is one write, as the all-off writes before each pause.
class TimedPause : public Pause
{
public:
    void start()
    {
        total = 0;
        m_sincePause.start();
    }

    void pause(int milliseconds) override
    {
        writes.push_back(static_cast<double>(m_sincePause.nsecsElapsed()) / 1e6);
        QElapsedTimer clock;
        clock.start();
        m_pause.pause(milliseconds);
        total += static_cast<double>(clock.nsecsElapsed()) / 1e6;
        m_sincePause.start();
    }

    double total = 0;
    std::vector<double> writes;

private:
    BlockingPause m_pause;
    QElapsedTimer m_sincePause;
};

void report(const char* what, const std::vector<double>& milliseconds)
{
    const Spread spread = spreadOf(milliseconds);
    std::printf("  %-34s median %7.2f ms, p10 %7.2f ms, p90 %7.2f ms\n", what, spread.median,
                spread.p10, spread.p90);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : defaultIterations;

    const ModbusModule module;
    const BenchSite site(configWithModule(module.port()), QString(), QString());
    site.installLibrary(QStringLiteral(KELVORA_MXIO_LIBRARY));

    Platform platform = site.platform();
    const auto pause = std::make_shared<TimedPause>();
    platform.pause = pause;
    TfMain window(platform);
    window.showKiosk();
    if (KioskProbe::IoHandle(window) <= 0) {
        std::fprintf(stderr, "the kiosk did not connect: %s\n",
                     qPrintable(window.lblDllInfo->text()));
        return 1;
    }

    std::vector<double> total;
    std::vector<double> pauses;
    std::vector<double> own;
    for (int i = 0; i < warmUpIterations + iterations; ++i) {
        for (int channel = 0; channel <= 3; ++channel)
            window.WriteOutput(channel, true);
        if (i == warmUpIterations)
            pause->writes.clear();
        QElapsedTimer clock;
        clock.start();
        pause->start();
        window.btnCancelClick();
        const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (readCoils(module.port()) != armOnly) {
            std::fprintf(stderr, "the all-off left coils 0x%x\n", readCoils(module.port()));
            return 1;
        }
        if (i < warmUpIterations)
            continue;
        total.push_back(elapsed);
        pauses.push_back(pause->total);
        own.push_back(elapsed - pause->total);
    }

    std::printf("btnCancelClick (the all-off) through MXIO.so to the loopback module, %d runs:\n",
                iterations);
    report("total", total);
    report("three 100 ms pauses (real)", pauses);
    report("three writes and the rest", own);
    report("one write, after a pause", pause->writes);
    return 0;
}
