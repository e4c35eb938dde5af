#include "platform/SqlConnection.h"

void SqlConnection::setConnected(bool on)
{
    if (on == connected())
        return;
    if (!on) {
        closeLink();
        return;
    }
    if (beforeConnect)
        beforeConnect();
    openLink();
}
