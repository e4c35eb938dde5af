// Turns the OLE DB connection string that sites store into an ODBC one for the same server.
#pragma once

#include <QString>

namespace OdbcConnectionString {

// An ODBC string (starting with "Driver=" or "DSN=") is returned as it is.
QString fromOleDb(const QString& oleDb);

} // namespace OdbcConnectionString
