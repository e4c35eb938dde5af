// The answer to a statement that ran through the ODBC API: the first result set's columns and
// its first row. Texts are read whole through the driver's Unicode calls, whatever their type
// and length, and byte strings whole; the rest of the answer is read too, so the link is free
// for the next statement without a cancel going to the server.
#pragma once

#include "platform/SqlDataset.h"

class OdbcConnection;
class OdbcHandle;

namespace OdbcAnswer {

// Throws the connection's statement failure when the driver reports an error on the way.
SqlAnswer read(const OdbcHandle& statement, OdbcConnection& connection);

} // namespace OdbcAnswer
