// The pass outcome: the answer row grants or refuses the pass; a grant releases the arm and holds
// the guest's data on screen with blocking waits; the light code sets one signal light.
#include "app/MainForm.h"
#include "app/SettingsTable.h"

#include "platform/Pause.h"
#include "platform/SqlDataset.h"
#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QTimer>
#include <limits>

namespace {

// The pause after each output write while the gate opens, so the module takes them in order.
const int GatePauseMs = 15;

} // namespace

void TfMain::QAfterOpen()
{
    addTraceLine(QStringLiteral(" - after"));
    laneReport.linkUp(Link::Database); // an answer proves the link
    CheckTurnstileConnection();
    try {
        const bool granted = Q->fieldInt(QStringLiteral("MESSAGEID")) == 1;
        // The answer's own fields only: the welcome text holds the guest's name and birth date.
        laneReport.answered(granted, Q->fieldText(QStringLiteral("MESSAGEID")),
                            Q->fieldText(QStringLiteral("MESSAGE")),
                            Q->fieldText(QStringLiteral("LIGHTCODE")));
        if (granted)
            grantPass();
        else
            refusePass();
        switchLight();
        if (!granted)
            playOutcomeSound(OutcomeSound::Refused);
    } catch (...) {
        restartIdleCountdown();
        throw;
    }
    restartIdleCountdown();
}

void TfMain::grantPass()
{
    const QString welcome = QStringLiteral("GEÇEBİLİRSİNİZ\r ") +
                            Q->fieldText(QStringLiteral("GUESTNAME")) + u' ' +
                            Q->fieldText(QStringLiteral("GUESTSURNAME")) + QStringLiteral(" (") +
                            Q->fieldText(QStringLiteral("BIRTHDATE")) + u')';
    Label1->setText(welcome);
    if (settings().FSKTarihiKonum == QLatin1String("2"))
        Label1->setText(welcome + QStringLiteral(" SKT:") +
                        Q->fieldText(QStringLiteral("VALIDTO")));

    WriteOutput(Output::Green, false);
    platform.pause->pause(GatePauseMs);
    WriteOutput(Output::Red, false);
    platform.pause->pause(GatePauseMs);
    WriteOutput(Output::Blue, false);
    platform.pause->pause(GatePauseMs);
    WriteOutput(Output::Arm, false);
    addTraceLine(QStringLiteral(" - before tunike open"));
    platform.pause->pause(GatePauseMs);
    WriteOutput(Output::Arm, true);
    addTraceLine(QStringLiteral(" - after tunike open"));
    playOutcomeSound(OutcomeSound::Granted);

    if (ShowPhoto())
        holdScreen(Settings::photoHoldMilliseconds(settings().FKartBeklemeSn));
    ShowMarketBadge();
    ShowTicketTypeImage();
    holdScreen(Settings::photoHoldMilliseconds(settings().FKartBeklemeSn) / 2);

    dbResim->hide();
    for (QWidget* element :
         std::initializer_list<QWidget*>{lblTunikeID, imgSlider, dbResim, Label1})
        element->repaint();
}

void TfMain::refusePass()
{
    Label1->setText(QString());
    imgClosed->show();
    ShowError(Q->fieldText(QStringLiteral("MESSAGE")));
}

void TfMain::switchLight()
{
    const int lightCode = Q->fieldInt(QStringLiteral("LIGHTCODE"));
    if (lightCode < 0 || lightCode > 2)
        return;
    addTraceLine(QStringLiteral(" - before light"));
    WriteOutput(lightCode, true);
    addTraceLine(QStringLiteral(" - after light"));
}

// A huge hold time waits as long as one pause can (24.8 days) rather than wrapping round to a
// negative time.
void TfMain::holdScreen(qint64 milliseconds)
{
    if (milliseconds > 0)
        platform.pause->pause(int(std::min<qint64>(milliseconds, std::numeric_limits<int>::max())));
}
