// The stored form of the database connection string: every UTF-16 code unit complemented. The
// same function turns the plain string into the stored one and back.
#pragma once

#include <QString>

QString scrambleConnectionString(const QString& value);

// Started under the name KelvoraTest (KelvoraTest.exe on Windows) the kiosk runs in test mode and
// connects with the test database's string.
bool isTestModeExecutable(const QString& executablePath);
