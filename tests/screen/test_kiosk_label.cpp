// A kiosk label draws the Turkish dotted capital I as a capital: Wine's free Tahoma has a narrow
// glyph at the left of a capital's place for it, so "GEÇEBİLİRSİNİZ" read "GEÇEBi Li RSi Ni Z";
// the label draws DejaVu Sans's İ in the middle of that place instead. A text large enough on
// the device for Qt to draw it from its outlines at every paint is drawn from glyphs the label
// keeps, and covers what drawing it from its outlines would.
#include "screen/KioskLabel.h"

#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace {

const char WineTahoma[] = "/usr/share/wine/fonts/tahoma.ttf";

// The box around the ink of a left-aligned label in Tahoma, 29 pixels.
QRectF inkOf(const QString& text)
{
    KioskLabel label(QStringLiteral("Label1"), text, nullptr);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(29);
    label.setFont(font);
    label.resize(400, 60);
    QImage image(label.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return QRectF(ink);
}

TEST(KioskLabelTest, TheDottedCapitalIStandsInTheMiddleOfItsPlaceAsTheCapitalIDoes)
{
    if (!QFile::exists(QString::fromLatin1(WineTahoma)))
        GTEST_SKIP() << "Wine's Tahoma (fonts-wine) is not installed";
    ASSERT_GE(QFontDatabase::addApplicationFont(QString::fromLatin1(WineTahoma)), 0);

    const QRectF dotted = inkOf(QStringLiteral("İ"));
    const QRectF plain = inkOf(QStringLiteral("I"));
    ASSERT_FALSE(dotted.isEmpty());
    EXPECT_NEAR(dotted.center().x(), plain.center().x(), 1.0);
    EXPECT_LT(dotted.top(), plain.top()) << "its dot above the capital";
    EXPECT_EQ(dotted.bottom(), plain.bottom()) << "on the line";
}

// Where a label is painted: the device's factor and the label's place on it, in the design's
// pixels; a painter sheared by a millionth of a pixel per pixel draws the text directly.
struct Device
{
    double factor;
    QPointF place;
    bool direct = false;
};

const QColor Beneath(0x1f, 0x5a, 0x9e); // the logo's blue

QImage painted(KioskLabel& label, const Device& device)
{
    QImage image(QSize(700, 120) * device.factor, QImage::Format_RGB32);
    image.setDevicePixelRatio(device.factor);
    image.fill(Beneath);
    QPainter painter(&image);
    QTransform placing = QTransform::fromTranslate(device.place.x(), device.place.y());
    if (device.direct)
        placing.shear(1e-6, 0);
    painter.setTransform(placing);
    label.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Qt draws the same glyph from its outline a little differently once it has drawn the font at
// other sizes (by up to 11 of 255 at the edges of the letters, measured). Another text, colour,
// size or place differs by far more.
const int SameDrawing = 16;

// The pixels the text covers: those that differ from what lies beneath by more than a quarter.
struct Ink
{
    QRect box;
    int pixels = 0;
};

Ink inkOn(const QImage& image)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::max({std::abs(qRed(p) - Beneath.red()), std::abs(qGreen(p) - Beneath.green()),
                          std::abs(qBlue(p) - Beneath.blue())}) > 64) {
                ink.box |= QRect(x, y, 1, 1);
                ++ink.pixels;
            }
        }
    }
    return ink;
}

// The largest difference of one colour channel of one pixel between the two.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

struct LabelLook
{
    const char* text;
    int pixels;
    QColor colour;
    int shadow;
    Qt::Alignment alignment;
    bool wordWrap;
};

void applyLook(KioskLabel& label, const LabelLook& look)
{
    label.setText(QString::fromUtf8(look.text));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(look.pixels);
    label.setFont(font);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, look.colour);
    label.setPalette(palette);
    label.setShadow(look.shadow, QColor(0x80, 0x80, 0x80));
    label.setAlignment(look.alignment);
    label.setWordWrap(look.wordWrap);
    label.resize(644, 81);
}

const LabelLook prompt{
    "Lütfen biletinizi veya kartınızı okutunuz.", 32, Qt::white, 5, Qt::AlignCenter, false};
const LabelLook welcome{"GEÇEBİLİRSİNİZ\r Ayşe Çağlayan (23.04.1990)",
                        29,
                        Qt::blue,
                        0,
                        Qt::AlignHCenter | Qt::AlignTop,
                        true};
const LabelLook caption{"Tamsolo #7", 37, Qt::white, 6, Qt::AlignLeft | Qt::AlignTop, false};

// A kept glyph begins on the quarter of a pixel where it is placed and on the whole pixel of its
// line, as Qt places the glyphs it keeps: up to a pixel's difference at the edges of the ink.
TEST(KioskLabelTest, EachPaintCoversWhatDrawingTheTextFromItsOutlinesWould)
{
    const Device devices[] = {
        {2.2784810126582280, QPointF(99, 0)},  // 1920 x 1080, fitted: every text kept
        {2.2784810126582280, QPointF(0.5, 7)}, // another part of a pixel across and down
        {1.9875776397515528, QPointF(0, 20)},  // 1280 x 1024: the caption's glyphs kept
        {1.0, QPointF(8, 4)},                  // unscaled: Qt keeps the glyphs itself
    };
    for (const LabelLook& look : {prompt, welcome, caption}) {
        KioskLabel label(QStringLiteral("Label1"), QString(), nullptr);
        applyLook(label, look);
        for (const Device& device : devices) {
            SCOPED_TRACE(testing::Message() << look.text << " at " << device.factor << ", "
                                            << device.place.x() << "," << device.place.y());
            const Ink outlines = inkOn(painted(label, Device{device.factor, device.place, true}));
            const QImage first = painted(label, device);
            const Ink kept = inkOn(first);
            ASSERT_GT(outlines.pixels, 0);
            EXPECT_LE(std::abs(kept.box.left() - outlines.box.left()), 1);
            EXPECT_LE(std::abs(kept.box.top() - outlines.box.top()), 1);
            EXPECT_LE(std::abs(kept.box.right() - outlines.box.right()), 1);
            EXPECT_LE(std::abs(kept.box.bottom() - outlines.box.bottom()), 1);
            EXPECT_NEAR(kept.pixels, outlines.pixels, outlines.pixels * 0.03);
            EXPECT_TRUE(painted(label, device) == first) << "painted again";
        }
    }
}

TEST(KioskLabelTest, AChangedTextFontColourSizeOrPlaceIsDrawnAfresh)
{
    const Device device{2.2784810126582280, QPointF(99, 0)};
    KioskLabel label(QStringLiteral("Label1"), QString(), nullptr);
    applyLook(label, welcome);
    painted(label, device);
    // What a label that never painted shows for each change.
    const auto freshFor = [&device](const std::function<void(KioskLabel&)>& change) {
        KioskLabel fresh(QStringLiteral("Label1"), QString(), nullptr);
        applyLook(fresh, welcome);
        change(fresh);
        return painted(fresh, device);
    };
    const std::pair<const char*, std::function<void(KioskLabel&)>> changes[] = {
        {"the waiting text",
         [](KioskLabel& l) { l.setText(QStringLiteral("Lütfen Bekleyiniz!")); }},
        {"the welcome again", [](KioskLabel& l) { l.setText(QString::fromUtf8(welcome.text)); }},
        {"a larger font",
         [](KioskLabel& l) {
             QFont font = l.font();
             font.setPixelSize(32);
             l.setFont(font);
         }},
        {"red",
         [](KioskLabel& l) {
             QPalette palette = l.palette();
             palette.setColor(QPalette::WindowText, Qt::red);
             l.setPalette(palette);
         }},
        {"a shadow", [](KioskLabel& l) { l.setShadow(5, Qt::darkGray); }},
        {"narrower", [](KioskLabel& l) { l.resize(400, 81); }},
        {"to the left", [](KioskLabel& l) { l.setAlignment(Qt::AlignLeft | Qt::AlignTop); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        change(label);
        const QImage expected = freshFor([&](KioskLabel& l) {
            for (const auto& [earlier, earlierChange] : changes) {
                earlierChange(l);
                if (earlier == name)
                    break;
            }
        });
        EXPECT_LE(largestDifference(painted(label, device), expected), SameDrawing);
    }
    const Device moved{device.factor, QPointF(99.5, 3)};
    KioskLabel fresh(QStringLiteral("Label1"), QString(), nullptr);
    applyLook(fresh, welcome);
    for (const auto& [name, change] : changes)
        change(fresh);
    EXPECT_LE(largestDifference(painted(label, moved), painted(fresh, moved)), SameDrawing)
        << "another place on the device";
}

} // namespace
