// A label of the kiosk screen: transparent, drawn with an optional grey shadow behind the text.
#pragma once

#include <QColor>
#include <QGlyphRun>
#include <QLabel>

class KioskLabel : public QLabel
{
public:
    KioskLabel(const QString& name, const QString& text, QWidget* parent);

    void setShadow(int depth, const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString shownText() const;
    QList<QGlyphRun> layOut() const;

    int m_shadowDepth = 0;
    QColor m_shadowColour;
};

// A status-line label: sized to its text whenever the text changes, and opaque in the window's
// background colour, so where a long text runs into its neighbour the one in front stays legible.
class StatusLabel : public QLabel
{
public:
    StatusLabel(const QString& name, const QString& text, QWidget* parent);

    void setText(const QString& text);
};
