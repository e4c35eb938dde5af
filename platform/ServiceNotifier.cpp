/*
 * Sends state messages to the service manager, each as a single Unix datagram. The environment
 * supplies the socket address and the watchdog interval, and the object keeps only these two.
 * notify opens and closes its own socket, so no descriptor stays open between calls. On Windows
 * the environment gives no watchdog and notify always returns false.
 */
#include "platform/ServiceNotifier.h"

#include <utility>

#ifndef _WIN32
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// The kiosk runs as the child of the compositor that the service starts, so the service's main
// process, which the manager names as the one to watch, is our parent.
bool watchdogIsOurs(const QByteArray& watchedPid)
{
    if (watchedPid.isEmpty())
        return true;
    bool number = false;
    const qint64 pid = watchedPid.toLongLong(&number);
    // A WATCHDOG_PID that is not a number turns the watchdog off, whereas an empty or unset one
    // accepts it.
    return number && (pid == getpid() || pid == getppid());
}
#endif

std::optional<std::chrono::microseconds> watchdogFromEnvironment()
{
#ifndef _WIN32
    bool number = false;
    const qulonglong microseconds = qgetenv("WATCHDOG_USEC").toULongLong(&number);
    if (number && microseconds > 0 && watchdogIsOurs(qgetenv("WATCHDOG_PID")))
        return std::chrono::microseconds(microseconds);
#endif
    return std::nullopt;
}

} // namespace

ServiceNotifier::ServiceNotifier(QByteArray socketAddress,
                                 std::optional<std::chrono::microseconds> watchdog)
    : m_socketAddress(std::move(socketAddress)), m_watchdog(watchdog)
{
}

ServiceNotifier ServiceNotifier::fromEnvironment()
{
    return ServiceNotifier(qgetenv("NOTIFY_SOCKET"), watchdogFromEnvironment());
}

bool ServiceNotifier::notify(const QByteArray& state) const
{
#ifdef _WIN32
    Q_UNUSED(state);
    return false;
#else
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const bool abstract = m_socketAddress.startsWith('@');
    // The address must also leave room for its terminating zero: Linux's 108-byte sun_path takes
    // at most 107 characters.
    if (m_socketAddress.size() < 2 || (!abstract && !m_socketAddress.startsWith('/')) ||
        size_t(m_socketAddress.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, m_socketAddress.constData(), size_t(m_socketAddress.size()));
    if (abstract)
        address.sun_path[0] = '\0';
    // A path counts its terminating zero; an abstract name must not, because there every byte
    // within the length is part of the name. "/run/n" adds 6 + 1 bytes to the offset, "@abc" adds
    // 4.
    const auto length =
        socklen_t(offsetof(sockaddr_un, sun_path) + size_t(m_socketAddress.size()) + !abstract);

    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    // With MSG_DONTWAIT a full receive queue makes the send fail instead of blocking the caller.
    const ssize_t sent = ::sendto(socket, state.constData(), size_t(state.size()), MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    ::close(socket);
    return sent == state.size();
#endif
}
