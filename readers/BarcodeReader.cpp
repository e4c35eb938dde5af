// The ticket scanner on a serial port: received bytes are framed at the carriage return and each
// frame goes to the read-pass request.
#include "app/MainForm.h"

#include "platform/KioskError.h"
#include "platform/Pause.h"
#include "platform/SerialPort.h"
#include "screen/KioskLabel.h"

#include <QPlainTextEdit>
#include <optional>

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
    ComPort->setPortName(FBarkodOkuyucuPort);
    ComPort->open();
}

void TfMain::ComPortAfterOpen()
{
    lblBarkodInfo->setText(QStringLiteral("Barkod okuyucu bağlandı!"));
}

void TfMain::ComPortException(const QString& ComportMessage)
{
    lblErrInfo->setText(ComportMessage);
    lblBarkodInfo->setText(QStringLiteral("Barkod okuyucu bağlanamadı! Port:") +
                           FBarkodOkuyucuPort);
}

void TfMain::ComPortError()
{
    lblErrInfo->setText(QStringLiteral("Errors"));
}

// The scanner's bytes arrive in batches. A batch without a carriage return replaces the held
// text; otherwise the held text plus the first piece is the frame, and a second piece is kept
// as the next held text only when a third piece follows it.
void TfMain::ComPortRxChar(int Count)
{
    const QString text = QString::fromLatin1(ComPort->readStr(Count));
    if (!text.isEmpty())
        platform.pause->pause(100);
    if (!text.contains(u'\r')) {
        FBarkodReadTmp = text;
        return;
    }
    QStringList pieces = text.split(u'\r');
    if (pieces.last().isEmpty())
        pieces.removeLast();
    const QString frame = FBarkodReadTmp + pieces.first();
    const QString nextHeld = pieces.size() >= 3 ? pieces.at(1) : QString();
    Memo1->appendPlainText(frame);
    // Whatever the request ends with, the held text moves on, so the next frame starts right;
    // a failure goes on the error line rather than into a box nobody at the gate would close.
    std::optional<QString> failure;
    try {
        ProcessBarcode(frame);
    } catch (const KioskError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    FBarkodReadTmp = nextHeld;
    if (failure)
        ShowError(*failure);
}
