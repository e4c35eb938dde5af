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
    m_onDevice = OnDevice();
    declareOpacity();
    update();
}

void PictureBox::setPictureFile(const QString& path)
{
    m_picture = QImage();
    m_pictureFile = path;
    m_onDevice = OnDevice();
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
    painter.setClipRect(rect());
    drawPicture(painter);
}

// Scaling a picture to its place costs as much as all else a paint of the screen does, and a box
// is painted again whenever something in front of it changes. So the picture is scaled once to
// the pixels it covers on the device and then copied; a new picture, place, size or scale factor
// scales it again. It is scaled as the painter would draw it there, so the same pixels result.
void PictureBox::drawPicture(QPainter& painter)
{
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(targetRect(), picture());
        return;
    }
    // The pixels a drawing of the target covers: its edges rounded to the nearest pixel edge.
    const QRectF mapped = device.mapRect(QRectF(targetRect()));
    const QRect devicePlace(QPoint(qRound(mapped.left()), qRound(mapped.top())),
                            QPoint(qRound(mapped.right()) - 1, qRound(mapped.bottom()) - 1));
    if (devicePlace.isEmpty())
        return;
    const QImage& onDevice = pictureOnDevice(device, devicePlace);
    painter.setWorldTransform(device.inverted());
    painter.drawImage(devicePlace.topLeft(), onDevice);
}

const QImage& PictureBox::pictureOnDevice(const QTransform& device, const QRect& devicePlace)
{
    if (!m_onDevice.image.isNull() && m_onDevice.device == device &&
        m_onDevice.target == targetRect())
        return m_onDevice.image;
    m_onDevice = OnDevice{QImage(devicePlace.size(), picture().hasAlphaChannel()
                                                         ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32),
                          device, targetRect()};
    m_onDevice.image.fill(Qt::transparent);
    QPainter painter(&m_onDevice.image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(device *
                         QTransform::fromTranslate(-devicePlace.left(), -devicePlace.top()));
    painter.drawImage(targetRect(), picture());
    return m_onDevice.image;
}
