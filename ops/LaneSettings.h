// The lane's settings read the way the kiosk reads them at start-up (the same table of files, keys
// and defaults, and the same file rules), but without writing a missing default back: the
// commissioning check reads and never writes.
#pragma once

#include <QString>

struct LaneSettingsFiles
{
    QString configIni;   // Config.ini in the settings folder
    QString databaseIni; // Database.ini beside the executable
    bool testMode = false;
};

// Every value as text, as the file holds it (or the kiosk's default when the key is missing).
struct LaneSettings
{
    QString cardReaderPort;
    QString keyboardEmulation; // empty when the key is missing: the kiosk reads "0"
    QString scannerPort;
    QString ioAddress;
    QString ioPort;
    QString ioTimeout;
    QString turnstileId;
    QString adminMode; // empty when the key is missing: the kiosk reads "0"
    QString sound;     // empty when the key is missing: the kiosk reads "0"
    QString holdSeconds;
    QString photoFolder;
    QString datePosition;
    QString connectionStringKey; // Param1, or TestParam1 in test mode
    QString storedConnectionString;
};

LaneSettings readLaneSettings(const LaneSettingsFiles& files);
