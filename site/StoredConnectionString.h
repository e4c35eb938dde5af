// The stored form of the database connection string: every UTF-16 code unit complemented. The
// same function turns the plain string into the stored one and back.
#pragma once

#include <QString>

QString scrambleConnectionString(const QString& value);
