// The card readers: a USB reader polled once a second through its vendor library, or a reader
// that types the card number and Enter into the hidden edit box.
#include "app/MainForm.h"

#include "platform/KioskError.h"
#include "platform/VendorLibrary.h"
#include "screen/KioskLabel.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

namespace {

#ifdef _WIN32
const char* const CardReaderLibraryFile = "USB14MLib.DLL";
#else
const char* const CardReaderLibraryFile = "USB14MLib.so";
#endif

using CommOpenFn = int32_t(VENDOR_CALL*)(const char* port);
using IsConnectedFn = int32_t(VENDOR_CALL*)();
using SelectCardFn = const char*(VENDOR_CALL*)();

} // namespace

bool TfMain::cardReaderOpen() const
{
    return tmrKartOkuyucu->isActive();
}

void TfMain::openCardReader()
{
    if (settings().FKartOkuyucuKeyboardEmulation) {
        // A reader that types has no link to show: its place on the status line stays empty
        // rather than showing the label's name to every guest.
        lblCardReaderInfo->setText(QString());
        switchOn(tmrKartOkuyucu);
        laneReport.linkUp(Link::CardReader,
                          QStringLiteral("a reader that types, nothing to watch"));
        return;
    }
    OkuyucuLibHandle = std::make_unique<VendorLibrary>(settings().AppDir +
                                                       QString::fromLatin1(CardReaderLibraryFile));
    if (!OkuyucuLibHandle->isLoaded()) {
        OkuyucuLibHandle.reset();
        ShowError(QStringLiteral("Okuyucu için \"USB14MLib.dll\" yüklenemedi!"));
        laneReport.linkDown(Link::CardReader, QStringLiteral("USB14MLib.so not loaded"));
        return;
    }
    openCardReaderPort();
}

// Also run again every few seconds while the reader is not open, so a reader plugged in (or a
// pcscd started) after the kiosk is picked up.
void TfMain::openCardReaderPort()
{
    auto commOpen = OkuyucuLibHandle->entryPoint<CommOpenFn>("USB14M_CommOpen");
    if (!commOpen) {
        lblCardReaderInfo->setText(QStringLiteral("Kart okyucuya bağlanılamadı!"));
        laneReport.linkDown(Link::CardReader, QStringLiteral("no USB14M_CommOpen in USB14MLib.so"));
        return;
    }
    if (settings().FKartOkuyuPort.isEmpty() ||
        commOpen(settings().FKartOkuyuPort.toLocal8Bit().constData()) == 0) {
        lblCardReaderInfo->setText(QStringLiteral("Kart okyucuya bağlanılamadı! Port:") +
                                   settings().FKartOkuyuPort);
        laneReport.linkDown(
            Link::CardReader,
            QStringLiteral("no reader named like \"%1\" answers").arg(settings().FKartOkuyuPort));
        return;
    }
    lblCardReaderInfo->setText(QStringLiteral("Kart okuyucuya bağlandı!"));
    laneReport.linkUp(Link::CardReader, settings().FKartOkuyuPort);
    switchOn(tmrKartOkuyucu);
}

// Whether the reader the poll reads is there. A library that cannot say is taken at its word.
bool TfMain::cardReaderConnected() const
{
    if (!cardReaderOpen())
        return false;
    auto isConnected = OkuyucuLibHandle->entryPoint<IsConnectedFn>("USB14M_IsConnected");
    return !isConnected || isConnected() != 0;
}

void TfMain::tmrKartOkuyucuTimer()
{
    if (settings().FKartOkuyucuKeyboardEmulation)
        FocusCardEdit();
    else
        PollCardReader();
}

void TfMain::FocusCardEdit()
{
    // The window takes the keyboard back from anything that took it, a message box excepted
    // while it is open: a keyboard reader types wherever the keyboard focus is.
    if (!isActiveWindow() && !QApplication::activeModalWidget())
        activateWindow();
    txtKartId->setFocus();
}

// Any failure of the reader ends this tick with no word on screen, whatever was thrown: a reader
// that fails at every tick must not raise a message box every second. The next tick starts
// afresh, and the journal is told. The reads it hands on have their own boundary.
void TfMain::PollCardReader()
{
    try {
        if (!OkuyucuLibHandle)
            return;
        auto selectCard =
            OkuyucuLibHandle->entryPoint<SelectCardFn>("USB14M_SelectCardWithOutCheck");
        auto isConnected = OkuyucuLibHandle->entryPoint<IsConnectedFn>("USB14M_IsConnected");
        if (!selectCard || !isConnected)
            return;
        if (isConnected() == 0) {
            lblCardReaderInfo->setText(QStringLiteral("Kart okyucuya bağlanılamadı! Port:") +
                                       settings().FKartOkuyuPort);
            laneReport.linkDown(Link::CardReader, QStringLiteral("the reader is gone"));
            return;
        }
        lblCardReaderInfo->setText(QStringLiteral("Kart okuyucuya bağlandı!"));
        laneReport.linkUp(Link::CardReader, settings().FKartOkuyuPort);
        const char* number = selectCard();
        takeReads(ReadKind::Card, {number ? QString::fromLocal8Bit(number) : QString()});
    } catch (...) {
        laneReport.cardPollFailed(errorMessage(std::current_exception()));
    }
}

void TfMain::txtKartIdKeyUp(int Key)
{
    if (Key != EnterKey)
        return;
    // The box is emptied as the number is taken: a number typed while this one waits its turn
    // starts in an empty box.
    const QString number = txtKartId->text();
    txtKartId->clear();
    takeReads(ReadKind::Card, {number});
}
