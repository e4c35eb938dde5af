// The ticket scanner on a serial port: received bytes are framed at the carriage return and each
// frame goes to the read-pass request.
#include "app/MainForm.h"

#include "platform/Pause.h"
#include "platform/SerialPort.h"
#include "readers/BarcodeFraming.h"
#include "screen/KioskLabel.h"

void TfMain::buildSerialPort()
{
    ComPort = platform.newSerialPort();
    ComPort->onAfterOpen = [this] { runGuarded([this] { ComPortAfterOpen(); }); };
    ComPort->onException = [this](const QString& message) {
        runGuarded([this, message] { ComPortException(message); });
    };
    ComPort->onError = [this] { runGuarded([this] { ComPortError(); }); };
    ComPort->onRxChar = [this](int count) { runGuarded([this, count] { ComPortRxChar(count); }); };
}

void TfMain::openBarcodePort()
{
    // A code half-read when the port went away is no beginning of the next guest's code.
    FBarkodReadTmp.clear();
    ComPort->setPortName(settings().FBarkodOkuyucuPort);
    ComPort->open();
}

void TfMain::ComPortAfterOpen()
{
    lblBarkodInfo->setText(QStringLiteral("Barkod okuyucu bağlandı!"));
    laneReport.linkUp(Link::Scanner, settings().FBarkodOkuyucuPort);
}

void TfMain::ComPortException(const QString& ComportMessage)
{
    if (!m_searchingBarcodePort)
        setErrorText(ComportMessage);
    lblBarkodInfo->setText(QStringLiteral("Barkod okuyucu bağlanamadı! Port:") +
                           settings().FBarkodOkuyucuPort);
    laneReport.linkDown(Link::Scanner, ComportMessage);
}

void TfMain::ComPortError()
{
    setErrorText(QStringLiteral("Errors"));
    // A device that went away has closed the port; the status line must not still say it is
    // connected.
    if (ComPort->isOpen()) {
        laneReport.deviceError(Link::Scanner, ComPort->lastError());
        return;
    }
    lblBarkodInfo->setText(QStringLiteral("Barkod okuyucu bağlanamadı! Port:") +
                           settings().FBarkodOkuyucuPort);
    laneReport.linkDown(Link::Scanner, ComPort->lastError());
}

void TfMain::ComPortRxChar(int Count)
{
    const QString text = QString::fromLatin1(ComPort->readStr(Count));
    if (!text.isEmpty())
        platform.pause->pause(100);
    const BarcodeBatch batch = frameBarcodeBatch(FBarkodReadTmp, text);
    // The held text moves on before any read runs, so whatever a read meets, the next batch
    // continues the code this one left incomplete.
    FBarkodReadTmp = batch.held;
    for (const QString& frame : batch.frames)
        addUntimedTraceLine(frame);
    takeReads(ReadKind::Ticket, batch.frames);
}
