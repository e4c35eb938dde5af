// The kiosk with its real USB14MLib.so against the real PC/SC stack: pcscd with vsmartcard's
// virtual reader, and Kelvora's virtual card presented to it.
#include "tests/readers/ReaderFixture.h"
#include "tests/support/KioskProbe.h"

#include "virtual_reader.h"

#include "screen/KioskLabel.h"

#include <QTest>
#include <QTimer>

namespace {

const QString Card = QStringLiteral("04A2B3C4D5E6F7");
const QString Opened = QStringLiteral("Kart okuyucuya bağlandı!");
const QString NotOpened = QStringLiteral("Kart okyucuya bağlanılamadı! Port:Virtual PCD");
// Bounds waits for the reader timer's ticks (one a second); nothing here is timed.
const int Generous = 10000;

class PcscCardReaderTest : public ReaderFixture
{
protected:
    void SetUp() override
    {
        ReaderFixture::SetUp();
        if (const std::string missing = VirtualReaderStack::missingParts(); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(stack.startPcscd());
        installLibrary(QStringLiteral("USB14MLib.so"));
        writeReaderConfig(QStringLiteral("KeyboardEmulation=0\r\nPort=Virtual PCD\r\n"));
        start();
    }

    void TearDown() override
    {
        window.reset();
        EXPECT_TRUE(stack.removeCard());
        stack.stopPcscd();
        ReaderFixture::TearDown();
    }

    // Made before the kiosk loads the library: the stack chooses the socket that every PC/SC
    // call of this process uses.
    VirtualReaderStack& stack = VirtualReaderStack::instance();
};

TEST_F(PcscCardReaderTest, APresentedCardReachesTheDatabaseAndItsRemovalIsNoticed)
{
    EXPECT_EQ(window->lblCardReaderInfo->text(), QStringLiteral("Kart okuyucuya bağlandı!"));
    EXPECT_TRUE(window->cardReaderOpen());
    EXPECT_FALSE(window->lblErrInfo->isVisible()) << window->lblErrInfo->text().toStdString();

    ASSERT_TRUE(stack.presentCard({"--uid", Card.toStdString()}));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return !readPassValues(QStringLiteral("CARDID")).isEmpty(); }, Generous));
    EXPECT_EQ(readPassValues(QStringLiteral("CARDID")), QStringList{Card});
    EXPECT_EQ(KioskProbe::FOkunanKartNo(*window), Card);

    ASSERT_TRUE(stack.removeCard());
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return KioskProbe::FOkunanKartNo(*window).isEmpty(); }, Generous));
    EXPECT_EQ(readPassValues(QStringLiteral("CARDID")), QStringList{Card})
        << "the card held on the reader was asked about once";
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

// A reader plugged in after the kiosk started, pulled out and plugged in again: pcscd with its
// virtual reader starts after the kiosk, stops and starts again. The kiosk's own timers run.
class PcscReaderComesAndGoesTest : public ReaderFixture
{
protected:
    void SetUp() override
    {
        ReaderFixture::SetUp();
        if (access(PCSCD_PROGRAM, X_OK) != 0 || access(VPCD_DRIVER, R_OK) != 0)
            GTEST_SKIP() << "pcscd (" PCSCD_PROGRAM ") or the virtual reader driver (" VPCD_DRIVER
                            ") is not installed: Debian packages pcscd and vsmartcard-vpcd";
        stack.stopPcscd();
        installLibrary(QStringLiteral("USB14MLib.so"));
        writeReaderConfig(QStringLiteral("KeyboardEmulation=0\r\nPort=Virtual PCD\r\n"));
        start();
    }

    void TearDown() override
    {
        window.reset();
        EXPECT_TRUE(stack.removeCard());
        stack.stopPcscd();
        ReaderFixture::TearDown();
    }

    bool statusBecomes(const QString& text)
    {
        return QTest::qWaitFor([&] { return window->lblCardReaderInfo->text() == text; }, Generous);
    }

    VirtualReaderStack& stack = VirtualReaderStack::instance();
};

TEST_F(PcscReaderComesAndGoesTest, AReaderThatAppearsLateIsUsedAndOneThatGoesAwayIsNoticed)
{
    const QString& opened = Opened;
    const QString& notOpened = NotOpened;
    EXPECT_EQ(window->lblCardReaderInfo->text(), notOpened);
    EXPECT_FALSE(window->cardReaderOpen());

    ASSERT_TRUE(stack.startPcscd());
    EXPECT_TRUE(statusBecomes(opened)) << window->lblCardReaderInfo->text().toStdString();
    ASSERT_TRUE(stack.presentCard({"--uid", Card.toStdString()}));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return !readPassValues(QStringLiteral("CARDID")).isEmpty(); }, Generous));
    ASSERT_TRUE(stack.removeCard());

    stack.stopPcscd();
    EXPECT_TRUE(statusBecomes(notOpened)) << window->lblCardReaderInfo->text().toStdString();

    ASSERT_TRUE(stack.startPcscd());
    EXPECT_TRUE(statusBecomes(opened)) << window->lblCardReaderInfo->text().toStdString();
    ASSERT_TRUE(stack.presentCard({"--uid", "DEADBEEF"}));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return readPassValues(QStringLiteral("CARDID")).size() == 2; }, Generous));
    EXPECT_EQ(readPassValues(QStringLiteral("CARDID")),
              (QStringList{Card, QStringLiteral("DEADBEEF")}));
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

// A reader pulled out and plugged in again may come back under another name (another USB port,
// another slot number); the kiosk chooses again by the configured piece of the name.
TEST_F(PcscReaderComesAndGoesTest, AReaderThatComesBackUnderAnotherNameIsChosenAgain)
{
    ASSERT_TRUE(stack.startPcscd());
    EXPECT_TRUE(statusBecomes(Opened)) << window->lblCardReaderInfo->text().toStdString();
    stack.stopPcscd();
    EXPECT_TRUE(statusBecomes(NotOpened)) << window->lblCardReaderInfo->text().toStdString();

    ASSERT_TRUE(stack.startPcscd("Spare Virtual PCD"));
    EXPECT_TRUE(statusBecomes(Opened)) << window->lblCardReaderInfo->text().toStdString();
    ASSERT_TRUE(stack.presentCard({"--uid", Card.toStdString()}));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return !readPassValues(QStringLiteral("CARDID")).isEmpty(); }, Generous));
    EXPECT_EQ(readPassValues(QStringLiteral("CARDID")), QStringList{Card});
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

} // namespace
