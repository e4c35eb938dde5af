#include "app/ServiceSession.h"

#include <chrono>

ServiceSession::ServiceSession(ServiceNotifier notifier, QObject* parent)
    : QObject(parent), m_notifier(std::move(notifier))
{
    // A zero timer runs at the first turn of an event loop: after start-up, or while start-up's
    // own message box waits for someone, which is a kiosk that is up as well.
    QTimer::singleShot(0, this, [this] { m_notifier.notify("READY=1"); });
    if (const auto timeout = m_notifier.watchdogTimeout()) {
        // Twice per time-out, so one late tick never lets the watchdog fire.
        m_watchdog.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(*timeout / 2));
        connect(&m_watchdog, &QTimer::timeout, this, [this] { m_notifier.notify("WATCHDOG=1"); });
        m_watchdog.start();
    }
}

void ServiceSession::status(const QString& text)
{
    m_notifier.notify("STATUS=" + text.toUtf8());
}

void ServiceSession::stopping()
{
    m_notifier.notify("STOPPING=1");
}
