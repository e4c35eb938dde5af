/*
 * Puts the calling thread to sleep.
 */
#include "platform/Pause.h"

#include <QThread>

void BlockingPause::pause(int milliseconds)
{
    // A negative count would become a huge unsigned wait.
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}
