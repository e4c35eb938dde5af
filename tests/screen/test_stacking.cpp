// Bringing an element to the front moves it to the top of its own layer. The controls (edit
// boxes, buttons, the trace list, the check box) stay above every picture and label whatever is
// brought to the front, as windowed controls did where the kiosk was first built.
#include "tests/support/KioskFixture.h"

#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

namespace {

class StackingTest : public KioskFixture
{
protected:
    void SetUp() override
    {
        writeConfig(QStringLiteral("[Turnike]\r\nID=7\r\n[Genel]\r\nAdminMode=1\r\n"));
        start();
    }

    QStringList controlLayerOrder() const
    {
        QStringList order = upperLayerOrder(*window);
        order.removeIf([](const QString& name) { return !ControlNames.contains(name); });
        return order;
    }
};

TEST_F(StackingTest, APictureOrLabelGoesToTheTopOfThePicturesAndBeneathEveryControl)
{
    for (const char* name :
         {"imgSlider", "dbResim", "imgYerliYabanci", "imgTicketType", "lblSaat", "lblTunikeID",
          "cxLabel2", "lblDllInfo", "lblBarkodInfo", "lblCardReaderInfo"}) {
        SCOPED_TRACE(name);
        const QStringList controls = controlLayerOrder();

        window->bringToFront(element<QWidget>(name));

        const QStringList order = upperLayerOrder(*window);
        EXPECT_EQ(order.mid(order.size() - controls.size()), controls)
            << "the controls above it, in their own order";
        EXPECT_EQ(pictureLayerOrder(*window).last(), QString::fromLatin1(name));
    }
}

TEST_F(StackingTest, AControlGoesToTheTopOfAll)
{
    for (const char* name : {"dbeSKTarihi", "btnRed", "Memo1", "CheckBox1", "Edit1"}) {
        SCOPED_TRACE(name);
        const QStringList pictures = pictureLayerOrder(*window);

        window->bringToFront(element<QWidget>(name));

        EXPECT_EQ(upperLayerOrder(*window).last(), QString::fromLatin1(name));
        EXPECT_EQ(pictureLayerOrder(*window), pictures) << "the pictures keep their order";
    }
}

TEST_F(StackingTest, APlainLabelGoesToTheTopOfTheSurface)
{
    const QStringList upper = upperLayerOrder(*window);

    window->bringToFront(window->Label1);

    EXPECT_EQ(window->surface->children().last(), window->Label1);
    EXPECT_EQ(upperLayerOrder(*window), upper) << "the surface stays beneath all";
    EXPECT_EQ(window->children().indexOf(window->surface), 0);
}

} // namespace
