// A label of the kiosk screen: transparent, drawn with an optional grey shadow behind the text.
// A carriage return in the text breaks the line, as the guest-facing messages expect.
#pragma once

#include <QColor>
#include <QLabel>

class KioskLabel : public QLabel
{
public:
    KioskLabel(const QString& name, const QString& text, QWidget* parent);

    void setShadow(int depth, const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_shadowDepth = 0;
    QColor m_shadowColour;
};

// A status-line label: sized to its text whenever the text changes.
class StatusLabel : public QLabel
{
public:
    StatusLabel(const QString& name, const QString& text, QWidget* parent);

    void setText(const QString& text);
};
