/*
 * Opens or closes the link only when the requested state differs from the current one, running the
 * before-connect step ahead of an open.
 */
#include "platform/SqlConnection.h"

#include "platform/KioskError.h"
#include "platform/OdbcConnectionString.h"

int SqlConnection::loginTimeoutSeconds() const
{
    return OdbcConnectionString::loginTimeoutSeconds(m_connectionString);
}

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
        // Only openLink is inside the try, so a KioskError from beforeConnect keeps its own kind.
        throw KioskError(error.message(), KioskError::Kind::ConnectFailed);
    }
}
