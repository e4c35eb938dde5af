// A kiosk on a temporary installation for the reader tests: the recording I/O library is in place
// so that start-up leaves the error line hidden, the recording card-reader library (when a test
// installs it) logs its calls, and the database is the fake one.
#pragma once

#include "tests/support/KioskFixture.h"

#include "platform/SqlDataset.h"

class ReaderFixture : public KioskFixture
{
protected:
    void SetUp() override
    {
        qputenv("KELVORA_USB14M_LOG", usbLog().toLocal8Bit());
        installLibrary(QStringLiteral("tests/fakes/mxio/full/MXIO.so"));
    }

    void TearDown() override
    {
        for (const char* name :
             {"KELVORA_USB14M_LOG", "KELVORA_USB14M_OPEN", "KELVORA_USB14M_CONNECTED",
              "KELVORA_USB14M_CARD", "KELVORA_USB14M_READER"})
            qunsetenv(name);
    }

    // Config.ini with the card reader's section body (e.g. "KeyboardEmulation=1\r\n") and the
    // scanner's port.
    void writeReaderConfig(const QString& cardReader,
                           const QString& barcodePort = QStringLiteral("COM4"),
                           const QString& extra = QString())
    {
        writeConfig(QStringLiteral("[KartOkuyucu]\r\n") + cardReader +
                    QStringLiteral("[BarkodOkuyucu]\r\nPort=") + barcodePort +
                    QStringLiteral("\r\n[Turnike]\r\nID=7\r\n") + extra);
    }

    QString usbLog() const { return m_dir.path() + QStringLiteral("/usb14m.log"); }

    // The recording card-reader library's calls, one line each ("USB14M_CommOpen COM7").
    QStringList usbCalls() const { return readFile(usbLog()).split(u'\n', Qt::SkipEmptyParts); }

    // The value of one parameter in each read-pass request, in order; a NULL reads "<NULL>".
    QStringList readPassValues(const QString& parameter) const
    {
        QStringList values;
        for (const DatasetCall& call : test.database->calls) {
            if (call.dataset != QLatin1String("Q"))
                continue;
            const QVariant value = call.parameter(parameter);
            values << (value.isNull() ? QStringLiteral("<NULL>") : value.toString());
        }
        return values;
    }
};
