#include "screen/KioskLabel.h"

#include <QPainter>

KioskLabel::KioskLabel(const QString& name, const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setObjectName(name);
    setAttribute(Qt::WA_TranslucentBackground);
}

void KioskLabel::setShadow(int depth, const QColor& colour)
{
    m_shadowDepth = depth;
    m_shadowColour = colour;
    update();
}

void KioskLabel::paintEvent(QPaintEvent*)
{
    QString shown = text();
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const int flags = int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);

    QPainter painter(this);
    painter.setFont(font());
    if (m_shadowDepth > 0) {
        painter.setPen(m_shadowColour);
        painter.drawText(rect().translated(m_shadowDepth, m_shadowDepth), flags, shown);
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), flags, shown);
}

StatusLabel::StatusLabel(const QString& name, const QString& text, QWidget* parent) : QLabel(parent)
{
    setObjectName(name);
    setText(text);
}

void StatusLabel::setText(const QString& text)
{
    QLabel::setText(text);
    adjustSize();
}
