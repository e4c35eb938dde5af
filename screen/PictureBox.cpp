#include "screen/PictureBox.h"

#include <QPainter>

PictureBox::PictureBox(const QString& name, Fit fit, QWidget* parent) : QWidget(parent), m_fit(fit)
{
    setObjectName(name);
}

void PictureBox::setPicture(const QImage& picture)
{
    m_picture = picture;
    m_pictureFile.clear();
    update();
}

void PictureBox::setPictureFile(const QString& path)
{
    m_picture = QImage();
    m_pictureFile = path;
    update();
}

const QImage& PictureBox::picture() const
{
    if (!m_pictureFile.isEmpty()) {
        m_picture.load(m_pictureFile);
        m_pictureFile.clear();
    }
    return m_picture;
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
        return QRect(QPoint(0, 0), picture().size());
    case Fit::Shrink:
        break;
    }
    QSize size = picture().size();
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
    if (picture().isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    painter.drawImage(targetRect(), picture());
}
