// Devices that failed to open at start-up or went away later (a USB scanner pulled out, a card
// reader plugged in late, pcscd restarted) are looked for again every few seconds, so the gate
// recovers by itself and its status line tells what is true now.
#include "app/MainForm.h"

#include "platform/SerialPort.h"

#include <QTimer>

// The card reader's poll waits for the reader's set-up at start-up, the search for the end of
// start-up.
void TfMain::buildReaderTimers()
{
    tmrKartOkuyucu =
        newWindowTimer(QStringLiteral("tmrKartOkuyucu"), 1000, &TfMain::tmrKartOkuyucuTimer);
    tmrDeviceSearch =
        newWindowTimer(QStringLiteral("tmrDeviceSearch"), 3000, &TfMain::tmrDeviceSearchTimer);
}

// From the end of start-up on, once every device was tried for the first time.
void TfMain::startDeviceSearch()
{
    switchOn(tmrDeviceSearch);
}

void TfMain::tmrDeviceSearchTimer()
{
    if (!ComPort->isOpen()) {
        // A retry that fails again keeps the error line as it is: it told why the first time,
        // and it may now carry a guest's refusal.
        m_searchingBarcodePort = true;
        openBarcodePort();
        m_searchingBarcodePort = false;
    }
    // A USB reader is looked for while none is open, and chosen again by its name whenever the
    // open one is gone: a reader plugged in again may come back under another name (another USB
    // port, another slot), which the library's choice of the old one would never see.
    if (!settings().FKartOkuyucuKeyboardEmulation && OkuyucuLibHandle && !cardReaderConnected())
        openCardReaderPort();
}
