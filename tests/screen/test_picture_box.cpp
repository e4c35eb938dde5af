// A picture box draws its picture scaled to the pixels it covers once and copies it at later
// paints: each paint gives the pixels that scaling the picture into the box at that moment gives,
// at any scale factor and place, also after the picture or the box's size changed.
#include "screen/PictureBox.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

QImage picture(QSize size, bool withAlpha)
{
    QImage image(size, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(withAlpha ? QColor(0, 0, 0, 0) : QColor(Qt::darkCyan));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(240, 200, 20, 180));
    painter.drawEllipse(image.rect().adjusted(3, 3, -3, -3));
    painter.setPen(QPen(Qt::red, 2));
    painter.drawLine(0, 0, size.width(), size.height());
    return image;
}

// What a paint of the box leaves on a device of that factor, drawn at a place in it.
struct Device
{
    double factor;
    QPoint place;
    double degrees = 0; // a turned painter, as QWidget::render into one would give
};

QImage canvas(const Device& device)
{
    QImage image(QSize(700, 560) * device.factor, QImage::Format_RGB32);
    image.setDevicePixelRatio(device.factor);
    image.fill(Qt::lightGray);
    return image;
}

QTransform placing(const Device& device)
{
    return QTransform().translate(device.place.x(), device.place.y()).rotate(device.degrees);
}

QImage painted(QWidget& box, const Device& device)
{
    QImage image = canvas(device);
    QPainter painter(&image);
    painter.setTransform(placing(device));
    box.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A box that scales its picture into its target at every paint, as the kiosk's boxes did.
class ScaledAtEachPaint : public QWidget
{
public:
    ScaledAtEachPaint(const QImage& shown, const QRect& target, QSize size,
                      const QColor& background)
        : m_shown(shown), m_target(target), m_background(background)
    {
        resize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_background.isValid())
            painter.fillRect(rect(), m_background);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipRect(rect());
        painter.drawImage(m_target, m_shown);
    }

private:
    QImage m_shown;
    QRect m_target;
    QColor m_background;
};

QImage scaledNow(const QImage& shown, const QRect& target, QSize boxSize, const QColor& background,
                 const Device& device)
{
    ScaledAtEachPaint box(shown, target, boxSize, background);
    return painted(box, device);
}

struct Case
{
    const char* name;
    PictureBox::Fit fit;
    QSize box;
    QSize picture;
    bool withAlpha;
    QColor background;
    QRect target; // where the picture lies in the box
};

const Case cases[] = {
    {"the attract picture stretched", PictureBox::Fit::Stretch, QSize(644, 474), QSize(922, 584),
     false, QColor(), QRect(0, 0, 644, 474)},
    {"the closed sign at its own size, cut", PictureBox::Fit::TopLeft, QSize(214, 208),
     QSize(220, 220), true, QColor(), QRect(0, 0, 220, 220)},
    {"a photo shrunk into its box", PictureBox::Fit::Shrink, QSize(636, 321), QSize(600, 800),
     false, Qt::white, QRect(198, 0, 240, 321)},
    {"a badge shrunk", PictureBox::Fit::Shrink, QSize(57, 41), QSize(504, 364), true, Qt::white,
     QRect(1, 0, 56, 41)},
    {"a small picture at its own size, centred", PictureBox::Fit::Shrink, QSize(57, 41),
     QSize(30, 20), false, Qt::white, QRect(14, 11, 30, 20)},
};

const Device devices[] = {
    {1.0, QPoint(0, 0)},
    {1.0, QPoint(8, 449)},
    {1.5900621118012421, QPoint(0, 4)},
    {2.2784810126582280, QPoint(99, 0)},
    {2.2784810126582280, QPoint(107, 8)},
    {1.5, QPoint(104, 104)},
    {1.0, QPoint(300, 10), 30.0},
};

TEST(PictureBoxTest, EachPaintShowsThePictureAsScalingItAtThatMomentWould)
{
    for (const Case& c : cases) {
        PictureBox box(QString::fromLatin1(c.name), c.fit, nullptr);
        box.resize(c.box);
        if (c.background.isValid())
            box.setBackground(c.background);
        const QImage shown = picture(c.picture, c.withAlpha);
        box.setPicture(shown);
        for (const Device& device : devices) {
            SCOPED_TRACE(testing::Message()
                         << c.name << " at " << device.factor << ", " << device.place.x() << ","
                         << device.place.y() << " turned " << device.degrees);
            const QImage expected = scaledNow(shown, c.target, c.box, c.background, device);
            // The second paint copies what the first scaled.
            EXPECT_TRUE(painted(box, device) == expected);
            EXPECT_TRUE(painted(box, device) == expected);
        }
    }
}

TEST(PictureBoxTest, ANewPictureOrSizeIsScaledAfresh)
{
    const Device device{2.2784810126582280, QPoint(99, 0)};
    PictureBox box(QStringLiteral("dbResim"), PictureBox::Fit::Shrink, nullptr);
    box.setBackground(Qt::white);
    box.resize(636, 321);
    const QImage first = picture(QSize(600, 800), false);
    box.setPicture(first);
    ASSERT_TRUE(painted(box, device) ==
                scaledNow(first, QRect(198, 0, 240, 321), box.size(), Qt::white, device));

    const QImage second = picture(QSize(800, 600), false);
    box.setPicture(second);
    EXPECT_TRUE(painted(box, device) ==
                scaledNow(second, QRect(104, 0, 428, 321), box.size(), Qt::white, device))
        << "the next guest's photo";

    box.resize(644, 321);
    EXPECT_TRUE(painted(box, device) ==
                scaledNow(second, QRect(108, 0, 428, 321), box.size(), Qt::white, device))
        << "docked over the window's width";

    QImage drawnOn = second.copy();
    drawnOn.fill(Qt::green);
    box.setPicture(drawnOn);
    EXPECT_TRUE(painted(box, device) ==
                scaledNow(drawnOn, QRect(108, 0, 428, 321), box.size(), Qt::white, device))
        << "a picture of the same size";
}

} // namespace
