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

QTimer* windowTimer(const QString& name, QObject* owner)
{
    auto* timer = new QTimer(owner);
    timer->setObjectName(name);
    timer->setInterval(1000);
    return timer;
}

} // namespace

void TfMain::buildTimers()
{
    tmrIdle = windowTimer(QStringLiteral("tmrIdle"), this);
    tmrImage = windowTimer(QStringLiteral("tmrImage"), this);
    tmrImage->setInterval(2000);
    tmrSaat = windowTimer(QStringLiteral("tmrSaat"), this);

    connect(tmrIdle, &QTimer::timeout, this, [this] { runGuarded([this] { tmrIdleTimer(); }); });
    connect(tmrImage, &QTimer::timeout, this, [this] { runGuarded([this] { tmrImageTimer(); }); });
    connect(tmrSaat, &QTimer::timeout, this, [this] { runGuarded([this] { tmrSaatTimer(); }); });
    tmrSaat->start();
}

// A timer that is already on keeps its interval running; only a timer that is off starts afresh.
void TfMain::switchOn(QTimer* timer)
{
    if (!timer->isActive())
        timer->start();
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
