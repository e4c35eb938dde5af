// The database connection string: stored scrambled in Database.ini and installed before every
// connect, so a changed string takes effect at the next connect. The executable's name selects
// test mode and its test database.
#include "app/MainForm.h"
#include "app/StoredConnectionString.h"

#include "platform/SqlConnection.h"
#include "screen/KioskLabel.h"

QString TfMain::EnDeCrypt(const QString& Value)
{
    return scrambleConnectionString(Value);
}

bool TfMain::isTestMode() const
{
    return isTestModeExecutable(platform.executablePath);
}

void TfMain::PrepareConnection()
{
    if (db->connected())
        db->setConnected(false);
    const QString section = QStringLiteral("Sql Server Params");
    db->setConnectionString(EnDeCrypt(ReadParam2(section, QStringLiteral("Param1"), QString())));
    if (!isTestMode())
        return;
    lblTunikeID->setText(QStringLiteral("Tamsolo #") + settings().FTurnikeId +
                         QStringLiteral(" [TEST]"));
    placeAtDesign(lblTunikeID, QRect(250, 22, 375, 55));
    db->setConnectionString(
        EnDeCrypt(ReadParam2(section, QStringLiteral("TestParam1"), QString())));
}

void TfMain::dbBeforeConnect()
{
    PrepareConnection();
}
