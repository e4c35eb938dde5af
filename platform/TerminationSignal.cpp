/*
 * Carries SIGTERM and SIGINT from the signal handler to the event loop over a socket pair. The
 * handler writes to one end; the notifier watches the other and calls takeSignal, which empties it
 * and runs the callback. The pair is global because a handler is given no object, so only one
 * instance may exist at a time.
 */
#include "platform/TerminationSignal.h"

#include <QSocketNotifier>
#include <utility>

#ifndef _WIN32
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// A signal handler may do almost nothing: it writes one byte, and the event loop reads it.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // The socket does not block, and a write lost to a full buffer does no harm: the bytes already
    // waiting wake the loop.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

void handleSignals(void (*handler)(int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
#endif

} // namespace

TerminationSignal::TerminationSignal(std::function<void()> onTermination, QObject* parent)
    : QObject(parent), m_onTermination(std::move(onTermination))
{
#ifndef _WIN32
    // On failure the signals keep their current action, and the null m_notifier tells the
    // destructor there is nothing to undo.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignal::takeSignal);
    handleSignals(onSignal);
#endif
}

TerminationSignal::~TerminationSignal()
{
#ifndef _WIN32
    if (!m_notifier)
        return;
    // Comes first, so that no handler writes to a closed descriptor.
    handleSignals(SIG_DFL);
    delete m_notifier;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
#endif
}

void TerminationSignal::takeSignal()
{
#ifndef _WIN32
    char bytes[16];
    // Reads until the socket is empty, so several signals that arrive before the loop runs lead to
    // one callback.
    while (::read(signalPipe[1], bytes, sizeof bytes) > 0) {
    }
#endif
    m_onTermination();
}
