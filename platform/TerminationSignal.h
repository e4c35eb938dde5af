// Turns SIGTERM and SIGINT into a call on the event loop. A stop by the service manager (or
// Ctrl-C) then lets the running handler finish, ends the event loop and runs the normal shutdown,
// where the signal's default action would end the process wherever it stood.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

class TerminationSignal : public QObject
{
public:
    // One at a time: it takes over the two signals until it is destroyed.
    explicit TerminationSignal(std::function<void()> onTermination, QObject* parent = nullptr);
    ~TerminationSignal() override;

private:
    void takeSignal();

    std::function<void()> m_onTermination;
    QSocketNotifier* m_notifier = nullptr;
};
