// The message box the kiosk shows: Qt's own, over the window.
#pragma once

#include "platform/MessageDialog.h"

class QtMessageDialog : public MessageDialog
{
public:
    void show(QWidget* parent, const QString& caption, const QString& text) override;
};
