/*
 * Gathers a lane's values as text, one lookup per value, from two INI files. Entries of the
 * Settings table say which file, section and key to read and which default stands in. Nothing is
 * judged here: a malformed number passes through as it stands, for the functions in SettingChecks
 * to report.
 */
#include "ops/LaneSettings.h"

#include "platform/IniFile.h"
#include "site/SettingsTable.h"

namespace {

// A flag's missing key reads as empty, so the check can say that it is not set.
QString read(const LaneSettingsFiles& files, const Setting& setting, bool flag = false)
{
    // Anything not marked Config is looked up in Database.ini.
    const IniFile file(setting.file == SettingsFile::Config ? files.configIni : files.databaseIni);
    return file.readString(setting.section, setting.key, flag ? QString() : setting.defaultValue);
}

} // namespace

LaneSettings readLaneSettings(const LaneSettingsFiles& files)
{
    LaneSettings settings;
    settings.cardReaderPort = read(files, Settings::cardReaderPort());
    settings.keyboardEmulation = read(files, Settings::keyboardEmulation(), true);
    settings.scannerPort = read(files, Settings::scannerPort());
    settings.ioAddress = read(files, Settings::ioAddress());
    settings.ioPort = read(files, Settings::ioPort());
    settings.ioTimeout = read(files, Settings::ioTimeout());
    settings.turnstileId = read(files, Settings::turnstileId());
    settings.adminMode = read(files, Settings::adminMode(), true);
    settings.sound = read(files, Settings::sound(), true);
    settings.holdSeconds = read(files, Settings::holdSeconds());
    settings.photoFolder = read(files, Settings::photoFolder());
    settings.datePosition = read(files, Settings::datePosition());
    // Test mode picks another entry, so its key is kept beside the value for naming the source
    // later.
    const Setting& connectionString = Settings::connectionString(files.testMode);
    settings.connectionStringKey = connectionString.key;
    settings.storedConnectionString = read(files, connectionString);
    return settings;
}
