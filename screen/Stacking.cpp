// The stacking of the window's elements. Three layers, from the bottom: the plain labels and the
// closed sign on the surface; the pictures and the styled labels; the controls (edit boxes,
// buttons, the trace list and the check box). Where the kiosk was first built the controls were
// windows of their own, and a window lies above whatever its parent draws: no picture or label
// brought to the front covers a button or the validity date. Bringing an element to the front
// moves it to the top of its own layer.
#include "app/MainForm.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLineEdit>

namespace {

bool isControl(const QWidget* element)
{
    return qobject_cast<const QAbstractButton*>(element) ||
           qobject_cast<const QLineEdit*>(element) ||
           qobject_cast<const QAbstractScrollArea*>(element);
}

// The elements of one holder, from the bottom up.
QList<QWidget*> elementsOf(const QWidget* holder)
{
    return holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

void TfMain::bringToFront(QWidget* element)
{
    if (!isControl(element)) {
        for (QWidget* sibling : elementsOf(element->parentWidget())) {
            if (isControl(sibling)) {
                element->stackUnder(sibling); // the top of the pictures, beneath the lowest control
                return;
            }
        }
    }
    element->raise();
}

void TfMain::stackControlsOnTop()
{
    for (QWidget* element : elementsOf(this)) {
        if (isControl(element))
            element->raise();
    }
}
