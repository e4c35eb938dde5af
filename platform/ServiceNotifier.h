// Tells the service manager how the kiosk is doing, through the datagram socket it names in
// NOTIFY_SOCKET: state lines such as "READY=1", "WATCHDOG=1", "STOPPING=1" or "STATUS=…".
// Started by hand, without that variable, the kiosk has no one to tell and every line goes nowhere.
#pragma once

#include <QByteArray>
#include <chrono>
#include <optional>

class ServiceNotifier
{
public:
    // socketAddress: a file-system path, or "@name" for a name in the abstract namespace; empty
    // when no service manager listens. watchdog: how often the manager wants to hear from us.
    ServiceNotifier(QByteArray socketAddress, std::optional<std::chrono::microseconds> watchdog);

    // From NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID.
    static ServiceNotifier fromEnvironment();

    // Sends one or more state lines (separated by '\n') as one message. False when no manager
    // listens or the message could not be handed over; it never waits for the manager.
    bool notify(const QByteArray& state) const;

    // Set when the manager watches this process and restarts it after this long without a ping.
    std::optional<std::chrono::microseconds> watchdogTimeout() const { return m_watchdog; }

private:
    QByteArray m_socketAddress;
    std::optional<std::chrono::microseconds> m_watchdog;
};
