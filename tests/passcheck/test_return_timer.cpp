// The return to the attract picture after each outcome: a return timer armed by one outcome never
// runs into the next read.
#include "tests/passcheck/PassFixture.h"

#include "screen/PictureBox.h"

#include <QTimer>
#include <optional>

namespace {

const QString Ticket = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
const QString Card = QStringLiteral("04A2B3C4D5E6F7");

class ReturnTimerTest : public PassFixture
{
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
        window->tmrImage->start();
        std::optional<bool> onDuringStep;
        std::optional<bool> onAtRequest;
        test.eventStep->onStep = [&] { onDuringStep = window->tmrImage->isActive(); };
        test.database->answer = [&](const DatasetCall& call) {
            if (call.dataset == QLatin1String("Q")) {
                onAtRequest = window->tmrImage->isActive();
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
        EXPECT_TRUE(window->tmrImage->isActive()) << "the outcome arms it afresh";
    }
}

TEST_F(ReturnTimerTest, AnEmptyCardValueStartsNoRequestAndLeavesTheReturnTimerAlone)
{
    window->FOkunanKartNo = Card;
    window->imgSlider->hide();
    window->tmrImage->start();

    window->ProcessCard(QString());

    EXPECT_TRUE(test.database->calls.empty());
    EXPECT_TRUE(window->tmrImage->isActive());
}

} // namespace
