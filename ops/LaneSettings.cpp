#include "ops/LaneSettings.h"

#include "app/SettingDefaults.h"
#include "platform/IniFile.h"

LaneSettings readLaneSettings(const LaneSettingsFiles& files)
{
    const IniFile config(files.configIni);
    const IniFile database(files.databaseIni);
    const QString turnstile = QStringLiteral("Turnike");
    LaneSettings settings;
    settings.cardReaderPort = config.readString(QStringLiteral("KartOkuyucu"),
                                                QStringLiteral("Port"), QStringLiteral("COM3"));
    settings.keyboardEmulation =
        config.readString(QStringLiteral("KartOkuyucu"), QStringLiteral("KeyboardEmulation"), {});
    settings.scannerPort = config.readString(QStringLiteral("BarkodOkuyucu"),
                                             QStringLiteral("Port"), QStringLiteral("COM1"));
    settings.ioAddress =
        config.readString(turnstile, QStringLiteral("IP"), defaultTurnstileAddress());
    settings.ioPort = config.readString(turnstile, QStringLiteral("Port"), QStringLiteral("502"));
    settings.ioTimeout =
        config.readString(turnstile, QStringLiteral("TimeOut"), QStringLiteral("5000"));
    settings.turnstileId = config.readString(turnstile, QStringLiteral("ID"), {});
    settings.adminMode =
        config.readString(QStringLiteral("Genel"), QStringLiteral("AdminMode"), {});
    settings.holdSeconds = database.readString(
        turnstile, QStringLiteral("Kartli Gecis Resim Blekleme Suresi(sn)"), QStringLiteral("2"));
    settings.photoFolder =
        database.readString(turnstile, QStringLiteral("Resim Dizini"), defaultPhotoFolder());
    settings.datePosition = database.readString(
        turnstile, QStringLiteral("SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2)"),
        QStringLiteral("1"));
    settings.connectionStringKey =
        files.testMode ? QStringLiteral("TestParam1") : QStringLiteral("Param1");
    settings.storedConnectionString =
        database.readString(QStringLiteral("Sql Server Params"), settings.connectionStringKey, {});
    return settings;
}
