// The two settings files. Every reader writes the default back when the value read equals it,
// so after the first start each file lists every key the kiosk reads, ready to be edited.
#include "app/MainForm.h"
#include "site/SettingsTable.h"

#include "ops/SettingChecks.h"
#include "platform/IniFile.h"
#include "platform/KioskError.h"
#include "screen/KioskLabel.h"

#include <QDir>

namespace {

QString booleanText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QString TfMain::configIniPath() const
{
    return platform.configDir + QStringLiteral("/Config.ini");
}

QString TfMain::databaseIniPath() const
{
    return settings().AppDir + QStringLiteral("Database.ini");
}

QString TfMain::ReadParam(const QString& ASection, const QString& AIdent, const QString& ADefault)
{
    QDir().mkpath(platform.configDir);
    IniFile ini(configIniPath());
    const QString value = ini.readString(ASection, AIdent, ADefault);
    if (value == ADefault)
        ini.writeString(ASection, AIdent, ADefault);
    return value;
}

bool TfMain::ReadParam(const QString& ASection, const QString& AIdent, bool ADefault)
{
    QDir().mkpath(platform.configDir);
    IniFile ini(configIniPath());
    const QString text = ini.readString(ASection, AIdent, QString());
    const std::optional<bool> flag = Settings::flag(text);
    if (!text.isEmpty() && !flag)
        laneReport.settingChecked(
            failed(QStringLiteral("Config.ini [%1] %2").arg(ASection, AIdent),
                   QStringLiteral("\"%1\" is not a whole number; the kiosk reads it as %2")
                       .arg(text, booleanText(ADefault))),
            configIniPath());
    const bool value = flag.value_or(ADefault);
    if (value == ADefault)
        ini.writeString(ASection, AIdent, booleanText(ADefault));
    return value;
}

QString TfMain::ReadParam2(const QString& ASection, const QString& AIdent, const QString& ADefault)
{
    QString result;
    try {
        IniFile ini(databaseIniPath());
        result = ini.readString(ASection, AIdent, ADefault);
        if (result == ADefault)
            ini.writeString(ASection, AIdent, ADefault);
    } catch (const KioskError& error) {
        ShowError(error.message());
    }
    return result;
}

QString TfMain::readSetting(const Setting& setting)
{
    if (setting.file == SettingsFile::Config)
        return ReadParam(setting.section, setting.key, setting.defaultValue);
    return ReadParam2(setting.section, setting.key, setting.defaultValue);
}

bool TfMain::readFlag(const Setting& setting)
{
    return ReadParam(setting.section, setting.key, *Settings::flag(setting.defaultValue));
}

// A value that is read but cannot be used as it stands goes to the journal, naming its key and
// file; the kiosk itself goes on with it as before.
void TfMain::reportUnusableSettings()
{
    if (!m_settings.FTurnikeId.isEmpty())
        laneReport.settingChecked(SettingChecks::turnstileId(m_settings.FTurnikeId),
                                  configIniPath());
    for (const CheckLine& check : {SettingChecks::ioAddress(m_settings.FTurnikeIp),
                                   SettingChecks::ioPort(m_settings.FTurnikePort),
                                   SettingChecks::ioTimeout(m_settings.FTurnikeTimeOut)})
        laneReport.settingChecked(check, configIniPath());
    for (const CheckLine& check : {SettingChecks::holdSeconds(m_settings.FKartBeklemeSn),
                                   SettingChecks::datePosition(m_settings.FSKTarihiKonum)})
        laneReport.settingChecked(check, databaseIniPath());
}

// The sound came after every other setting: a file that cannot take its key back (every other key
// holds a value of its own, so nothing was written before) keeps the sound off and the start goes
// on as it did before there was a sound.
void TfMain::readSoundSetting()
{
    const Setting& sound = Settings::sound();
    try {
        m_settings.SoundOn = readFlag(sound);
    } catch (const KioskError& error) {
        laneReport.settingChecked(
            failed(sound.name(), QStringLiteral("cannot be written back (%1); the sound stays off")
                                     .arg(error.message())),
            configIniPath());
    }
}
