/*
 * Sets the native window's geometry through Qt's platform classes, whose rectangles are in device
 * pixels, bypassing QWindow's scaling.
 */
#include "platform/MaximisedWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>

namespace MaximisedWindow {

void coverScreen(QWindow& window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QPlatformWindow* native = window.handle();
    QScreen* screen = window.screen();
    // The native window is null until it has been created, so an earlier call changes nothing.
    if (!native || !screen || !screen->handle())
        return;
    const QRect pixels = screen->handle()->availableGeometry();
    if (native->geometry() != pixels)
        native->setGeometry(pixels);
}

} // namespace MaximisedWindow
