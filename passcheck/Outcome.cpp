// The pass outcome: the answer row grants or refuses the pass; a grant releases the arm and holds
// the guest's data on screen with blocking waits; the light code sets one signal light.
#include "app/MainForm.h"
#include "site/SettingsTable.h"

#include "platform/Pause.h"
#include "platform/SqlDataset.h"
#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QScopeGuard>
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
    // However the outcome ends, an error included, the countdown that switches its light off runs.
    const auto restartCountdown = qScopeGuard([this] { restartIdleCountdown(); });
    const bool granted = Q->fieldInt(QStringLiteral("MESSAGEID")) == 1;
    // The answer's own fields only: the welcome text holds the guest's name and birth date.
    laneReport.answered(granted, Q->fieldText(QStringLiteral("MESSAGEID")),
                        Q->fieldText(QStringLiteral("MESSAGE")),
                        Q->fieldText(QStringLiteral("LIGHTCODE")));
    if (granted)
        grantPass();
    else
        refusePass();
    switchLight(granted);
    if (!granted)
        playOutcomeSound(OutcomeSound::Refused);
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
    // The guest reads it while the arm opens and the photo is looked up.
    paintChanges();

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
    // The badges, and the welcome when there was no photo, are what this hold shows.
    paintChanges();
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
    // On screen before the light's write, which waits for the I/O module.
    paintChanges();
}

void TfMain::switchLight(bool granted)
{
    const int lightCode = lightFor(granted);
    if (lightCode < 0 || lightCode > 2)
        return;
    addTraceLine(QStringLiteral(" - before light"));
    WriteOutput(lightCode, true);
    addTraceLine(QStringLiteral(" - after light"));
}

// The light the answer names. A refused guest never sees green: a refusal whose light code is
// green, NULL (which reads as green), missing with the row, or names no light gets red.
int TfMain::lightFor(bool granted) const
{
    const int lightCode = Q->fieldInt(QStringLiteral("LIGHTCODE"));
    if (granted)
        return lightCode;
    const bool usableForARefusal = lightCode == int(Output::Red) || lightCode == int(Output::Blue);
    return usableForARefusal ? lightCode : int(Output::Red);
}

// A huge hold time waits as long as one pause can (24.8 days) rather than wrapping round to a
// negative time.
void TfMain::holdScreen(qint64 milliseconds)
{
    if (milliseconds > 0)
        platform.pause->pause(int(std::min<qint64>(milliseconds, std::numeric_limits<int>::max())));
}
