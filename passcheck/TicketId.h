// A ticket's barcode carries its GUID without braces; the database takes it braced, upper case.
#pragma once

#include <QString>

// Throws KioskError("'{text}' is not a valid GUID value") when the braced text is not a GUID.
QString normaliseTicketId(const QString& text);
