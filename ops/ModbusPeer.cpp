/*
 * Finds out what answers at an address and port by sending one Modbus/TCP read of a single coil,
 * which changes no output. probe() connects, sends the request and gathers bytes until they settle
 * the answer or the time is up; describe() puts a result into a sentence. The socket is
 * non-blocking, but the call itself blocks its thread, for up to about twice timeoutMs: once for
 * the connection and once for the answer.
 */
#include "ops/ModbusPeer.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ModbusPeer {

namespace {

// MBAP header: transaction 0x4B56, protocol 0, 6 bytes follow; unit 0xFF (as MXIO.so asks);
// function 1, read coils, from coil 0, one coil.
const unsigned char ReadCoilZero[] = {0x4B, 0x56, 0x00, 0x00, 0x00, 0x06,
                                      0xFF, 0x01, 0x00, 0x00, 0x00, 0x01};
// An answer's header and function code, enough to know a Modbus/TCP answer to that read.
const int AnswerHead = 8;

// Owns the descriptor, so that each return from probe() closes it. Copying is deleted because two
// owners would close the same descriptor twice. Non-blocking mode is what lets waitFor() put a
// limit on the connect.
class Socket
{
public:
    Socket() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Waits for `events` until the deadline; false when it passed.
bool waitFor(int fd, short events, const QElapsedTimer& clock, int timeoutMs)
{
    for (;;) {
        // The time left is worked out anew on each turn, so a signal that interrupts poll() does
        // not start the wait over: with 1000 ms and a signal after 300, the next poll() gets 700.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, int(left));
        // poll() also returns a positive count for an error or a hang-up. True therefore means
        // that something happened, and the caller learns what from getsockopt() or recv().
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

bool isModbusAnswer(const QByteArray& bytes)
{
    const auto byte = [&bytes](int i) { return static_cast<unsigned char>(bytes[i]); };
    // The size is tested first because the later tests read up to byte 7. There 0x81 is function 1
    // with the error bit set: a device that rejects the read still speaks Modbus.
    return bytes.size() >= AnswerHead && byte(0) == ReadCoilZero[0] && byte(1) == ReadCoilZero[1] &&
           byte(2) == 0 && byte(3) == 0 && (byte(7) == 0x01 || byte(7) == 0x81);
}

// Whether the bytes so far can still begin a Modbus/TCP answer to the read.
bool couldBeModbusAnswer(const QByteArray& bytes)
{
    // Too few bytes are no reason to give up: a lone 4B may still go on rightly. A reply of "HTTP"
    // fails at its first byte, 48 against 4B, so probe() need not wait for more.
    const unsigned char expected[] = {ReadCoilZero[0], ReadCoilZero[1], 0x00, 0x00};
    for (int i = 0; i < bytes.size() && i < 4; ++i) {
        if (static_cast<unsigned char>(bytes[i]) != expected[i])
            return false;
    }
    return true;
}

// Printable text in quotes, anything else as hexadecimal bytes.
QString shown(const QByteArray& bytes)
{
    // A greeting such as "SSH-2.0-x" followed by a line break is shown in quotes without the
    // break. If the first line is empty or holds a byte outside printable ASCII, up to 16 bytes of
    // the whole answer are shown in hexadecimal instead.
    QByteArray firstLine = bytes.left(40);
    const qsizetype end =
        firstLine.indexOf('\r') >= 0 ? firstLine.indexOf('\r') : firstLine.indexOf('\n');
    if (end >= 0)
        firstLine.truncate(end);
    bool printable = !firstLine.isEmpty();
    for (char c : firstLine)
        printable = printable && c >= 0x20 && c < 0x7f;
    if (printable)
        return u'"' + QString::fromLatin1(firstLine) + u'"';
    return QString::fromLatin1(bytes.left(16).toHex(' ')) +
           (bytes.size() > 16 ? QStringLiteral(" …") : QString());
}

} // namespace

Probe probe(const QString& address, quint16 port, int timeoutMs)
{
    Probe result;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    // inet_pton() takes dotted IPv4 text and looks up no names, so a host name ends here.
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &peer.sin_addr) != 1) {
        result.answer = Answer::Unreachable;
        result.error = QStringLiteral("not an IPv4 address");
        return result;
    }
    Socket socket;
    if (socket.fd() < 0) {
        result.answer = Answer::Unreachable;
        result.error = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }

    QElapsedTimer clock;
    clock.start();
    // A non-blocking connect usually returns at once with EINPROGRESS, and its outcome follows
    // later. Another error is final and is sorted here.
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 &&
        errno != EINPROGRESS) {
        result.answer = errno == ECONNREFUSED ? Answer::Refused : Answer::Unreachable;
        result.error = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    if (!waitFor(socket.fd(), POLLOUT, clock, timeoutMs)) {
        result.answer = Answer::NoConnection;
        return result;
    }
    // A writable socket means just that the attempt to connect has ended. SO_ERROR tells how: 0
    // for a connection, otherwise the error that a blocking connect would have given.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
        result.answer = error == ECONNREFUSED ? Answer::Refused : Answer::Unreachable;
        result.error = QString::fromLocal8Bit(std::strerror(error));
        return result;
    }

    // MSG_NOSIGNAL makes a send on a broken connection return an error; without it SIGPIPE could
    // end the process.
    if (::send(socket.fd(), ReadCoilZero, sizeof ReadCoilZero, MSG_NOSIGNAL) !=
        static_cast<ssize_t>(sizeof ReadCoilZero)) {
        result.answer = Answer::Closed;
        return result;
    }
    // The answer's time-out starts with the request, as MXIO.so's does.
    clock.restart();
    for (;;) {
        if (!waitFor(socket.fd(), POLLIN, clock, timeoutMs)) {
            // Bytes that came but stayed fewer than eight by the deadline count as NotModbus, so
            // Silent means that not one byte arrived.
            result.answer = result.received.isEmpty() ? Answer::Silent : Answer::NotModbus;
            return result;
        }
        char buffer[256];
        const ssize_t count = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        // An interrupted or empty read goes back to waitFor() with the same clock, so it does not
        // lengthen the time-out.
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0) {
            // An end of the connection, orderly or reset.
            result.answer = result.received.isEmpty() ? Answer::Closed : Answer::NotModbus;
            return result;
        }
        // TCP may deliver an answer in pieces, so the bytes are added up: 3 matching bytes keep
        // the loop going, and 7 more make 10, enough to judge.
        result.received.append(buffer, int(count));
        if (!couldBeModbusAnswer(result.received)) {
            result.answer = Answer::NotModbus;
            return result;
        }
        if (result.received.size() >= AnswerHead) {
            result.answer = isModbusAnswer(result.received) ? Answer::Modbus : Answer::NotModbus;
            return result;
        }
    }
}

// The two time-out sentences quote timeoutMs as the limit that passed, so it must be the value
// that probe() was given.
QString describe(const Probe& probe, const QString& peer, int timeoutMs)
{
    switch (probe.answer) {
    case Answer::Refused:
        return QStringLiteral("%1 refused the connection: nothing listens on that port").arg(peer);
    case Answer::Unreachable:
        return QStringLiteral("%1 cannot be reached: %2").arg(peer, probe.error);
    case Answer::Closed:
        return QStringLiteral("%1 closed the connection without answering a Modbus read").arg(peer);
    case Answer::NotModbus:
        return QStringLiteral("%1 answered a Modbus read with something else: %2")
            .arg(peer, shown(probe.received));
    case Answer::NoConnection:
        return QStringLiteral("no answer from %1 within %2 ms: the connection was not taken")
            .arg(peer)
            .arg(timeoutMs);
    case Answer::Silent:
        return QStringLiteral("no answer from %1 within %2 ms: it took the connection and said "
                              "nothing")
            .arg(peer)
            .arg(timeoutMs);
    case Answer::Modbus:
        break;
    }
    return QStringLiteral("no answer from %1 within %2 ms").arg(peer).arg(timeoutMs);
}

} // namespace ModbusPeer
