// A long run of reads in the kiosk window on the real platform, looking for leaks: card reads
// (two granted cards and a refused one, each followed by an empty value so the next is a new read)
// and now and then a granted ticket, through the database layer, FreeTDS and the SQL Server
// stand-in, and MXIO.so to the loopback Modbus/TCP module, with a hold time of 0. Resident memory
// and open file descriptors are sampled after a warm-up and at the end.
// Run: bench_soak [reads]
#include "BenchSite.h"
#include "LoopbackPeer.h"
#include "tests/support/KioskProbe.h"
#include "tests/support/TdsStandIn.h"

#include "app/MainForm.h"
#include "platform/EventStep.h"
#include "platform/Pause.h"

#include <QApplication>
#include <QFile>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

constexpr int defaultReads = 10000;
constexpr int warmUpReads = 500;
constexpr int readsPerProgressLine = 1000;

// Card, card, card, ticket: every fourth read is a ticket, the two tickets taking turns.
const QStringList Cards = {QStringLiteral("04A2B3C4D5E6F7"), QStringLiteral("04F1E2D3C4B5A6"),
                           QStringLiteral("04C0FFEE123456")};
const QStringList Tickets = {QStringLiteral("c5e1a6c9-3ea4-406e-b479-17d4641af53c"),
                             QStringLiteral("052d7910-985f-4f36-8ced-6bf227e65bf1")};

// Leaks, not timing: the gate sequence's pauses return at once, and the ticket path's event-loop
// step handles what is pending without waiting for the next clock tick.
class NoSleepPause : public Pause
{
public:
    void pause(int) override {}
};

class NoWaitEventStep : public EventStep
{
public:
    void step() override { QCoreApplication::processEvents(); }
};

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

struct Usage
{
    long residentKb;
    int descriptors;
};

Usage usageNow()
{
    return {residentKilobytes(), openDescriptorCount()};
}

void printUsage(int reads, const Usage& usage)
{
    std::printf("  after %5d reads: resident %7.1f MB, %d open file descriptors\n", reads,
                static_cast<double>(usage.residentKb) / 1024.0, usage.descriptors);
    std::fflush(stdout);
}

// One read; an error on the card path reaches the caller, as it would reach the card reader.
bool readOne(TfMain& window, int read)
{
    try {
        if (read % 4 == 3) {
            window.ProcessBarcode(Tickets[(read / 4) % 2]);
        } else {
            window.ProcessCard(Cards[read % 4]);
            window.ProcessCard(QString());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "read %d failed: %s\n", read, error.what());
        return false;
    }
    // Timers, repaints and deferred deletions run between guests, as in the running kiosk.
    QCoreApplication::processEvents();
    return true;
}

struct ReadPassCalls
{
    int answered = 0;
    int failed = 0;
};

ReadPassCalls readPassCalls(const TdsStandIn& server)
{
    ReadPassCalls calls;
    for (const QJsonObject& call : server.calls()) {
        if (!call.contains(QStringLiteral("readpass")))
            continue;
        if (call.contains(QStringLiteral("error")))
            ++calls.failed;
        else
            ++calls.answered;
    }
    return calls;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int reads = argc > 1 ? std::max(warmUpReads + 1, std::atoi(argv[1])) : defaultReads;

    const TdsStandIn server;
    const ModbusModule module;
    const BenchSite site(configWithModule(module.port()), databaseSettingsWithoutHold(),
                         server.oleDbString());
    site.installLibrary(QStringLiteral(KELVORA_MXIO_LIBRARY));

    Platform platform = site.platform();
    platform.pause = std::make_shared<NoSleepPause>();
    platform.eventStep = std::make_shared<NoWaitEventStep>();
    TfMain window(platform);
    window.showKiosk();
    QCoreApplication::processEvents();
    if (KioskProbe::IoHandle(window) <= 0) {
        std::fprintf(stderr, "the kiosk did not connect to the I/O module\n");
        return 1;
    }

    std::printf("Soak: %d reads (cards and every fourth a ticket), hold time 0. The pauses do not "
                "sleep and the event-loop step does not wait: this run looks for leaks, its "
                "timing means nothing.\n",
                reads);
    int failedReads = 0;
    Usage afterWarmUp{};
    for (int read = 0; read < reads; ++read) {
        if (!readOne(window, read))
            ++failedReads;
        const int done = read + 1;
        if (done == warmUpReads) {
            afterWarmUp = usageNow();
            printUsage(done, afterWarmUp);
        } else if (done % readsPerProgressLine == 0) {
            printUsage(done, usageNow());
        }
    }
    const Usage atEnd = usageNow();
    if (reads % readsPerProgressLine != 0)
        printUsage(reads, atEnd);

    const ReadPassCalls calls = readPassCalls(server);
    std::printf("Read-pass calls at the stand-in: %d answered, %d with an error; reads that "
                "failed: %d; coil changes at the module: %zu.\n",
                calls.answered, calls.failed, failedReads, module.coilChanges().size());
    std::printf("Growth after the %d warm-up reads: resident memory %+.2f MB (aim: under 2 MB), "
                "open file descriptors %+d (aim: none).\n",
                warmUpReads,
                static_cast<double>(atEnd.residentKb - afterWarmUp.residentKb) / 1024.0,
                atEnd.descriptors - afterWarmUp.descriptors);
    return failedReads == 0 && calls.answered == reads ? 0 : 1;
}
