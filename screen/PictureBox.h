// A picture element of the kiosk screen: the slider, the closed sign, the photo and the badges.
#pragma once

#include <QColor>
#include <QImage>
#include <QTransform>
#include <QWidget>

class PictureBox : public QWidget
{
public:
    enum class Fit
    {
        Stretch, // fills the box without keeping proportions (the attract picture)
        TopLeft, // own size from the top-left corner, cut at the box's edges
        Shrink,  // larger pictures shrunk keeping proportions, smaller ones at own size; centred
    };

    PictureBox(const QString& name, Fit fit, QWidget* parent);

    void setPicture(const QImage& picture);
    // The picture of a file, read when it is first needed: a picture that is replaced before it
    // is ever shown costs nothing at start-up.
    void setPictureFile(const QString& path);
    // An opaque box covers what lies beneath it, also where its picture does not reach.
    void setBackground(const QColor& colour);
    const QImage& picture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect targetRect() const;
    void declareOpacity();
    void drawPicture(QPainter& painter);
    const QImage& pictureOnDevice(const QTransform& device, const QRect& devicePlace);

    Fit m_fit;
    mutable QImage m_picture;
    mutable QString m_pictureFile;
    QColor m_background;
    // The picture as the box last drew it on the device's pixels, with the device's transform
    // and the place in the box it was drawn for; a new picture drops it.
    struct OnDevice
    {
        QImage image;
        QTransform device;
        QRect target;
    };
    OnDevice m_onDevice;
};
