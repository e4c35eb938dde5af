#include "app/QtMessageDialog.h"

#include <QMessageBox>
#include <QWidget>

void QtMessageDialog::show(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
    // Without a window manager the focus would fall back to the screen's root when the box
    // closes, and the window beneath would hear no more keys.
    if (parent)
        parent->window()->activateWindow();
}
