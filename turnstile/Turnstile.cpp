// The link to the turnstile's Ethernet I/O module through its vendor library. Every entry point
// is looked up when its operation runs; a missing library or entry point makes that operation a
// silent no-op. The outputs' channels are named by Output (turnstile/Output.h).
#include "app/MainForm.h"

#include "platform/IntegerText.h"
#include "platform/IoModuleLibrary.h"
#include "platform/Pause.h"
#include "screen/KioskLabel.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

const uint32_t OutputOn = 3;
const uint32_t OutputOff = 0;

// The pause after each light is switched off by the all-off.
const int AllOffPauseMs = 100;

QString noLibrary()
{
    return IoModuleLibrary::fileName() + QStringLiteral(" not loaded");
}

} // namespace

void TfMain::loadTurnstileLibrary()
{
    TurnikeLibHandle = std::make_unique<IoModuleLibrary>(settings().AppDir);
    if (!TurnikeLibHandle->isLoaded()) {
        TurnikeLibHandle.reset();
        ShowError(QStringLiteral("Turnikeye için \"MXIO.dll\" yüklenemedi!"));
        laneReport.linkDown(Link::IoModule, noLibrary());
        return;
    }
    if (const std::optional<int32_t> version = TurnikeLibHandle->getDllVersion()) {
        lblDllInfo->setText(QStringLiteral("MXIO version =") + QString::number(*version));
        return;
    }
    lblDllInfo->setText(QStringLiteral("--"));
    bringToFront(lblDllInfo);
}

void TfMain::releaseTurnstileLibrary()
{
    if (TurnikeLibHandle)
        TurnikeLibHandle->release();
}

void TfMain::ConnectTurnstile()
{
    bringToFront(lblDllInfo);
    if (!TurnikeLibHandle || !TurnikeLibHandle->has(IoModuleLibrary::EntryPoint::Init) ||
        !TurnikeLibHandle->has(IoModuleLibrary::EntryPoint::Connect))
        return;
    TurnikeLibHandle->init();
    const int32_t timeout = IntegerText::toInt(settings().FTurnikeTimeOut);
    const int32_t port = IntegerText::toInt(settings().FTurnikePort);
    const std::optional<IoModuleLibrary::Result> result =
        TurnikeLibHandle->connect(settings().FTurnikeIp, port, timeout, &IoHandle);
    if (!result)
        return;
    if (IoHandle <= 0) {
        lblDllInfo->setText(QStringLiteral("Turnikeye bağlanamadı! IP:") + settings().FTurnikeIp);
        laneReport.linkDown(Link::IoModule, ioFailure(result->code()));
    } else {
        lblDllInfo->setText(QStringLiteral("Turnikeye bağlandı!"));
        laneReport.linkUp(Link::IoModule, ioPeer());
    }
}

QString TfMain::ioPeer() const
{
    return settings().FTurnikeIp + u':' + settings().FTurnikePort;
}

QString TfMain::ioFailure(int32_t result) const
{
    return IoModuleLibrary::Result(result).words(ioPeer(),
                                                 IntegerText::toInt(settings().FTurnikeTimeOut));
}

void TfMain::CheckTurnstileConnection()
{
    if (!TurnikeLibHandle || !TurnikeLibHandle->has(IoModuleLibrary::EntryPoint::CheckConnection))
        return;
    // A library that writes no status leaves the link as it is.
    uint8_t status = 0;
    const std::optional<IoModuleLibrary::Result> result = TurnikeLibHandle->checkConnection(
        IoHandle, IntegerText::toInt(settings().FTurnikeTimeOut), &status);
    if (!result || status == 0)
        return;
    laneReport.linkDown(Link::IoModule, ioFailure(result->code()));
    ConnectTurnstile();
}

// A write the module did not take is told on its status label, in the trace list and the journal,
// and on the error line when that is free: a guest reading a refusal there must still read why.
// Otherwise a guest would read the welcome while the arm stays shut, and nothing would tell the
// staff why. Only a module that cannot be reached is called unreachable.
bool TfMain::WriteOutput(int channel, bool on)
{
    const std::optional<IoModuleLibrary::Result> result =
        TurnikeLibHandle
            ? TurnikeLibHandle->doWrites(IoHandle, 1, channel, 1, on ? OutputOn : OutputOff)
            : std::nullopt;
    if (!result) {
        laneReport.outputWritten(channel, on, noLibrary());
        return false;
    }
    laneReport.outputWritten(channel, on, ioFailure(result->code()));
    if (result->succeeded())
        return true;
    const QString failure =
        result->unreachable() ? QStringLiteral("Turnikeye bağlanamadı! IP:") + settings().FTurnikeIp
                              : QStringLiteral("Turnike çıkışı yazılamadı! Çıkış:%1").arg(channel);
    lblDllInfo->setText(failure);
    showErrorIfFree(failure);
    addTraceLine(QStringLiteral(" - DO_Writes %1 failed").arg(channel));
    return false;
}

bool TfMain::WriteOutput(Output output, bool on)
{
    return WriteOutput(static_cast<int>(output), on);
}

bool TfMain::allLightsOff()
{
    hideError();
    bool allTaken = true;
    for (Output light : {Output::Green, Output::Red, Output::Blue}) {
        allTaken = WriteOutput(light, false) && allTaken;
        platform.pause->pause(AllOffPauseMs);
    }
    // Without the library's write no light was ever switched on.
    return allTaken ||
           !(TurnikeLibHandle && TurnikeLibHandle->has(IoModuleLibrary::EntryPoint::DoWrites));
}

void TfMain::btnCancelClick()
{
    allLightsOff();
}

void TfMain::btnConnectClick()
{
    ConnectTurnstile();
}

void TfMain::btnRedClick()
{
    ConnectTurnstile();
    WriteOutput(Output::Red, true);
    startIdleCountdown();
}

void TfMain::btnGreenClick()
{
    ConnectTurnstile();
    WriteOutput(Output::Green, true);
    startIdleCountdown();
}

// "Mavi (2)" and "Kolu Aç" share this handler: both release the arm.
void TfMain::btnBlueClick()
{
    ConnectTurnstile();
    WriteOutput(Output::Arm, true);
    startIdleCountdown();
}

void TfMain::btnUygulaClick()
{
    const bool on = CheckBox1->isChecked();
    const int channel = IntegerText::toInt(Edit1->text());
    WriteOutput(channel, on);
    // A light switched on by hand goes off at the idle countdown's end, as after the light
    // buttons; nothing else would switch it off.
    if (on && channel >= static_cast<int>(Output::Green) &&
        channel <= static_cast<int>(Output::Blue))
        startIdleCountdown();
}
