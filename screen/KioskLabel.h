// A label of the kiosk screen: transparent, drawn with an optional grey shadow behind the text.
#pragma once

#include <QColor>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QTransform>
#include <deque>

class KioskLabel : public QLabel
{
public:
    KioskLabel(const QString& name, const QString& text, QWidget* parent);

    void setShadow(int depth, const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // All a drawing of the text depends on, the device it is drawn on included.
    struct Look
    {
        QString text;
        QFont font;
        QSize size;
        Qt::Alignment alignment;
        bool wordWrap = false;
        QColor colour;
        int shadowDepth = 0;
        QColor shadowColour;
        QTransform device;

        bool operator==(const Look& other) const;
    };
    struct Drawn
    {
        Look look;
        QImage image;
    };

    QString shownText() const;
    QList<QGlyphRun> layOut() const;
    void drawText(QPainter& painter) const;
    bool drawnFromOutlines(const QTransform& device) const;
    const QImage& drawnText(const QTransform& device, const QRect& devicePlace);

    int m_shadowDepth = 0;
    QColor m_shadowColour;
    std::deque<Drawn> m_drawn; // the texts drawn last, on the device's pixels; the latest first
};

// A status-line label: sized to its text whenever the text changes, and opaque in the window's
// background colour, so where a long text runs into its neighbour the one in front stays legible.
class StatusLabel : public QLabel
{
public:
    StatusLabel(const QString& name, const QString& text, QWidget* parent);

    void setText(const QString& text);
};
