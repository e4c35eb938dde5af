// A label of the kiosk screen: transparent, drawn with an optional grey shadow behind the text.
#pragma once

#include <QColor>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QRawFont>
#include <QTransform>

class QPainter;

class KioskLabel : public QLabel
{
public:
    KioskLabel(const QString& name, const QString& text, QWidget* parent);

    void setShadow(int depth, const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A glyph drawn on the device's pixels, and where the glyph's origin lies in the image.
    struct GlyphImage
    {
        QImage image;
        QPoint origin;
    };
    // What a drawn glyph looks like depends on: its font, the glyph, its colour, the device's
    // scale and the quarter of a pixel where it begins.
    struct GlyphKey
    {
        QString family;
        QString style;
        qreal pixelSize;
        quint32 glyph;
        QRgb colour;
        qreal scaleX;
        qreal scaleY;
        int quarter;

        bool operator==(const GlyphKey& other) const;
    };
    friend size_t qHash(const GlyphKey& key, size_t seed);

    QString shownText() const;
    QList<QGlyphRun> layOut() const;
    void drawRuns(QPainter& painter, const QList<QGlyphRun>& runs, QPointF offset,
                  const QColor& colour);
    static bool drawnFromOutlines(const QRawFont& font, const QTransform& device);
    const GlyphImage& glyphImage(const QRawFont& font, quint32 glyph, const QColor& colour,
                                 const QTransform& device, int quarter);

    int m_shadowDepth = 0;
    QColor m_shadowColour;
    QHash<GlyphKey, GlyphImage> m_glyphs; // the large glyphs drawn so far
};

// A status-line label: sized to its text whenever the text changes, and opaque in the window's
// background colour, so where a long text runs into its neighbour the one in front stays legible.
class StatusLabel : public QLabel
{
public:
    StatusLabel(const QString& name, const QString& text, QWidget* parent);

    void setText(const QString& text);
};
