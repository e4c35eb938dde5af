#include "platform/EventStep.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

void QtEventStep::step()
{
    // One pass of the dispatcher, blocking until something arrives when nothing is pending.
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    if (dispatcher)
        dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
}
