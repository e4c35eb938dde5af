// KELVORA_SCALE: the values it takes, the message for any other, and the factor that fits the
// designed window to a screen.
#include "platform/KioskError.h"
#include "screen/ScreenScale.h"

#include <gtest/gtest.h>

namespace {

TEST(ScreenScaleTest, FitOrANumberWithADecimalPointIsAccepted)
{
    struct Case
    {
        const char* value;
        bool fitScreen;
        double factor;
    };
    // Case and surrounding blanks do not matter, and both ends of the range, 0.5 and 10, are
    // accepted. The rows for fit expect a factor of 1.0 beside the flag.
    for (const Case& c :
         {Case{"fit", true, 1.0}, Case{"FIT", true, 1.0}, Case{" Fit ", true, 1.0},
          Case{"1.5", false, 1.5}, Case{"2", false, 2.0}, Case{" 1.25 ", false, 1.25},
          Case{"0.5", false, 0.5}, Case{"10", false, 10.0}}) {
        SCOPED_TRACE(c.value);
        const ScaleRequest request = readScaleRequest(QString::fromUtf8(c.value));
        EXPECT_EQ(request.fitScreen, c.fitScreen);
        EXPECT_DOUBLE_EQ(request.factor, c.factor);
    }
}

TEST(ScreenScaleTest, AnyOtherValueIsRefusedWithAMessageThatNamesIt)
{
    // 0.49 and 10.01 lie just outside the range. Trailing text is refused rather than cut off, so
    // 1.5x does not become 1.5, and a decimal comma is no substitute for the point. Non-finite
    // numbers and the overflowing 1e400 must fail too.
    for (const char* value : {"fill", "fits", "1,5", "1.5x", "abc", "0", "-2", "0.49", "10.01",
                              "nan", "inf", "1e400", " "}) {
        SCOPED_TRACE(value);
        try {
            readScaleRequest(QString::fromUtf8(value));
            // Records the failure without leaving the loop, so the remaining values are still
            // tried.
            ADD_FAILURE() << "accepted";
        } catch (const KioskError& error) {
            // The value is quoted as given, untrimmed: a lone blank shows as a blank between the
            // quotes.
            EXPECT_EQ(error.message(), QStringLiteral("KELVORA_SCALE=\"") +
                                           QString::fromUtf8(value) +
                                           QStringLiteral("\" is neither \"fit\" nor a number "
                                                          "from 0.5 to 10 such as 1.5."));
        }
    }
}

TEST(ScreenScaleTest, TheFitFactorIsTheLargestAtWhichTheDesignFits)
{
    struct Case
    {
        QSize screen;
        double factor;
    };
    // The factor is the smaller of width / 644 and height / 474. For 1920 x 1080 these are about
    // 2.98 and 2.28, so height decides; for 1280 x 1024 they are about 1.99 and 2.16, so width
    // does.
    for (const Case& c : {
             Case{QSize(644, 474), 1.0},
             Case{QSize(1024, 768), 1.5900621118012421},  // width decides
             Case{QSize(1280, 1024), 1.9875776397515528}, // width decides
             Case{QSize(1920, 1080), 2.2784810126582280}, // height decides
             Case{QSize(3840, 2160), 4.5569620253164560}, // height decides
             Case{QSize(1288, 948), 2.0},                 // both exactly
             Case{QSize(480, 800), 0.74534161490683226},  // a portrait screen: width decides
         }) {
        SCOPED_TRACE(testing::Message() << c.screen.width() << "x" << c.screen.height());
        EXPECT_DOUBLE_EQ(fitFactor(c.screen), c.factor);
    }
}

// Qt measures the screen in whole units of the factor and makes a window of whole units: at the
// fit factor of 1920 x 1200 the screen is 758.4 units wide, taken as 758, and the window that
// fills it 758 x 2.532 = 1919 pixels, a pixel short. A factor just below makes it 760 units that
// come back as 1920. A window a pixel too large keeps the factor: its screen cuts it.
TEST(ScreenScaleTest, TheFactorIsLoweredWhereAFullWindowWouldBeShortOfTheScreen)
{
    struct Case
    {
        QSize screen;
        double asked;
        double factor;
    };
    for (const Case& c : {
             Case{QSize(1920, 1200), 2.5316455696202533, 2.5263157894736840}, // 1919 x 1200
             Case{QSize(1440, 900), 1.8987341772151898, 1.8977856440019347},  // 1439 x 900
             Case{QSize(1920, 1080), 2.2784810126582280, 2.2784810126582280}, // 1921 x 1080
             Case{QSize(1280, 1024), 1.5, 1.5},                               // 1280 x 1025
             Case{QSize(3840, 2160), 4.5569620253164560, 4.5569620253164560}, // 3842 x 2160
             Case{QSize(1024, 768), 1.5900621118012421, 1.5900621118012421},  // exact
             Case{QSize(1280, 1024), 1.9875776397515528, 1.9875776397515528}, // exact
             Case{QSize(1920, 1080), 2.0, 2.0},                               // exact
             Case{QSize(1920, 1080), 0.75, 0.75},                             // exact
         }) {
        SCOPED_TRACE(testing::Message()
                     << c.screen.width() << "x" << c.screen.height() << " at " << c.asked);
        EXPECT_DOUBLE_EQ(wholePixelFactor(c.screen, c.asked), c.factor);
    }
}

} // namespace
