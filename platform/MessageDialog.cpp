/*
 * Shows a modal box and returns only once it is dismissed.
 */
#include "platform/MessageDialog.h"

#include <QMessageBox>

void QtMessageDialog::show(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}
