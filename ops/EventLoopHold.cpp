/*
 * Adds up the longest time one pass of the kiosk's work can hold the event loop and fails when the
 * sum reaches the watchdog's limit. The caller supplies the configured waits and the constants
 * here supply the rest. Sums and comparison stay in whole milliseconds; rounding to seconds
 * happens in the text alone.
 */
#include "ops/EventLoopHold.h"

#include "platform/OdbcConnection.h"

namespace {

constexpr qint64 ScannerBatchPauseMs = 100;
constexpr qint64 EventStepMs = 1000; // the clock ticks every second
constexpr qint64 GatePausesMs = 4 * 15;
// 100 + 1000 + 60 = 1160 ms, shown as "1.2 s".
constexpr qint64 PausesMs = ScannerBatchPauseMs + EventStepMs + GatePausesMs;
// A server that stops answering holds a statement for its time-out, and then as long again: the
// driver waits that long for the acknowledgement of its cancel, which never comes.
constexpr qint64 StatementMs = 2 * qint64(OdbcConnection::DefaultCommandTimeoutSeconds) * 1000;
constexpr int IoExchanges = 9;

QString seconds(qint64 milliseconds)
{
    return QString::number(double(milliseconds) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

// One and a half holds in whole milliseconds: 3000 gives 4500.
qint64 holdsMs(const EventLoopHold::Waits& waits)
{
    return waits.photoHoldMs + waits.photoHoldMs / 2;
}

} // namespace

namespace EventLoopHold {

qint64 passMs(const Waits& waits)
{
    // With a 5 s login, a 1000 ms I/O time-out and a 3000 ms hold this is 1160 + 10000 + 9000 +
    // 4500 = 24660 ms, plus two statements.
    return PausesMs + 2 * waits.loginTimeoutMs + 2 * StatementMs + IoExchanges * waits.ioTimeoutMs +
           holdsMs(waits);
}

qint64 startMs(qint64 ioTimeoutMs)
{
    return 2 * ioTimeoutMs + StartOverheadMs;
}

CheckLine check(const Waits& waits)
{
    const QString subject = QStringLiteral("event loop");
    const qint64 pass = passMs(waits);
    const qint64 start = startMs(waits.ioTimeoutMs);
    const QString figures =
        QStringLiteral("2 × %1 to connect, 2 × %2 for statements, %3 × %4 for the I/O module, "
                       "%5 of holds, %6 of pauses")
            .arg(seconds(waits.loginTimeoutMs), seconds(StatementMs))
            .arg(IoExchanges)
            .arg(seconds(waits.ioTimeoutMs), seconds(holdsMs(waits)), seconds(PausesMs));
    // Reaching the limit exactly already fails.
    if (pass >= WatchdogMs)
        return failed(subject,
                      QStringLiteral("a pass can hold it %1 (%2), which reaches the watchdog's "
                                     "%3; lower [Turnike] TimeOut, the hold time or the "
                                     "connection string's Connect Timeout")
                          .arg(seconds(pass), figures, seconds(WatchdogMs)));
    return passed(subject, QStringLiteral("a pass can hold it %1 of the watchdog's %2, the start "
                                          "%3 of its limit of %4")
                               .arg(seconds(pass), seconds(WatchdogMs), seconds(start),
                                    seconds(StartLimitMs)));
}

} // namespace EventLoopHold
