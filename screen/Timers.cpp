// The screen's timers: the idle countdown, the return to the attract state, and the clock.
#include "app/MainForm.h"
#include "platform/Clock.h"
#include "platform/RegionalFormat.h"
#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QLineEdit>
#include <QTimer>

namespace {

// Seconds of the idle countdown: this long after the last pass, the lights go off.
const int32_t IdleCountdownSeconds = 15;

} // namespace

void TfMain::buildTimers()
{
    tmrIdle = newWindowTimer(QStringLiteral("tmrIdle"), 1000, &TfMain::tmrIdleTimer);
    tmrImage = newWindowTimer(QStringLiteral("tmrImage"), 2000, &TfMain::tmrImageTimer);
    tmrSaat = newWindowTimer(QStringLiteral("tmrSaat"), 1000, &TfMain::tmrSaatTimer);
    tmrSaat->start();
}

void TfMain::resetIdleCount()
{
    FSay = IdleCountdownSeconds;
}

void TfMain::restartIdleCountdown()
{
    resetIdleCount();
    startIdleCountdown();
}

void TfMain::startIdleCountdown()
{
    switchOn(tmrIdle);
}

void TfMain::stopIdleCountdown()
{
    tmrIdle->stop();
}

void TfMain::armReturnTimer()
{
    switchOn(tmrImage);
}

void TfMain::stopReturnTimer()
{
    tmrImage->stop();
}

void TfMain::tmrIdleTimer()
{
    if (FSay != 0) {
        --FSay;
    } else {
        tmrIdle->stop();
        CheckTurnstileConnection();
        // A light the module did not switch off is still on: the countdown tries again.
        if (!allLightsOff())
            switchOn(tmrIdle);
        resetIdleCount();
    }
    lblDllInfo->setText(QString::number(FSay));
}

void TfMain::tmrImageTimer()
{
    imgSlider->show();
    cxLabel2->show();
    tmrImage->stop();
    imgClosed->hide();
    imgYerliYabanci->hide();
    imgTicketType->hide();
    dbeSKTarihi->hide();
    Label1->setText(QStringLiteral("HOŞGELDİNİZ"));
}

void TfMain::tmrSaatTimer()
{
    lblSaat->setText(RegionalFormat::longTime(platform.clock->now().time()));
    bringToFront(lblSaat);
}
