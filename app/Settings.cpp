// The two settings files. Every reader writes the default back when the value read equals it,
// so after the first start each file lists every key the kiosk reads, ready to be edited.
#include "app/MainForm.h"

#include "platform/IniFile.h"
#include "platform/IntegerText.h"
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
    const std::optional<qint32> number =
        IntegerText::parse(ini.readString(ASection, AIdent, QString()));
    const bool value = number ? *number != 0 : ADefault;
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
