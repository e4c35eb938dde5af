// The status line's labels where a long text runs into its neighbour.
#include "tests/support/KioskFixture.h"

#include "screen/KioskLabel.h"

namespace {

class LayoutTest : public KioskFixture
{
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

} // namespace
