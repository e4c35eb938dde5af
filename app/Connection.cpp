// The database connection string: stored scrambled in Database.ini and installed before every
// connect, so a changed string takes effect at the next connect. The executable's name selects
// test mode and its test database.
#include "app/MainForm.h"
#include "site/SettingsTable.h"
#include "site/StoredConnectionString.h"

#include "platform/SqlConnection.h"
#include "screen/KioskLabel.h"

QString TfMain::EnDeCrypt(const QString& Value)
{
    return scrambleConnectionString(Value);
}

bool TfMain::isTestMode() const
{
    return Settings::isTestMode(platform.executablePath, platform.startedAs);
}

void TfMain::PrepareConnection()
{
    if (db->connected())
        db->setConnected(false);
    // The live string is read (and added when missing) in test mode too.
    db->setConnectionString(EnDeCrypt(readSetting(Settings::connectionString(false))));
    if (!isTestMode())
        return;
    lblTunikeID->setText(QStringLiteral("Tamsolo #") + settings().FTurnikeId +
                         QStringLiteral(" [TEST]"));
    placeAtDesign(lblTunikeID, QRect(250, 22, 375, 55));
    db->setConnectionString(EnDeCrypt(readSetting(Settings::connectionString(true))));
}

void TfMain::dbBeforeConnect()
{
    PrepareConnection();
}
