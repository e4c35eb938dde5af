// Turns the OLE DB connection string that sites store into an ODBC one for the same server, and
// reads the login time-out it names.
#pragma once

#include <QString>

namespace OdbcConnectionString {

// ADO's default connection time-out, used when the stored string names none.
constexpr int DefaultLoginTimeoutSeconds = 15;

// A string that starts with "Driver=" or "DSN=" is ODBC already and is returned as it is; any
// other is read as OLE DB keys and becomes a string for the FreeTDS driver. Throws KioskError
// when a value cannot be handed to that driver.
QString fromOleDb(const QString& stored);

// The "Connect Timeout" of an OLE DB string when it is a whole number above 0, else the default.
int loginTimeoutSeconds(const QString& stored);

} // namespace OdbcConnectionString
