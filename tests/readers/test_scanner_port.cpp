// The scanner's port through the real QSerialPort: socat links two pseudo-terminals, the kiosk
// opens one as its port and the test writes into the other as the scanner would.
#include "tests/readers/ReaderFixture.h"

#include "platform/QtSerialPort.h"
#include "screen/KioskLabel.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString Ticket = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
const QString TicketId = QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");
// Bounds waits for the real event loop; nothing here is timed.
const int Generous = 10000;

struct DeviceCase
{
    const char* name;
    const char* device;
};

TEST(ScannerPortName, NamesTheDevice)
{
    const DeviceCase cases[] = {
        {"COM1", "/dev/ttyS0"},      {"COM12", "/dev/ttyS11"},     {"com3", "/dev/ttyS2"},
        {"ttyUSB0", "/dev/ttyUSB0"}, {"/dev/pts/5", "/dev/pts/5"},
    };
    for (const DeviceCase& c : cases) {
        EXPECT_EQ(QtSerialPort::deviceFor(QString::fromLatin1(c.name)),
                  QString::fromLatin1(c.device))
            << c.name;
    }
    EXPECT_EQ(QtSerialPort::deviceFor(QStringLiteral("scanners/left")),
              QDir::current().absoluteFilePath(QStringLiteral("scanners/left")));
}

class ScannerPortTest : public ReaderFixture
{
protected:
    void SetUp() override
    {
        ReaderFixture::SetUp();
        ASSERT_TRUE(QFileInfo(QStringLiteral(SOCAT_PROGRAM)).isExecutable())
            << "no socat at \"" SOCAT_PROGRAM "\" (Debian package socat)";
    }

    void TearDown() override
    {
        window.reset();
        if (m_scanner >= 0)
            close(m_scanner);
        m_socat.kill();
        m_socat.waitForFinished();
        ReaderFixture::TearDown();
    }

    QString kioskEnd() const { return m_dir.path() + QStringLiteral("/kiosk-end"); }
    QString scannerEnd() const { return m_dir.path() + QStringLiteral("/scanner-end"); }

    // Starts socat with the two linked pseudo-terminals and opens the scanner's end, kept open
    // for the whole test: socat ends the link when one side closes.
    void startLink()
    {
        m_socat.setProgram(QStringLiteral(SOCAT_PROGRAM));
        m_socat.setArguments({QStringLiteral("-d"), QStringLiteral("-d"),
                              QStringLiteral("pty,raw,echo=0,link=") + kioskEnd(),
                              QStringLiteral("pty,raw,echo=0,link=") + scannerEnd()});
        m_socat.setProcessChannelMode(QProcess::MergedChannels);
        m_socat.setStandardOutputFile(m_dir.path() + QStringLiteral("/socat.log"));
        m_socat.start();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return QFileInfo::exists(kioskEnd()) && QFileInfo::exists(scannerEnd()); },
            Generous))
            << readFile(m_dir.path() + QStringLiteral("/socat.log")).toStdString();
        m_scanner = open(scannerEnd().toLocal8Bit().constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(m_scanner, 0);
    }

    // Ends the link as a scanner pulled out does: socat goes, and its two names with it. Asked
    // to end, socat removes the names; killed, it would leave them pointing at pseudo-terminal
    // numbers that other programs on the machine soon take again, and the next startLink could
    // then open one of those instead of its own.
    void stopLink()
    {
        close(m_scanner);
        m_scanner = -1;
        m_socat.terminate();
        ASSERT_TRUE(m_socat.waitForFinished(Generous));
        ASSERT_FALSE(QFileInfo(kioskEnd()).isSymLink());
        ASSERT_FALSE(QFileInfo(scannerEnd()).isSymLink());
    }

    // The kiosk as it runs, with the real serial port in place of the test's fake one.
    void startKiosk(const QString& barcodePort)
    {
        writeReaderConfig(QStringLiteral("KeyboardEmulation=1\r\n"), barcodePort);
        Platform platform = test.make(appDir() + QStringLiteral("Kelvora"), configDir());
        platform.newSerialPort = [] { return std::make_unique<QtSerialPort>(); };
        window = std::make_unique<TfMain>(std::move(platform));
        window->showKiosk();
    }

    // Writes as the scanner sends, letting the kiosk's event loop read meanwhile.
    bool scan(QByteArray bytes)
    {
        return QTest::qWaitFor(
            [&] {
                const ssize_t written = write(m_scanner, bytes.constData(), bytes.size());
                if (written > 0)
                    bytes.remove(0, written);
                return bytes.isEmpty();
            },
            Generous);
    }

    bool waitFor(const std::function<bool()>& condition)
    {
        return QTest::qWaitFor(condition, Generous);
    }

    QString errorLine() const { return window->lblErrInfo->text(); }

    QProcess m_socat;
    int m_scanner = -1;
};

TEST_F(ScannerPortTest, ATicketFromTheScannerAsksTheDatabaseOnce)
{
    startLink();
    startKiosk(kioskEnd());
    ASSERT_EQ(window->lblBarkodInfo->text(), QStringLiteral("Barkod okuyucu bağlandı!"))
        << errorLine().toStdString();
    EXPECT_FALSE(window->lblErrInfo->isVisible());

    ASSERT_TRUE(scan(Ticket.toLatin1() + '\r'));
    EXPECT_TRUE(waitFor([this] { return !test.database->calls.empty(); }));
    // A frame after it shows that the ticket's bytes have all been handled.
    ASSERT_TRUE(scan("done\r"));
    EXPECT_TRUE(waitFor([this] { return errorLine().contains(QStringLiteral("{done}")); }));

    EXPECT_EQ(readPassValues(QStringLiteral("TICKETID")), QStringList{TicketId});
    EXPECT_TRUE(window->Memo1->toPlainText().split(u'\n').contains(Ticket));
    EXPECT_EQ(window->lblBarkodInfo->text(), QStringLiteral("Barkod okuyucu bağlandı!"));
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

TEST_F(ScannerPortTest, ARelativeDevicePathIsFoundFromTheWorkingFolder)
{
    startLink();
    const QString workingFolder = QDir::currentPath();
    QDir::setCurrent(QFileInfo(m_dir.path()).path());
    startKiosk(QFileInfo(m_dir.path()).fileName() + QStringLiteral("/kiosk-end"));
    QDir::setCurrent(workingFolder);

    EXPECT_EQ(window->lblBarkodInfo->text(), QStringLiteral("Barkod okuyucu bağlandı!"))
        << errorLine().toStdString();
}

TEST_F(ScannerPortTest, APortThatCannotBeOpenedIsReportedWithItsName)
{
    for (const QString& port : {m_dir.path() + QStringLiteral("/no-such-port"), QString()}) {
        SCOPED_TRACE(port.toStdString());
        startKiosk(port);

        EXPECT_EQ(window->lblBarkodInfo->text(),
                  QStringLiteral("Barkod okuyucu bağlanamadı! Port:") + port);
        EXPECT_FALSE(errorLine().isEmpty()) << "the port's own description of the failure";
        EXPECT_FALSE(window->lblErrInfo->isVisible());
        EXPECT_TRUE(test.messages->texts.isEmpty());
    }
}

TEST_F(ScannerPortTest, AVanishedDeviceIsALineErrorAndTheKioskGoesOn)
{
    startLink();
    startKiosk(kioskEnd());
    ASSERT_EQ(window->lblBarkodInfo->text(), QStringLiteral("Barkod okuyucu bağlandı!"));

    m_socat.kill();
    ASSERT_TRUE(m_socat.waitForFinished(Generous));
    EXPECT_TRUE(waitFor([this] { return errorLine() == QStringLiteral("Errors"); }))
        << errorLine().toStdString();
    EXPECT_FALSE(window->lblErrInfo->isVisible());

    // The dead device stays quiet: it is not reported again and again.
    window->lblErrInfo->setText(QStringLiteral("after the error"));
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(errorLine(), QStringLiteral("after the error"));

    // Later events are still handled: a card typed at the keyboard reader is checked.
    QTest::keyClicks(window->txtKartId, QStringLiteral("04A2B3C4D5E6F7"));
    QTest::keyRelease(window->txtKartId, Qt::Key_Return);
    EXPECT_EQ(readPassValues(QStringLiteral("CARDID")),
              QStringList{QStringLiteral("04A2B3C4D5E6F7")});
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

// A USB scanner pulled out and plugged in again: socat ends, then starts again under the same
// names. The kiosk looks for its port again every few seconds, by its real timer.
TEST_F(ScannerPortTest, AScannerThatGoesAwayAndComesBackReadsTicketsAgain)
{
    startLink();
    startKiosk(kioskEnd());
    ASSERT_EQ(window->lblBarkodInfo->text(), QStringLiteral("Barkod okuyucu bağlandı!"));

    stopLink();
    EXPECT_TRUE(waitFor([this] {
        return window->lblBarkodInfo->text() ==
               QStringLiteral("Barkod okuyucu bağlanamadı! Port:") + kioskEnd();
    })) << window->lblBarkodInfo->text().toStdString();
    // A pseudo-terminal whose far end closed reads end-of-file; the words after it are whatever
    // the C library last said.
    EXPECT_TRUE(window->ComPort->lastError().startsWith(QStringLiteral("a read failed (")))
        << window->ComPort->lastError().toStdString();

    startLink();
    EXPECT_TRUE(waitFor([this] {
        return window->lblBarkodInfo->text() == QStringLiteral("Barkod okuyucu bağlandı!");
    })) << window->lblBarkodInfo->text().toStdString();
    ASSERT_TRUE(scan(Ticket.toLatin1() + '\r'));
    EXPECT_TRUE(waitFor([this] { return !test.database->calls.empty(); }));
    EXPECT_EQ(readPassValues(QStringLiteral("TICKETID")), QStringList{TicketId});
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

TEST_F(ScannerPortTest, AScannerPortMissingAtStartIsOpenedWhenItAppears)
{
    startKiosk(kioskEnd());
    ASSERT_EQ(window->lblBarkodInfo->text(),
              QStringLiteral("Barkod okuyucu bağlanamadı! Port:") + kioskEnd());

    startLink();
    EXPECT_TRUE(waitFor([this] {
        return window->lblBarkodInfo->text() == QStringLiteral("Barkod okuyucu bağlandı!");
    })) << window->lblBarkodInfo->text().toStdString();
    ASSERT_TRUE(scan(Ticket.toLatin1() + '\r'));
    EXPECT_TRUE(waitFor([this] { return !test.database->calls.empty(); }));
    EXPECT_EQ(readPassValues(QStringLiteral("TICKETID")), QStringList{TicketId});
}

// The port's input buffer holds 4096 bytes, so a long burst arrives in several receive events;
// each batch without a carriage return replaces the held text, and a ticket still reads after.
TEST_F(ScannerPortTest, ALongBurstIsReadInBatchesAndTicketsStillRead)
{
    startLink();
    startKiosk(kioskEnd());

    ASSERT_TRUE(scan(QByteArray(64 * 1024, '7')));
    ASSERT_TRUE(scan("\r"));
    EXPECT_TRUE(waitFor([this] { return errorLine().startsWith(QStringLiteral("'{777777")); }))
        << errorLine().left(80).toStdString();
    const QString frame = window->Memo1->toPlainText().split(u'\n').last();
    EXPECT_LT(frame.size(), 2 * 4096) << "the frame holds the last batches only";
    EXPECT_GE(test.pause->pauses.size(), 64u * 1024u / 4096u);
    EXPECT_EQ(test.pause->pauses, std::vector<int>(test.pause->pauses.size(), 100));

    ASSERT_TRUE(scan(Ticket.toLatin1() + '\r'));
    EXPECT_TRUE(waitFor([this] { return !test.database->calls.empty(); }));
    EXPECT_EQ(readPassValues(QStringLiteral("TICKETID")), QStringList{TicketId});
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

} // namespace
