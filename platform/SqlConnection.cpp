#include "platform/SqlConnection.h"

#include "platform/KioskError.h"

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
    try {
        openLink();
    } catch (const KioskError& error) {
        throw KioskError(error.message(), KioskError::Kind::ConnectFailed);
    }
}
