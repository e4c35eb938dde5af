// The longest hold of the kiosk's event loop, worked out from its settings, against the unit's
// watchdog and start limit.
#include "ops/EventLoopHold.h"

#include "tests/support/QtPrinting.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// All three waits are milliseconds of the same type, so swapped arguments would still compile.
EventLoopHold::Waits waits(qint64 ioTimeoutMs, qint64 loginTimeoutMs, qint64 photoHoldMs)
{
    return EventLoopHold::Waits{ioTimeoutMs, loginTimeoutMs, photoHoldMs};
}

// The rows separate the terms: going from a 2 s to a 3 s hold adds 1,500 ms, so the holds weigh
// one and a half times the setting. The last row keeps the fixed part: 1,160 + 2 × 1,000 + 120,000
// + 9 × 1 = 123,169.
TEST(EventLoopHold, APassAddsEveryWaitAtItsLongest)
{
    const struct
    {
        const char* name;
        EventLoopHold::Waits waits;
        qint64 pass;
    } cases[] = {
        // 1.16 s of pauses, 2 × 15 s login, 2 × 2 × 30 s statements (each answer, then its cancel),
        // 9 × 5 s I/O, 2 s + 1 s holds.
        {"defaults", waits(5000, 15000, 2000), 199160},
        {"an odd hold", waits(5000, 15000, 3000), 200660},
        {"nothing slow", waits(1, 1000, 0), 123169},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EventLoopHold::passMs(c.waits), c.pass);
    }
    // Not simply five time-outs: 5 × 12,982 = 64,910 ms would break the last test's bound of 60 s.
    EXPECT_EQ(EventLoopHold::startMs(5000), 25000);
}

// Reaching the limit already fails: 1,160 + 2 × 2,000 + 120,000 + 9 × 12,760 is exactly 240,000
// ms.
TEST(EventLoopHold, FailsWithTheFiguresWhenAPassReachesTheWatchdog)
{
    const struct
    {
        const char* name;
        EventLoopHold::Waits waits;
        const char* line;
    } cases[] = {
        {"defaults", waits(5000, 15000, 2000),
         "OK   event loop: a pass can hold it 199.2 s of the watchdog's 240.0 s, the start "
         "25.0 s of its limit of 60.0 s"},
        {"TimeOut 10 s", waits(10000, 15000, 2000),
         "FAIL event loop: a pass can hold it 244.2 s (2 × 15.0 s to connect, 2 × 60.0 s for "
         "statements, 9 × 10.0 s for the I/O module, 3.0 s of holds, 1.2 s of pauses), which "
         "reaches the watchdog's 240.0 s; lower [Turnike] TimeOut, the hold time or the "
         "connection string's Connect Timeout"},
        {"a hold of 30 s", waits(5000, 15000, 30000),
         "FAIL event loop: a pass can hold it 241.2 s (2 × 15.0 s to connect, 2 × 60.0 s for "
         "statements, 9 × 5.0 s for the I/O module, 45.0 s of holds, 1.2 s of pauses), which "
         "reaches the watchdog's 240.0 s; lower [Turnike] TimeOut, the hold time or the "
         "connection string's Connect Timeout"},
        {"a hold of 29 s", waits(5000, 15000, 29000),
         "OK   event loop: a pass can hold it 239.7 s of the watchdog's 240.0 s, the start "
         "25.0 s of its limit of 60.0 s"},
        {"exactly the watchdog", waits(12760, 2000, 0),
         "FAIL event loop: a pass can hold it 240.0 s (2 × 2.0 s to connect, 2 × 60.0 s for "
         "statements, 9 × 12.8 s for the I/O module, 0.0 s of holds, 1.2 s of pauses), which "
         "reaches the watchdog's 240.0 s; lower [Turnike] TimeOut, the hold time or the "
         "connection string's Connect Timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected lines hold "×", which is not ASCII, so they are decoded as UTF-8 before
        // comparing.
        EXPECT_EQ(EventLoopHold::check(c.waits).text(), QString::fromUtf8(c.line));
    }
    // One millisecond less of TimeOut takes 9 ms off the pass: 239,991 passes, though it would
    // round to 240.0 s, so the verdict rests on milliseconds and not on the printed figure.
    EXPECT_TRUE(EventLoopHold::check(waits(12759, 2000, 0)).ok);
}

// Reads only bare digits that fill the rest of the line; a value such as "4min", or a missing key,
// gives -1, which fails the comparisons below.
int unitSeconds(const QString& unit, const char* key)
{
    // Without the multiline option, ^ and $ would match only at the ends of the whole unit text.
    const QRegularExpression line(QStringLiteral("^%1=(\\d+)$").arg(QLatin1String(key)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(unit);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The unit's figures are the check's, and its start limit covers the longest start the check lets
// through: the largest TimeOut it accepts, with the shortest login time-out and no hold.
TEST(EventLoopHold, TheUnitsLimitsAreTheChecksAndCoverTheLargestAcceptedTimeOut)
{
    // With the variable unset the path starts at /dist, and the open below stops the test.
    QFile unitFile(qEnvironmentVariable("KELVORA_SOURCE_DIR") +
                   QStringLiteral("/dist/kelvora.service"));
    ASSERT_TRUE(unitFile.open(QIODevice::ReadOnly));
    const QString unit = QString::fromUtf8(unitFile.readAll());
    EXPECT_EQ(unitSeconds(unit, "WatchdogSec") * 1000, EventLoopHold::WatchdogMs);
    EXPECT_EQ(unitSeconds(unit, "TimeoutStartSec") * 1000, EventLoopHold::StartLimitMs);

    // 1,160 + 2,000 + 120,000 + 9 × 12,982 = 239,998 ms; one more millisecond of TimeOut gives
    // 240,007. A change to any wait or to the watchdog moves this boundary.
    EXPECT_TRUE(EventLoopHold::check(waits(12982, 1000, 0)).ok);
    EXPECT_FALSE(EventLoopHold::check(waits(12983, 1000, 0)).ok);
    EXPECT_LT(EventLoopHold::startMs(12982), unitSeconds(unit, "TimeoutStartSec") * 1000);
}

} // namespace
