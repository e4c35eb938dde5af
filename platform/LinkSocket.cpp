/*
 * Finds the socket a driver opened by comparing the process's TCP sockets before and after the
 * connect, then polls it without consuming data. The calls must run in the order beforeConnect,
 * connect, afterConnect. Outside Linux the lists are empty and closedByPeer answers false.
 */
#include "platform/LinkSocket.h"

#include <optional>

#ifdef __linux__
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#endif

namespace {

#ifdef __linux__

std::optional<LinkSocket::Identity> identityOf(int descriptor)
{
    struct stat status = {};
    if (fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode))
        return std::nullopt;
    return LinkSocket::Identity{descriptor, static_cast<unsigned long long>(status.st_dev),
                                static_cast<unsigned long long>(status.st_ino)};
}

bool isTcp(int descriptor)
{
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return false;
    sockaddr_storage address = {};
    length = sizeof address;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}

QList<LinkSocket::Identity> tcpSockets()
{
    QList<LinkSocket::Identity> sockets;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return sockets;
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long descriptor = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not descriptor numbers.
        if (end == entry->d_name || *end != '\0')
            continue;
        const std::optional<LinkSocket::Identity> identity = identityOf(int(descriptor));
        if (identity && isTcp(int(descriptor)))
            sockets.append(*identity);
    }
    closedir(folder);
    return sockets;
}

#else

QList<LinkSocket::Identity> tcpSockets()
{
    return {};
}

#endif

} // namespace

bool LinkSocket::Identity::operator==(const Identity& other) const
{
    return descriptor == other.descriptor && device == other.device && inode == other.inode;
}

void LinkSocket::beforeConnect()
{
    m_before = tcpSockets();
    m_socket = Identity();
}

void LinkSocket::afterConnect()
{
    QList<Identity> added;
    for (const Identity& socket : tcpSockets()) {
        // Compares the whole identity, so a descriptor number reused during the connect for a
        // different socket still counts as added.
        if (!m_before.contains(socket))
            added.append(socket);
    }
    m_before.clear();
    // With two new sockets nothing tells which is the driver's, so neither is watched.
    m_socket = added.size() == 1 ? added.first() : Identity();
}

void LinkSocket::forget()
{
    m_socket = Identity();
}

bool LinkSocket::closedByPeer() const
{
#ifdef __linux__
    if (m_socket.descriptor < 0)
        return false;
    // If descriptor 7 was closed and reopened, its number matches but its device or inode differs,
    // and the answer is false.
    const std::optional<Identity> now = identityOf(m_socket.descriptor);
    if (!now || !(*now == m_socket))
        return false;
    // A zero time-out returns at once; a quiet link gives 0 and counts as open.
    pollfd watched = {m_socket.descriptor, POLLIN | POLLRDHUP, 0};
    if (poll(&watched, 1, 0) != 1)
        return false;
    // POLLRDHUP shows the peer's close even while unread data is waiting.
    if (watched.revents & (POLLRDHUP | POLLHUP | POLLERR))
        return true;
    // Readable with nothing to read is the end of the stream.
    char byte = 0;
    // MSG_PEEK leaves the byte for the driver, and MSG_DONTWAIT keeps the call from blocking.
    return recv(m_socket.descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
#else
    return false;
#endif
}
