// The longest the kiosk may keep its event loop from turning, worked out from its settings, set
// against what its service allows: systemd kills a kiosk that stops pinging the watchdog, and one
// that is not ready within the start's limit.
#pragma once

#include "ops/CheckLine.h"

#include <QtGlobal>

namespace EventLoopHold {

// The unit's WatchdogSec and TimeoutStartSec (dist/kelvora.service).
constexpr qint64 WatchdogMs = 240000;
constexpr qint64 StartLimitMs = 60000;

// What the start does besides connecting to the I/O module: the window, the libraries, the
// readers and the scanner's port.
constexpr qint64 StartOverheadMs = 15000;

// The waits the settings choose.
struct Waits
{
    qint64 ioTimeoutMs;    // [Turnike] TimeOut, each exchange with the I/O module
    qint64 loginTimeoutMs; // the connection string's login time-out
    qint64 photoHoldMs;    // the hold time; the badges are held half as long
};

// A pass with every device as slow as it may be: the scanner's batch pause, the ticket's step of
// the event loop and the gate's four pauses; a connect and a reconnect after a lost link at the
// login time-out; the procedure and the photo query at twice the command time-out (the answer,
// then the cancel's acknowledgement, against a server that has stopped); nine exchanges with
// the I/O module (the link check, a reconnect of two, five writes to open the gate, the light);
// the photo and badge holds.
qint64 passMs(const Waits& waits);
// The start until it is ready: the I/O module's connect (a TCP connect and a read) and the rest.
qint64 startMs(qint64 ioTimeoutMs);

// Fails, with the figures, when a pass reaches the watchdog. The start's limit is chosen to cover
// the start at the largest TimeOut a pass allows, so the start needs no verdict of its own; the
// line gives its figure.
CheckLine check(const Waits& waits);

} // namespace EventLoopHold
