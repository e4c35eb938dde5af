// The pass outcome: the answer row grants or refuses the pass; a grant releases the arm and holds
// the guest's data on screen with blocking waits; the light code sets one signal light.
#include "app/MainForm.h"

#include "platform/IntegerText.h"
#include "platform/Pause.h"
#include "platform/SqlDataset.h"
#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QTimer>
#include <limits>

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
    } catch (...) {
        FSay = 15;
        switchOn(tmrIdle);
        throw;
    }
    FSay = 15;
    switchOn(tmrIdle);
}

void TfMain::grantPass()
{
    const QString welcome = QStringLiteral("GEÇEBİLİRSİNİZ\r ") +
                            Q->fieldText(QStringLiteral("GUESTNAME")) + u' ' +
                            Q->fieldText(QStringLiteral("GUESTSURNAME")) + QStringLiteral(" (") +
                            Q->fieldText(QStringLiteral("BIRTHDATE")) + u')';
    Label1->setText(welcome);
    if (FSKTarihiKonum == QLatin1String("2"))
        Label1->setText(welcome + QStringLiteral(" SKT:") +
                        Q->fieldText(QStringLiteral("VALIDTO")));

    WriteOutput(0, false);
    platform.pause->pause(15);
    WriteOutput(1, false);
    platform.pause->pause(15);
    WriteOutput(2, false);
    platform.pause->pause(15);
    WriteOutput(3, false);
    addTraceLine(QStringLiteral(" - before tunike open"));
    platform.pause->pause(15);
    WriteOutput(3, true);
    addTraceLine(QStringLiteral(" - after tunike open"));

    if (ShowPhoto())
        holdScreen(qint64(holdSeconds()) * 1000);
    ShowMarketBadge();
    ShowTicketTypeImage();
    holdScreen(qint64(holdSeconds()) * 500);

    dbResim->hide();
    for (QWidget* element :
         std::initializer_list<QWidget*>{lblTunikeID, imgSlider, dbResim, Label1})
        element->repaint();
}

void TfMain::refusePass()
{
    Label1->setText(QString());
    imgClosed->show();
    lblErrInfo->show();
    lblErrInfo->setText(Q->fieldText(QStringLiteral("MESSAGE")));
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

// The hold time in whole seconds; a negative setting holds nothing.
int TfMain::holdSeconds() const
{
    return std::max(0, IntegerText::toInt(FKartBeklemeSn));
}

// A huge hold time waits as long as one pause can (24.8 days) rather than wrapping round to a
// negative time.
void TfMain::holdScreen(qint64 milliseconds)
{
    if (milliseconds > 0)
        platform.pause->pause(int(std::min<qint64>(milliseconds, std::numeric_limits<int>::max())));
}
