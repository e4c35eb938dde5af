// What the guest really sees during a blocking wait: the paint events an exposed kiosk window
// received, not the widgets' state. A change made without a repaint before the wait is not on
// screen while the wait lasts, since nothing paints during it.
#pragma once

#include "app/MainForm.h"
#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QTest>

class PaintLog : public QObject
{
public:
    // Shows the window's paints from now on; the window must be shown already.
    explicit PaintLog(TfMain& window)
        : m_watched{window.imgSlider, window.Label1, window.lblErrInfo, window.dbResim,
                    window.dbeSKTarihi}
    {
        for (QWidget* element : m_watched) {
            element->installEventFilter(this);
            element->parentWidget()->installEventFilter(this);
        }
        m_exposed = QTest::qWaitForWindowExposed(&window);
        // Whatever was pending before the test acts is painted now, as the event loop would.
        QCoreApplication::processEvents();
    }

    bool exposed() const { return m_exposed; }

    // The watched elements as last painted, in a fixed order: a label or box with the text it
    // was painted with, a picture by its name; an element whose place was last painted by what
    // lies beneath it is not on screen and left out.
    QString onScreen() const
    {
        QStringList shown;
        for (QWidget* element : m_watched) {
            if (m_painted.contains(element))
                shown << m_painted.value(element);
        }
        return shown.join(QStringLiteral(" | "));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        const QRegion painted = static_cast<QPaintEvent*>(event)->region();
        for (QWidget* element : m_watched) {
            // A parent paints before its children, so a visible element painted in the same
            // pass comes back right after.
            if (watched == element->parentWidget() && painted.intersects(element->geometry()))
                m_painted.remove(element);
            if (watched == element)
                m_painted.insert(element, describe(element));
        }
        return false;
    }

private:
    static QString describe(QWidget* element)
    {
        QString text;
        if (auto* label = dynamic_cast<KioskLabel*>(element))
            text = label->text();
        else if (auto* box = dynamic_cast<QLineEdit*>(element))
            text = box->text();
        else
            return element->objectName();
        return element->objectName() + QStringLiteral(" \"") + text + u'"';
    }

    QList<QWidget*> m_watched;
    QHash<QWidget*, QString> m_painted;
    bool m_exposed = false;
};
