// The commissioning check's look at the files, the database and the devices, through the kiosk's
// own pieces: the stored connection string and its driver, the two vendor libraries through the
// kiosk's adapters, and the scanner's port. Each asks and reads; none writes a file or switches an
// output.
#pragma once

#include "ops/CheckLine.h"

#include <QString>

namespace DeviceChecks {

// Each settings file can be read, and written back as the kiosk does at every start.
CheckLine configIni(const QString& path);
// Database.ini also holds the database password, scrambled but not secret to anyone who can read
// it: no other user may read it.
CheckLine databaseIni(const QString& path);

// Turns the stored string back into the plain one (into *plain, never shown) and sees that it is
// a connection string the database layer can use, with no character lost on the way into the file.
CheckLine connectionString(const QString& key, const QString& stored, QString* plain);
// Connects with the plain string and runs a statement that reads nothing of the site's.
CheckLine database(const QString& plain);

// Asks only: the module's outputs are read, never written.
CheckLine ioModule(const QString& appDir, const QString& address, qint32 port, qint32 timeout);
CheckLine scannerPort(const QString& name);
// Opens the reader as the kiosk does and asks the library which one it chose.
CheckLine cardReader(const QString& appDir, const QString& port, const QString& keyboardEmulation);

CheckLine photoFolder(const QString& path);
CheckLine ticketTypePictures(const QString& appDir);

} // namespace DeviceChecks
