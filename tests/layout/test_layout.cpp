// The status line's labels where a long text runs into its neighbour, the test-mode caption in a
// window larger than the design, as a maximised start makes it, and an error text longer than
// its line.
#include "tests/support/KioskFixture.h"

#include "platform/SqlConnection.h"
#include "screen/KioskLabel.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

class LayoutTest : public KioskFixture
{
protected:
    void TearDown() override { qunsetenv("KELVORA_MAXIMIZED"); }
};

TEST_F(LayoutTest, AStatusLabelHidesWhatLiesBeneathIt)
{
    writeConfig(QStringLiteral("[BarkodOkuyucu]\r\nPort=COM4\r\n[Turnike]\r\nID=7\r\n"));
    start();
    StatusLabel* front = window->lblCardReaderInfo;
    StatusLabel* beneath = window->lblBarkodInfo;
    ASSERT_GT(window->children().indexOf(front), window->children().indexOf(beneath));

    beneath->setText(QStringLiteral("Barkod okuyucu bağlanamadı! Port:/dev/serial/by-id/"
                                    "usb-Honest_Scanners_Model_7_0123456789-if00-port0"));
    ASSERT_TRUE(beneath->geometry().intersects(front->geometry()));
    const QImage overlapped = window->grab(front->geometry()).toImage();
    beneath->setText(QStringLiteral("Barkod okuyucu bağlandı!"));
    ASSERT_FALSE(beneath->geometry().intersects(front->geometry()));
    const QImage alone = window->grab(front->geometry()).toImage();

    EXPECT_TRUE(overlapped == alone) << "the text beneath shows through the label in front";
    // The attract picture lies beneath the status line; a label shows the window's white.
    EXPECT_EQ(alone.pixelColor(0, 0), QColor(Qt::white));
}

// A refusal message far longer than the error line: the guest reads its beginning, cut where the
// line ends, whatever follows it.
TEST_F(LayoutTest, ATextLongerThanTheErrorLineShowsItsBeginning)
{
    start();
    const QString sentence =
        QStringLiteral("Bu bilet bugün geçersizdir; lütfen gişeye başvurunuz. ");
    QString message;
    while (message.size() < 1000)
        message += sentence;
    const auto shown = [this](const QString& text) {
        window->ShowError(text);
        return window->lblErrInfo->grab().toImage();
    };
    const QImage whole = shown(message);
    EXPECT_EQ(window->lblErrInfo->text(), message) << "the label holds all of it";

    QString otherEnd = message;
    otherEnd.replace(100, 900, QString(900, u'X'));
    EXPECT_TRUE(shown(otherEnd) == whole) << "only the beginning is on the line";
    QString otherBeginning = message;
    otherBeginning.replace(0, 2, QStringLiteral("Şu"));
    EXPECT_FALSE(shown(otherBeginning) == whole) << "the beginning is on the line";
}

struct CaptionCase
{
    const char* name;
    bool maximised;
    QSize resizedBeforeShowing; // empty: not resized before the first showing
    QSize resizedAfterShowing;  // empty: not resized after
    QRect caption;
};

// The caption is anchored to the top and right edges; in test mode its designed place is left
// 250, width 375, which a larger window moves right by as much as it grew.
TEST_F(LayoutTest, TheTestModeCaptionFollowsItsAnchorsInALargerWindow)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(800, 800))
        << "Qt's offscreen screen, which the maximised case fills";
    const CaptionCase cases[] = {
        {"designed size", false, QSize(), QSize(), QRect(250, 22, 375, 55)},
        {"maximised start", true, QSize(), QSize(), QRect(406, 22, 375, 55)},
        {"resized before the first showing", false, QSize(1024, 768), QSize(),
         QRect(630, 22, 375, 55)},
        {"resized after the first showing", false, QSize(), QSize(1024, 768),
         QRect(630, 22, 375, 55)},
    };
    for (const CaptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig(QStringLiteral("[Turnike]\r\nID=4\r\n"));
        if (c.maximised)
            qputenv("KELVORA_MAXIMIZED", "1");
        else
            qunsetenv("KELVORA_MAXIMIZED");
        create(QStringLiteral("KelvoraTest"));
        if (c.resizedBeforeShowing.isValid())
            window->resize(c.resizedBeforeShowing);
        window->showKiosk();
        if (c.resizedAfterShowing.isValid())
            window->resize(c.resizedAfterShowing);

        EXPECT_EQ(window->lblTunikeID->text(), QStringLiteral("Tamsolo #4 [TEST]"));
        EXPECT_EQ(window->lblTunikeID->geometry(), c.caption);
        // Every connect prepares the connection again, test mode included.
        window->db->setConnected(true);
        EXPECT_EQ(window->lblTunikeID->geometry(), c.caption);
        window.reset();
    }
}

} // namespace
