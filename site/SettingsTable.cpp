/*
 * Holds the settings table as one accessor per entry, along with the rules that turn a setting's
 * text into a value. Each accessor builds its entry through inConfig or inDatabase, which fix the
 * file it belongs to, and returns the same object on later calls. No settings file is opened here:
 * flag and photoHoldMilliseconds work on text the caller passes in.
 */
#include "site/SettingsTable.h"

#include "platform/IntegerText.h"

#include <QFileInfo>
#include <algorithm>

namespace {

Setting inConfig(const char* section, const char* key, const QString& defaultValue)
{
    return {SettingsFile::Config, QString::fromLatin1(section), QString::fromLatin1(key),
            defaultValue};
}

Setting inDatabase(const char* section, const char* key, const QString& defaultValue)
{
    return {SettingsFile::Database, QString::fromLatin1(section), QString::fromLatin1(key),
            defaultValue};
}

bool isTestModeName(const QString& path)
{
    // Only the last part of the path counts, and letter case matters: /opt/KelvoraTest matches,
    // /opt/KelvoraTest/Kiosk and kelvoratest do not.
    const QString name = QFileInfo(path).fileName();
    return name == QLatin1String("KelvoraTest") || name == QLatin1String("KelvoraTest.exe");
}

} // namespace

QString Setting::name() const
{
    const QString fileName = file == SettingsFile::Config ? QStringLiteral("Config.ini")
                                                          : QStringLiteral("Database.ini");
    // All three texts go in with one arg call, so a percent sign inside a section or key is not
    // taken for a placeholder.
    return QStringLiteral("%1 [%2] %3").arg(fileName, section, key);
}

namespace Settings {

const Setting& cardReaderPort()
{
    // Built on the first call and kept until the program ends, so a caller may hold the reference;
    // the accessors below work the same way.
    static const Setting setting = inConfig("KartOkuyucu", "Port", QStringLiteral("COM3"));
    return setting;
}

const Setting& keyboardEmulation()
{
    static const Setting setting =
        inConfig("KartOkuyucu", "KeyboardEmulation", QStringLiteral("0"));
    return setting;
}

const Setting& scannerPort()
{
    static const Setting setting = inConfig("BarkodOkuyucu", "Port", QStringLiteral("COM1"));
    return setting;
}

const Setting& ioAddress()
{
    static const Setting setting = inConfig("Turnike", "IP", defaultTurnstileAddress());
    return setting;
}

const Setting& ioPort()
{
    static const Setting setting = inConfig("Turnike", "Port", QStringLiteral("502"));
    return setting;
}

const Setting& ioTimeout()
{
    static const Setting setting = inConfig("Turnike", "TimeOut", QStringLiteral("5000"));
    return setting;
}

const Setting& turnstileId()
{
    static const Setting setting = inConfig("Turnike", "ID", QString());
    return setting;
}

const Setting& holdSeconds()
{
    static const Setting setting =
        inDatabase("Turnike", "Kartli Gecis Resim Blekleme Suresi(sn)", QStringLiteral("2"));
    return setting;
}

const Setting& photoFolder()
{
    static const Setting setting = inDatabase("Turnike", "Resim Dizini", defaultPhotoFolder());
    return setting;
}

const Setting& datePosition()
{
    static const Setting setting = inDatabase(
        "Turnike", "SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2)", QStringLiteral("1"));
    return setting;
}

const Setting& adminMode()
{
    static const Setting setting = inConfig("Genel", "AdminMode", QStringLiteral("0"));
    return setting;
}

const Setting& sound()
{
    static const Setting setting = inConfig("Ses", "Acik", QStringLiteral("0"));
    return setting;
}

const Setting& connectionString(bool testMode)
{
    // Both entries are built on the first call, whichever is asked for.
    static const Setting live = inDatabase("Sql Server Params", "Param1", QString());
    static const Setting test = inDatabase("Sql Server Params", "TestParam1", QString());
    return testMode ? test : live;
}

bool isTestMode(const QString& executablePath, const QString& startedAs)
{
    return isTestModeName(executablePath) || isTestModeName(startedAs);
}

std::optional<bool> flag(const QString& text)
{
    // "$10" parses as 16 and gives true, "0" gives false; unparsable text stays distinct from a
    // plain no.
    const std::optional<qint32> number = IntegerText::parse(text);
    if (!number)
        return std::nullopt;
    return *number != 0;
}

qint64 photoHoldMilliseconds(const QString& holdSeconds)
{
    // Widened to 64 bits before multiplying: 3000000 seconds become 3000000000 milliseconds, past
    // the 32-bit range. "2" gives 2000 and "-5" gives 0.
    return std::max<qint64>(0, IntegerText::toInt(holdSeconds)) * 1000;
}

QString defaultTurnstileAddress()
{
    return QStringLiteral("192.168.1.100");
}

QString defaultPhotoFolder()
{
#ifdef _WIN32
    return QStringLiteral("\\\\fotosrv\\Fotograflar\\");
#else
    return QStringLiteral("/srv/fotograflar/");
#endif
}

} // namespace Settings
