// A kiosk label draws the Turkish dotted capital I as a capital: Wine's free Tahoma has a narrow
// glyph at the left of a capital's place for it, so "GEÇEBİLİRSİNİZ" read "GEÇEBi Li RSi Ni Z";
// the label draws DejaVu Sans's İ in the middle of that place instead.
#include "screen/KioskLabel.h"

#include <QFile>
#include <QFontDatabase>
#include <QImage>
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

} // namespace
