// The card readers: a USB reader polled once a second through its vendor library, or a reader
// that types the card number and Enter into the hidden edit box.
#include "app/MainForm.h"

#include "platform/CardReaderLibrary.h"
#include "platform/KioskError.h"
#include "screen/KioskLabel.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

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
    OkuyucuLibHandle = std::make_unique<CardReaderLibrary>(settings().AppDir);
    if (!OkuyucuLibHandle->isLoaded()) {
        OkuyucuLibHandle.reset();
        ShowError(QStringLiteral("Okuyucu için \"USB14MLib.dll\" yüklenemedi!"));
        laneReport.linkDown(Link::CardReader,
                            CardReaderLibrary::fileName() + QStringLiteral(" not loaded"));
        return;
    }
    openCardReaderPort();
}

// Also run again every few seconds while the reader is not open, so a reader plugged in (or a
// pcscd started) after the kiosk is picked up.
void TfMain::openCardReaderPort()
{
    if (!OkuyucuLibHandle->has(CardReaderLibrary::EntryPoint::CommOpen)) {
        lblCardReaderInfo->setText(QStringLiteral("Kart okyucuya bağlanılamadı!"));
        laneReport.linkDown(Link::CardReader, QStringLiteral("no USB14M_CommOpen in ") +
                                                  CardReaderLibrary::fileName());
        return;
    }
    if (settings().FKartOkuyuPort.isEmpty() ||
        !OkuyucuLibHandle->commOpen(settings().FKartOkuyuPort).value_or(false)) {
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
    return OkuyucuLibHandle->isConnected().value_or(true);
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
        if (!OkuyucuLibHandle->has(CardReaderLibrary::EntryPoint::SelectCardWithOutCheck) ||
            !OkuyucuLibHandle->has(CardReaderLibrary::EntryPoint::IsConnected))
            return;
        if (!OkuyucuLibHandle->isConnected().value_or(false)) {
            lblCardReaderInfo->setText(QStringLiteral("Kart okyucuya bağlanılamadı! Port:") +
                                       settings().FKartOkuyuPort);
            laneReport.linkDown(Link::CardReader, QStringLiteral("the reader is gone"));
            return;
        }
        lblCardReaderInfo->setText(QStringLiteral("Kart okuyucuya bağlandı!"));
        laneReport.linkUp(Link::CardReader, settings().FKartOkuyuPort);
        takeReads(ReadKind::Card, {OkuyucuLibHandle->selectCardWithOutCheck().value_or(QString())});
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
