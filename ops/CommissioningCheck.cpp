/*
 * Reads the lane's settings, judges each one, then tries the devices they name, gathering the
 * results as one list of lines. Settings stay text until a step needs a number, so a malformed one
 * ends as a failed line and not as an exception. Two results steer later steps: the decoded
 * connection string feeds the database and event-loop checks, and the I/O settings' lines decide
 * whether the module is asked. The command prints the list and derives its exit code from the
 * failures.
 */
#include "ops/CommissioningCheck.h"

#include "ops/DeviceChecks.h"
#include "ops/EventLoopHold.h"
#include "ops/LaneSettings.h"
#include "ops/SettingChecks.h"
#include "ops/SoundCheck.h"
#include "platform/IntegerText.h"
#include "platform/OdbcConnectionString.h"
#include "site/SettingsTable.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdio>

namespace {

bool allPassed(const QList<CheckLine>& lines)
{
    return std::all_of(lines.begin(), lines.end(), [](const CheckLine& line) { return line.ok; });
}

// A setting that is no number has a failed line of its own; here it counts as its default.
QString usable(const QString& value, const Setting& setting)
{
    // toInt throws on text that parse rejects, so this test is what lets eventLoopHold convert the
    // result without a catch. It relies on the default itself being a number.
    return IntegerText::parse(value) ? value : setting.defaultValue;
}

CheckLine eventLoopHold(const LaneSettings& settings, const QString& plainConnectionString)
{
    EventLoopHold::Waits waits{};
    // A negative time-out counts as no wait: -5 becomes 0.
    waits.ioTimeoutMs =
        std::max(0, IntegerText::toInt(usable(settings.ioTimeout, Settings::ioTimeout())));
    // Widened before multiplying, since 3,000,000 s times 1000 would pass the 32-bit limit of
    // 2,147,483,647. The string is empty here when decoding failed, and a time-out still comes
    // back for it.
    waits.loginTimeoutMs =
        qint64(OdbcConnectionString::loginTimeoutSeconds(plainConnectionString)) * 1000;
    waits.photoHoldMs =
        Settings::photoHoldMilliseconds(usable(settings.holdSeconds, Settings::holdSeconds()));
    return EventLoopHold::check(waits);
}

void print(const QString& text)
{
    const QByteArray bytes = (text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

} // namespace

QList<CheckLine> runCommissioningCheck(const CheckSite& site)
{
    // Ends in a slash because names are appended to it directly, here and in DeviceChecks.
    const QString appDir = QFileInfo(site.executablePath).absolutePath() + u'/';
    LaneSettingsFiles files;
    files.configIni = site.configDir + QStringLiteral("/Config.ini");
    files.databaseIni = appDir + QStringLiteral("Database.ini");
    files.testMode = Settings::isTestMode(site.executablePath, site.startedAs);
    const LaneSettings settings = readLaneSettings(files);

    QList<CheckLine> lines;
    lines += DeviceChecks::configIni(files.configIni);
    lines += DeviceChecks::databaseIni(files.databaseIni);
    lines += SettingChecks::turnstileId(settings.turnstileId);
    // Kept apart from the other lines so that allPassed judges these three alone; the toInt calls
    // further down depend on that verdict.
    const QList<CheckLine> ioSettings = {SettingChecks::ioAddress(settings.ioAddress),
                                         SettingChecks::ioPort(settings.ioPort),
                                         SettingChecks::ioTimeout(settings.ioTimeout)};
    lines += ioSettings;
    lines += SettingChecks::keyboardEmulation(settings.keyboardEmulation);
    lines += SettingChecks::adminMode(settings.adminMode);
    lines += SettingChecks::holdSeconds(settings.holdSeconds);
    lines += SettingChecks::datePosition(settings.datePosition);

    // Stays empty when the stored string is unusable. connectionString fills it, so it has to run
    // before the two checks that take it.
    QString plain;
    lines += DeviceChecks::connectionString(settings.connectionStringKey,
                                            settings.storedConnectionString, &plain);
    lines += DeviceChecks::database(plain);
    lines += eventLoopHold(settings, plain);

    // The module is asked only with an address, port and time-out it can take, so a fitter
    // mends the setting first and is not sent looking for a cable.
    if (allPassed(ioSettings))
        lines +=
            DeviceChecks::ioModule(appDir, settings.ioAddress, IntegerText::toInt(settings.ioPort),
                                   IntegerText::toInt(settings.ioTimeout));
    else
        lines += failed(QStringLiteral("I/O module"),
                        QStringLiteral("not asked: mend its settings in [Turnike] first"));
    lines += DeviceChecks::scannerPort(settings.scannerPort);
    lines += DeviceChecks::cardReader(appDir, settings.cardReaderPort, settings.keyboardEmulation);
    lines += DeviceChecks::photoFolder(settings.photoFolder);
    lines += DeviceChecks::ticketTypePictures(appDir);
    // The sound is optional and comes last, after everything the gate needs.
    lines += SettingChecks::sound(settings.sound);
    lines += soundCheck(site.configDir, settings.sound);
    return lines;
}

int commissioningCheckCommand(const CheckSite& site)
{
    // All checks finish before the first line is printed, so a device that uses up its time-out
    // holds back the whole output.
    const QList<CheckLine> lines = runCommissioningCheck(site);
    for (const CheckLine& line : lines)
        print(line.text());
    const auto failures =
        std::count_if(lines.begin(), lines.end(), [](const CheckLine& line) { return !line.ok; });
    if (failures == 0)
        print(QStringLiteral("All %1 checks passed.").arg(lines.size()));
    else
        print(QStringLiteral("%1 of %2 checks failed.").arg(failures).arg(lines.size()));
    return failures == 0 ? 0 : 1;
}
