// The kiosk's side of its service: "ready" once the event loop turns after start-up, a watchdog
// ping from the event loop for as long as it turns, and "stopping" when the kiosk is asked to end.
// A kiosk stuck outside its event loop longer than the service's watchdog allows stops pinging
// and is restarted by the service manager.
#pragma once

#include "platform/ServiceNotifier.h"

#include <QObject>
#include <QTimer>

class ServiceSession : public QObject
{
public:
    explicit ServiceSession(ServiceNotifier notifier, QObject* parent = nullptr);

    void stopping();
    // The one line `systemctl status` shows under the unit.
    void status(const QString& text);

    const ServiceNotifier& notifier() const { return m_notifier; }

private:
    ServiceNotifier m_notifier;
    QTimer m_watchdog;
};
