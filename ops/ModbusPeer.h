// What the peer at the I/O module's address does with a connection and one Modbus/TCP read of
// coil 0, asked on a socket of its own. MXIO.so, like the kiosk, only knows whether an answer came
// in time; when it got none, the commissioning check asks the peer once more to tell the fitter
// what was there instead: nothing listening, a peer that hung up, something else than a Modbus
// module, or silence.
#pragma once

#include <QByteArray>
#include <QString>

namespace ModbusPeer {

enum class Answer
{
    Modbus,       // a Modbus/TCP answer to the read (an exception answer included)
    Refused,      // nothing listens at the address and port
    Unreachable,  // the connection failed otherwise (no route, network down)
    Closed,       // the peer took the connection and closed it without an answer
    NotModbus,    // the peer answered with bytes that are no Modbus/TCP answer to the read
    NoConnection, // nothing answered the connection within the time-out
    Silent,       // the peer took the connection and said nothing within the time-out
};

struct Probe
{
    Answer answer = Answer::Silent;
    QString error;       // the system's words for Unreachable
    QByteArray received; // what a NotModbus peer sent (its first bytes)
};

// Connects, sends one read of coil 0, and waits at most timeoutMs for the connection and again
// for the answer.
Probe probe(const QString& address, quint16 port, int timeoutMs);

// The words for a commissioning line: "127.0.0.1:502 refused the connection (...)".
QString describe(const Probe& probe, const QString& peer, int timeoutMs);

} // namespace ModbusPeer
