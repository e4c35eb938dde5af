// The TCP socket behind a database connection, watched without sending anything on it: a
// server that restarted or went away has closed it, and a request must not be sent into a link
// that is already gone. The driver does not hand its socket out, so the socket is the one TCP
// socket that the driver's connect added to the process.
#pragma once

#include <QList>

class LinkSocket
{
public:
    // Notes the process's TCP sockets before the driver connects.
    void beforeConnect();
    // Takes the one TCP socket the connect added; none when it added none or several.
    void afterConnect();
    void forget();

    // Whether the peer has closed or reset the socket. False when no socket is known, or when
    // its descriptor now stands for another file.
    bool closedByPeer() const;

    struct Identity
    {
        int descriptor = -1;
        unsigned long long device = 0;
        unsigned long long inode = 0;
        bool operator==(const Identity& other) const;
    };

private:
    QList<Identity> m_before;
    Identity m_socket;
};
