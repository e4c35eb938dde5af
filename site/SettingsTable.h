// Every setting the kiosk reads: its file, section, key and default, and the rules by which a
// value is taken. The kiosk's readers and the commissioning check both go through this table, so
// the check can only say what the kiosk will do.
#pragma once

#include <QString>
#include <optional>

enum class SettingsFile
{
    Config,   // Config.ini in the settings folder
    Database, // Database.ini beside the executable
};

struct Setting
{
    SettingsFile file;
    QString section;
    QString key;
    QString defaultValue; // every flag's default is "0", off

    // As a fitter finds it: "Config.ini [Turnike] IP".
    QString name() const;
};

namespace Settings {

// In the order the kiosk first reads them.
const Setting& cardReaderPort();
const Setting& keyboardEmulation(); // a flag
const Setting& scannerPort();
const Setting& ioAddress();
const Setting& ioPort();
const Setting& ioTimeout();
const Setting& turnstileId();
const Setting& holdSeconds();
const Setting& photoFolder();
const Setting& datePosition();
// Read when the window is first shown, and only once the turnstile's number is known.
const Setting& adminMode(); // a flag
// Read after it, so a first start writes it after every other key of Config.ini.
const Setting& sound(); // a flag: a chime for a grant, two low tones for a refusal
// Param1, or TestParam1 in test mode.
const Setting& connectionString(bool testMode);

// Test mode: the executable's own file name, or the name it was started by (a symbolic link to
// it), is exactly KelvoraTest (KelvoraTest.exe on Windows). Either name asking for the test
// database is enough, so no copy meant for testing ever reaches the live one.
bool isTestMode(const QString& executablePath, const QString& startedAs);

// The yes/no rule of a flag: a whole number (decimal, or hexadecimal after "$" or "0x"), 0 for
// no and any other for yes. Null for text that is empty or no number, which reads as the default.
std::optional<bool> flag(const QString& text);

// How long a granted pass holds the guest's photo: the setting's whole seconds, a negative number
// counting as 0; the badges are held half as long. Throws KioskError for text that is no whole
// number, as the pass meets it.
qint64 photoHoldMilliseconds(const QString& holdSeconds);

// The installation's own defaults.
QString defaultTurnstileAddress();
QString defaultPhotoFolder();

} // namespace Settings
