// The link to the turnstile's Ethernet I/O module through its vendor library. Every entry point
// is looked up when its operation runs; a missing library or entry point makes that operation a
// silent no-op. The outputs' channels are named by Output (turnstile/Output.h).
#include "app/MainForm.h"

#include "ops/DeviceChecks.h"
#include "platform/IntegerText.h"
#include "platform/Pause.h"
#include "platform/VendorLibrary.h"
#include "screen/KioskLabel.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

#ifdef _WIN32
const char* const TurnstileLibraryFile = "MXIO.DLL";
#else
const char* const TurnstileLibraryFile = "MXIO.so";
#endif

using GetDllVersionFn = int32_t(VENDOR_CALL*)();
using InitFn = int32_t(VENDOR_CALL*)();
using ConnectFn = int32_t(VENDOR_CALL*)(const char* address, int32_t port, int32_t timeout,
                                        int32_t* handle);
using CheckConnectionFn = int32_t(VENDOR_CALL*)(int32_t handle, int32_t timeout, uint8_t* status);
using DoWritesFn = int32_t(VENDOR_CALL*)(int32_t handle, int32_t slot, int32_t channel,
                                         int32_t count, uint32_t value);

const uint32_t OutputOn = 3;
const uint32_t OutputOff = 0;
const int32_t WriteSucceeded = 0;

const QString NoLibrary = QStringLiteral("MXIO.so not loaded");
// The pause after each light is switched off by the all-off.
const int AllOffPauseMs = 100;

template <typename Function>
Function turnstileEntry(const std::unique_ptr<VendorLibrary>& library, const char* name)
{
    return library ? library->entryPoint<Function>(name) : nullptr;
}

} // namespace

void TfMain::loadTurnstileLibrary()
{
    TurnikeLibHandle = std::make_unique<VendorLibrary>(settings().AppDir +
                                                       QString::fromLatin1(TurnstileLibraryFile));
    if (!TurnikeLibHandle->isLoaded()) {
        TurnikeLibHandle.reset();
        ShowError(QStringLiteral("Turnikeye için \"MXIO.dll\" yüklenemedi!"));
        laneReport.linkDown(Link::IoModule, NoLibrary);
        return;
    }
    if (auto version = turnstileEntry<GetDllVersionFn>(TurnikeLibHandle, "MXIO_GetDllVersion")) {
        lblDllInfo->setText(QStringLiteral("MXIO version =") + QString::number(version()));
        return;
    }
    lblDllInfo->setText(QStringLiteral("--"));
    bringToFront(lblDllInfo);
}

void TfMain::releaseTurnstileLibrary()
{
    if (TurnikeLibHandle && TurnikeLibHandle->isLoaded())
        TurnikeLibHandle->release();
}

void TfMain::ConnectTurnstile()
{
    bringToFront(lblDllInfo);
    auto init = turnstileEntry<InitFn>(TurnikeLibHandle, "MXEIO_Init");
    auto connectModule = turnstileEntry<ConnectFn>(TurnikeLibHandle, "MXEIO_Connect");
    if (!init || !connectModule)
        return;
    init();
    const int32_t timeout = IntegerText::toInt(settings().FTurnikeTimeOut);
    const int32_t port = IntegerText::toInt(settings().FTurnikePort);
    const QByteArray address = settings().FTurnikeIp.toLocal8Bit();
    const int32_t result = connectModule(address.constData(), port, timeout, &IoHandle);
    if (IoHandle <= 0) {
        lblDllInfo->setText(QStringLiteral("Turnikeye bağlanamadı! IP:") + settings().FTurnikeIp);
        laneReport.linkDown(Link::IoModule, ioFailure(result));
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
    return DeviceChecks::ioModuleFailure(result, ioPeer(),
                                         IntegerText::toInt(settings().FTurnikeTimeOut));
}

void TfMain::CheckTurnstileConnection()
{
    auto check = turnstileEntry<CheckConnectionFn>(TurnikeLibHandle, "MXEIO_CheckConnection");
    if (!check)
        return;
    // A library that writes no status leaves the link as it is.
    uint8_t status = 0;
    const int32_t result = check(IoHandle, IntegerText::toInt(settings().FTurnikeTimeOut), &status);
    if (status == 0)
        return;
    laneReport.linkDown(Link::IoModule, ioFailure(result));
    ConnectTurnstile();
}

// A write the module did not take is told on its status label, in the trace list and the journal,
// and on the error line when that is free: a guest reading a refusal there must still read why.
// Otherwise a guest would read the welcome while the arm stays shut, and nothing would tell the
// staff why. Only a module that cannot be reached is called unreachable.
bool TfMain::WriteOutput(int channel, bool on)
{
    auto writes = turnstileEntry<DoWritesFn>(TurnikeLibHandle, "DO_Writes");
    if (!writes) {
        laneReport.outputWritten(channel, on, NoLibrary);
        return false;
    }
    const int32_t result = writes(IoHandle, 1, channel, 1, on ? OutputOn : OutputOff);
    laneReport.outputWritten(channel, on, result == WriteSucceeded ? QString() : ioFailure(result));
    if (result == WriteSucceeded)
        return true;
    const QString failure =
        DeviceChecks::ioModuleUnreachable(result)
            ? QStringLiteral("Turnikeye bağlanamadı! IP:") + settings().FTurnikeIp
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
    return allTaken || !turnstileEntry<DoWritesFn>(TurnikeLibHandle, "DO_Writes");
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
