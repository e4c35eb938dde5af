// The modal message box with one OK button; tests answer it themselves.
#pragma once

#include <QString>

class QWidget;

class MessageDialog
{
public:
    virtual ~MessageDialog() = default;
    virtual void show(QWidget* parent, const QString& caption, const QString& text) = 0;
};
