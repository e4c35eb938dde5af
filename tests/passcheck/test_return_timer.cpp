// The return to the attract picture after each outcome: a return timer armed by one outcome never
// runs into the next read, and a card repeated by a keyboard reader does not keep a guest's
// outcome up for the next guest.
#include "tests/passcheck/PassFixture.h"
#include "tests/support/KioskProbe.h"

#include "screen/PictureBox.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <optional>

namespace {

const QString Ticket = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
const QString Card = QStringLiteral("04A2B3C4D5E6F7");

class ReturnTimerTest : public PassFixture
{
protected:
    // What a keyboard-emulating reader does: types the number, then Enter.
    void typeCard(const QString& number)
    {
        QTest::keyClicks(window->txtKartId, number);
        QTest::keyRelease(window->txtKartId, Qt::Key_Return);
    }
};

struct NewReadCase
{
    const char* name;
    bool card;
    QString value;
};

// The previous outcome's return timer is still running when the next pass arrives; had it kept
// running, it would have brought the attract picture back over the new outcome.
TEST_F(ReturnTimerTest, ANewReadSwitchesTheReturnTimerOffBeforeItsRequest)
{
    const NewReadCase cases[] = {
        {"ticket", false, Ticket},
        {"card", true, Card},
    };
    for (const NewReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        window->imgSlider->hide();
        window->armReturnTimer();
        std::optional<bool> onDuringStep;
        std::optional<bool> onAtRequest;
        test.eventStep->onStep = [&] { onDuringStep = KioskProbe::tmrImage(*window)->isActive(); };
        test.database->answer = [&](const DatasetCall& call) {
            if (call.dataset == QLatin1String("Q")) {
                onAtRequest = KioskProbe::tmrImage(*window)->isActive();
                return FakeDatabase::readPassAnswer(grantRow());
            }
            return FakeDatabase::noRow(
                {QStringLiteral("ID"), QStringLiteral("PHOTO"), QStringLiteral("UID")});
        };

        if (c.card)
            window->ProcessCard(c.value);
        else
            window->ProcessBarcode(c.value);

        EXPECT_EQ(onAtRequest, std::optional<bool>(false));
        // Only the ticket path lets the event loop step, where a due tick could run.
        EXPECT_EQ(onDuringStep, c.card ? std::nullopt : std::optional<bool>(false));
        EXPECT_TRUE(KioskProbe::tmrImage(*window)->isActive()) << "the outcome arms it afresh";
    }
}

TEST_F(ReturnTimerTest, AnEmptyCardValueStartsNoRequestAndLeavesTheReturnTimerAlone)
{
    KioskProbe::FOkunanKartNo(*window) = Card;
    window->imgSlider->hide();
    window->armReturnTimer();

    window->ProcessCard(QString());

    EXPECT_TRUE(test.database->calls.empty());
    EXPECT_TRUE(KioskProbe::tmrImage(*window)->isActive());
}

// A double tap, or the keys of a second tap queued while the outcome held the screen.
TEST_F(ReturnTimerTest, ACardTypedTwiceStillReturnsToTheAttractPicture)
{
    answer(grantRow());
    typeCard(Card);
    ASSERT_TRUE(KioskProbe::tmrImage(*window)->isActive());

    typeCard(Card);

    EXPECT_EQ(callsOf(QStringLiteral("Q")).size(), 1u) << "the same card is asked about once";
    EXPECT_TRUE(KioskProbe::tmrImage(*window)->isActive());
    window->tmrImageTimer();
    EXPECT_TRUE(window->imgSlider->isVisible());
    EXPECT_TRUE(window->imgYerliYabanci->isHidden());
}

class UsbReturnTimerTest : public ReturnTimerTest
{
protected:
    QString config() const override
    {
        return QStringLiteral("[KartOkuyucu]\r\nKeyboardEmulation=0\r\n[Turnike]\r\nID=7\r\n");
    }
};

// A USB reader hands the card on at every poll while it lies on the reader: its outcome stays up
// until the card is taken away.
TEST_F(UsbReturnTimerTest, TheSameCardStillOnTheReaderKeepsItsOutcomeUp)
{
    answer(grantRow());
    window->ProcessCard(Card);
    window->armReturnTimer();

    window->ProcessCard(Card);

    EXPECT_EQ(callsOf(QStringLiteral("Q")).size(), 1u);
    EXPECT_FALSE(KioskProbe::tmrImage(*window)->isActive());
}

} // namespace
