// Devices that failed to open or went away are looked for again every few seconds: the scanner's
// port by its name, the USB card reader through its library. The search's ticks are driven by
// calling the handler.
#include "tests/readers/ReaderFixture.h"
#include "tests/support/KioskProbe.h"

#include "screen/KioskLabel.h"

#include <QTimer>

namespace {

// Drives the kiosk window through start-up, the loss of a device and its return, with a fake
// serial port for the scanner and a recording library for the card reader. Each test sets how the
// next open or poll will turn out, calls a timer handler by hand, then checks the count of opens
// and the status label. The scanner tests steer the fake port's own state, while the card reader
// tests steer the library through environment variables, which must be set before the call they
// are to affect. Several tests finish with a read, to show that a reopened device delivers codes
// and is not merely reported as open.
const QString Ticket = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
// The same ticket as the database is asked for it: upper case and in braces, while the scanner
// sends it in lower case without them.
const QString TicketId = QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");
const QString PortOpened = QStringLiteral("Barkod okuyucu bağlandı!");
// Labels are compared whole, so the port named here must be the one SetUp writes to the
// configuration.
const QString PortNotOpened = QStringLiteral("Barkod okuyucu bağlanamadı! Port:COM4");
const QString ReaderOpened = QStringLiteral("Kart okuyucuya bağlandı!");
const QString ReaderNotOpened = QStringLiteral("Kart okyucuya bağlanılamadı! Port:COM7");

class ScannerSearchTest : public ReaderFixture
{
protected:
    // The window is created but not yet shown. The port is first opened by showKiosk(), so a test
    // can still choose the outcome of that first open.
    void SetUp() override
    {
        ReaderFixture::SetUp();
        writeReaderConfig(QStringLiteral("KeyboardEmulation=1\r\n"), QStringLiteral("COM4"));
        create();
    }

    // A refusal on the error line, which no search for the port may overwrite.
    void showRefusal() { window->ShowError(QStringLiteral("Bilet kullanılmış")); }
};

TEST_F(ScannerSearchTest, TheSearchRunsEveryFewSecondsFromStartUp)
{
    EXPECT_FALSE(KioskProbe::tmrDeviceSearch(*window)->isActive());
    window->showKiosk();
    EXPECT_TRUE(KioskProbe::tmrDeviceSearch(*window)->isActive());
    EXPECT_EQ(KioskProbe::tmrDeviceSearch(*window)->interval(), 3000);
}

TEST_F(ScannerSearchTest, APortMissingAtStartIsOpenedByItsNameOnceItAppears)
{
    test.serialPort->failOpen = true;
    window->showKiosk();
    ASSERT_EQ(window->lblBarkodInfo->text(), PortNotOpened);
    ASSERT_EQ(test.serialPort->opens, 1);
    // Set after the failed open at start, so that the failing tick below would be caught if it
    // wrote its own error over it.
    showRefusal();

    window->tmrDeviceSearchTimer();
    // Failed attempts count as well: one at start-up, one for this tick.
    EXPECT_EQ(test.serialPort->opens, 2);
    EXPECT_EQ(test.serialPort->portName, QStringLiteral("COM4"));
    EXPECT_EQ(window->lblBarkodInfo->text(), PortNotOpened);
    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("Bilet kullanılmış"));

    test.serialPort->failOpen = false;
    window->tmrDeviceSearchTimer();
    EXPECT_EQ(test.serialPort->opens, 3);
    EXPECT_EQ(window->lblBarkodInfo->text(), PortOpened);

    window->tmrDeviceSearchTimer();
    EXPECT_EQ(test.serialPort->opens, 3) << "an open port is left alone";
    test.serialPort->receive(Ticket.toLatin1() + '\r');
    EXPECT_EQ(readPassValues(QStringLiteral("TICKETID")), QStringList{TicketId});
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

TEST_F(ScannerSearchTest, APortThatGoesAwayIsReportedAndOpenedAgainWhenItIsBack)
{
    window->showKiosk();
    ASSERT_EQ(window->lblBarkodInfo->text(), PortOpened);

    // The loss is reported at once, without a tick of the search.
    test.serialPort->vanish();
    EXPECT_EQ(window->lblBarkodInfo->text(), PortNotOpened);
    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("Errors"));
    EXPECT_FALSE(window->lblErrInfo->isVisible());

    test.serialPort->failOpen = true;
    showRefusal();
    window->tmrDeviceSearchTimer();
    EXPECT_EQ(window->lblBarkodInfo->text(), PortNotOpened);
    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("Bilet kullanılmış"));

    test.serialPort->failOpen = false;
    window->tmrDeviceSearchTimer();
    // One open at start-up, one refused tick, one that succeeds.
    EXPECT_EQ(test.serialPort->opens, 3);
    EXPECT_EQ(window->lblBarkodInfo->text(), PortOpened);
    test.serialPort->receive(Ticket.toLatin1() + '\r');
    EXPECT_EQ(readPassValues(QStringLiteral("TICKETID")), QStringList{TicketId});
}

// A code half-read when the scanner went away is no beginning of the next guest's code.
TEST_F(ScannerSearchTest, AReopenedPortStartsWithNothingHeld)
{
    window->showKiosk();
    // Twelve characters without a carriage return are held as an unfinished code. If they outlived
    // the reopening, the next frame would begin "3f2504e0-4f83f2504e0-" and would not be the
    // ticket.
    test.serialPort->receive(Ticket.left(12).toLatin1());
    test.serialPort->vanish();
    window->tmrDeviceSearchTimer();
    ASSERT_EQ(window->lblBarkodInfo->text(), PortOpened);

    test.serialPort->receive(Ticket.toLatin1() + '\r');

    EXPECT_EQ(readPassValues(QStringLiteral("TICKETID")), QStringList{TicketId});
    EXPECT_EQ(window->lblErrInfo->text(), QString()) << "the database's (empty) refusal";
}

TEST_F(ScannerSearchTest, ALineErrorOnAnOpenPortLeavesItsStatusAlone)
{
    window->showKiosk();
    // Unlike vanish(), this raises the error while the port stays open, so the error line changes
    // but the status does not, and the next tick opens nothing.
    test.serialPort->onError();

    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("Errors"));
    EXPECT_EQ(window->lblBarkodInfo->text(), PortOpened);
    window->tmrDeviceSearchTimer();
    EXPECT_EQ(test.serialPort->opens, 1);
}

class CardReaderSearchTest : public ReaderFixture
{
protected:
    // The open result must be in the environment before start(), which makes the first open. "0"
    // makes it fail and "1" makes it succeed.
    void startUsbReader(const char* openResult)
    {
        installLibrary(QStringLiteral("tests/fakes/usb14m/full/USB14MLib.so"));
        qputenv("KELVORA_USB14M_OPEN", openResult);
        writeReaderConfig(QStringLiteral("KeyboardEmulation=0\r\nPort=COM7\r\n"));
        start();
    }

    // Counts the recorded open calls whether or not they succeeded, the one made at start-up
    // included.
    qsizetype opens() const { return usbCalls().filter(QStringLiteral("USB14M_CommOpen")).size(); }
};

TEST_F(CardReaderSearchTest, AReaderThatDidNotOpenIsOpenedOnceItIsThere)
{
    startUsbReader("0");
    ASSERT_EQ(window->lblCardReaderInfo->text(), ReaderNotOpened);
    ASSERT_FALSE(window->cardReaderOpen());

    window->tmrDeviceSearchTimer();
    EXPECT_EQ(opens(), 2);
    EXPECT_EQ(window->lblCardReaderInfo->text(), ReaderNotOpened);
    EXPECT_FALSE(window->cardReaderOpen());

    qputenv("KELVORA_USB14M_OPEN", "1");
    window->tmrDeviceSearchTimer();
    EXPECT_EQ(opens(), 3);
    EXPECT_EQ(window->lblCardReaderInfo->text(), ReaderOpened);
    EXPECT_TRUE(window->cardReaderOpen());

    window->tmrDeviceSearchTimer();
    EXPECT_EQ(opens(), 3) << "an open reader is left to its poll";
    EXPECT_FALSE(window->lblErrInfo->isVisible());
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

TEST_F(CardReaderSearchTest, AReaderThatCameBackIsReportedConnected)
{
    startUsbReader("1");
    qputenv("KELVORA_USB14M_CONNECTED", "0");
    // Here the poll, not the search, notices both the loss and the return, so the open count stays
    // at one.
    window->tmrKartOkuyucuTimer();
    ASSERT_EQ(window->lblCardReaderInfo->text(), ReaderNotOpened);

    qputenv("KELVORA_USB14M_CONNECTED", "1");
    window->tmrKartOkuyucuTimer();
    EXPECT_EQ(window->lblCardReaderInfo->text(), ReaderOpened);
    EXPECT_EQ(opens(), 1) << "the poll's reader needs no new open";
}

// A reader pulled out and plugged in again may come back under another name (another USB port,
// another slot number), which the library's choice of the old reader never finds: the search
// chooses again by the configured name, as at start-up.
TEST_F(CardReaderSearchTest, AReaderThatCameBackUnderAnotherNameIsChosenAgain)
{
    startUsbReader("1");
    qputenv("KELVORA_USB14M_READER", "reader 01");
    // A card is already lying there when the old reader is polled, so the empty CARDID list below
    // shows that the poll did not reach the renamed reader.
    qputenv("KELVORA_USB14M_CARD", "04A2B3C4D5E6F7");
    window->tmrKartOkuyucuTimer();
    EXPECT_EQ(window->lblCardReaderInfo->text(), ReaderNotOpened);
    EXPECT_TRUE(readPassValues(QStringLiteral("CARDID")).isEmpty());

    window->tmrDeviceSearchTimer();
    EXPECT_EQ(opens(), 2);
    EXPECT_EQ(window->lblCardReaderInfo->text(), ReaderOpened);
    // The new open is proved by a read: the same card, missed by the poll before, now reaches the
    // database.
    window->tmrKartOkuyucuTimer();
    EXPECT_EQ(readPassValues(QStringLiteral("CARDID")),
              QStringList{QStringLiteral("04A2B3C4D5E6F7")});

    window->tmrDeviceSearchTimer();
    EXPECT_EQ(opens(), 2) << "a reader that is there is left to its poll";
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

struct NothingToSearchCase
{
    const char* name;
    const char* reader;  // the card reader's section of Config.ini
    bool libraryPresent; // the recording USB14MLib.so beside the executable
};

// A keyboard reader has nothing to open, and a library that did not load is not loaded again.
TEST_F(CardReaderSearchTest, TheSearchLeavesAReaderWithoutAPortAlone)
{
    // The first row has the library but no port to open; the second has a port configured but no
    // library to open it with.
    const NothingToSearchCase cases[] = {
        {"keyboard reader", "KeyboardEmulation=1\r\n", true},
        {"no library", "KeyboardEmulation=0\r\nPort=COM7\r\n", false},
    };
    for (const NothingToSearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rows share one application folder, so the copy installed for the first must be
        // removed for the second.
        if (c.libraryPresent)
            installLibrary(QStringLiteral("tests/fakes/usb14m/full/USB14MLib.so"));
        else
            QFile::remove(appDir() + QStringLiteral("USB14MLib.so"));
        writeReaderConfig(QString::fromLatin1(c.reader));
        // The previous row's window goes before its log is deleted, so nothing it records on
        // closing can count against this row.
        window.reset();
        QFile::remove(usbLog());
        start();
        // Taken after start-up and compared with itself after the tick, so the rows may show
        // different texts.
        const QString status = window->lblCardReaderInfo->text();

        window->tmrDeviceSearchTimer();

        // The log was deleted before start(), so this covers start-up as well as the tick.
        EXPECT_TRUE(usbCalls().isEmpty());
        EXPECT_EQ(window->lblCardReaderInfo->text(), status);
        EXPECT_TRUE(test.messages->texts.isEmpty());
    }
}

} // namespace
