// What the guest really sees during a blocking wait: what the kiosk window painted, not the
// widgets' state. Nothing paints while the thread is blocked, so a change made without a paint
// before the wait is not on screen while the wait lasts.
//
// Each watched element's place on the screen is followed through every paint of the window. A
// paint of the element (or of a part of it, such as the trace list's text area) puts the painted
// part on screen; a paint of anything else that fills every pixel it paints (the window, an opaque
// box, a sibling raised over the element) takes that part off. Qt paints a region from the bottom
// up, so whatever lies on top is painted last and stays.
#pragma once

#include "app/MainForm.h"
#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QTest>

class PaintLog : public QObject
{
public:
    // What a guest looks at: the attract picture, the message and error lines, the closed sign,
    // the photo, the badges and the validity date.
    static QList<QWidget*> guestFacing(const TfMain& window)
    {
        return {window.imgSlider, window.Label1,          window.lblErrInfo,    window.imgClosed,
                window.dbResim,   window.imgYerliYabanci, window.imgTicketType, window.dbeSKTarihi};
    }

    // Follows the window's paints from now on; the window must be shown already.
    explicit PaintLog(TfMain& window) : PaintLog(window, guestFacing(window)) {}

    PaintLog(TfMain& window, const QList<QWidget*>& watched) : m_window(window)
    {
        for (QWidget* element : watched)
            m_elements.append({element, {}, {}});
        QCoreApplication::instance()->installEventFilter(this);
        m_exposed = QTest::qWaitForWindowExposed(&window);
        // Whatever was pending before the test acts is painted now, as the event loop would, and
        // the whole window once more, so the log starts from what is on screen.
        QCoreApplication::processEvents();
        window.repaint();
    }

    ~PaintLog() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool exposed() const { return m_exposed; }

    // The watched elements on screen, in a fixed order: a label, box or button with the text it
    // was painted with, a picture by its name; "(in part)" after one that something else covers
    // in part. An element of which nothing is on screen is left out.
    QString onScreen() const
    {
        QStringList shown;
        for (const Element& element : m_elements) {
            const QRegion place = placeOf(element.widget);
            const QRegion visible = element.shown & place;
            if (visible.isEmpty())
                continue;
            const bool whole = (place - visible).isEmpty();
            shown << element.painted + (whole ? QString() : QStringLiteral(" (in part)"));
        }
        return shown.join(QStringLiteral(" | "));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* painter = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Paint || !painter || painter->window() != &m_window)
            return false;
        const QRegion painted = static_cast<QPaintEvent*>(event)->region().translated(
            painter->mapTo(&m_window, QPoint(0, 0)));
        for (Element& element : m_elements) {
            if (element.widget == painter || element.widget->isAncestorOf(painter)) {
                element.shown += painted;
                element.painted = describe(element.widget);
            } else if (fillsWhatItPaints(painter)) {
                element.shown -= painted;
            }
        }
        return false;
    }

private:
    struct Element
    {
        QWidget* widget;
        QRegion shown;   // where it is on screen, in the window's coordinates
        QString painted; // its description when it was last painted
    };

    // Qt's own rule for a widget beneath which nothing needs painting.
    static bool fillsWhatItPaints(const QWidget* widget)
    {
        return widget->isWindow() || widget->testAttribute(Qt::WA_OpaquePaintEvent) ||
               (widget->autoFillBackground() &&
                widget->palette().brush(widget->backgroundRole()).isOpaque());
    }

    // The element's rectangle in the window, cut by the rectangles of the widgets that hold it.
    QRegion placeOf(const QWidget* element) const
    {
        QRect place(element->mapTo(&m_window, QPoint(0, 0)), element->size());
        for (const QWidget* holder = element->parentWidget(); holder;
             holder = holder->parentWidget())
            place &= QRect(holder->mapTo(&m_window, QPoint(0, 0)), holder->size());
        return place;
    }

    static QString describe(const QWidget* element)
    {
        QString text;
        if (auto* label = qobject_cast<const QLabel*>(element))
            text = label->text();
        else if (auto* box = qobject_cast<const QLineEdit*>(element))
            text = box->text();
        else if (auto* button = qobject_cast<const QAbstractButton*>(element))
            text = button->text();
        else
            return element->objectName();
        return element->objectName() + QStringLiteral(" \"") + text + u'"';
    }

    const TfMain& m_window;
    QList<Element> m_elements;
    bool m_exposed = false;
};
