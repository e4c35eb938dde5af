#include "screen/PictureBox.h"

#include <QPainter>

PictureBox::PictureBox(const QString& name, Fit fit, QWidget* parent) : QWidget(parent), m_fit(fit)
{
    setObjectName(name);
}

void PictureBox::setPicture(const QImage& picture)
{
    m_picture = picture;
    update();
}

void PictureBox::setBackground(const QColor& colour)
{
    m_background = colour;
    update();
}

QRect PictureBox::targetRect() const
{
    switch (m_fit) {
    case Fit::Stretch:
        return rect();
    case Fit::TopLeft:
        return QRect(QPoint(0, 0), m_picture.size());
    case Fit::Shrink:
        break;
    }
    QSize size = m_picture.size();
    if (size.width() > width() || size.height() > height())
        size.scale(this->size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), size);
    target.moveCenter(rect().center());
    return target;
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_background.isValid())
        painter.fillRect(rect(), m_background);
    if (m_picture.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    painter.drawImage(targetRect(), m_picture);
}
