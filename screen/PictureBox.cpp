/*
 * Paints one image, with an optional background colour, into a rectangle that the fit decides. The
 * setters store their value, recompute the opacity attribute and schedule a repaint, so the
 * painting itself comes later from the event loop. A picture given by its path stays a path until
 * painting or a caller asks picture() for it; that const call fills the mutable image.
 */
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
    declareOpacity();
    update();
}

void PictureBox::setPictureFile(const QString& path)
{
    m_picture = QImage();
    m_pictureFile = path;
    declareOpacity();
    update();
}

const QImage& PictureBox::picture() const
{
    if (!m_pictureFile.isEmpty()) {
        m_picture.load(m_pictureFile);
        // Cleared whether or not the load succeeded: an unreadable file leaves a null picture and
        // is not tried again at each paint.
        m_pictureFile.clear();
    }
    return m_picture;
}

void PictureBox::setBackground(const QColor& colour)
{
    m_background = colour;
    declareOpacity();
    update();
}

// A box that fills every pixel of its place says so: Qt then paints nothing beneath it there,
// and whoever follows the window's paints sees that it covers what lies beneath.
void PictureBox::declareOpacity()
{
    const bool background = m_background.isValid() && m_background.alpha() == 255;
    // A file not yet read counts as not opaque, since its alpha channel is still unknown.
    const bool stretched = m_fit == Fit::Stretch && m_pictureFile.isEmpty() &&
                           !m_picture.isNull() && !m_picture.hasAlphaChannel();
    setAttribute(Qt::WA_OpaquePaintEvent, background || stretched);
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
    // An 800 by 400 picture in a 400 by 400 box becomes 400 by 200, with its top at 100.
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
