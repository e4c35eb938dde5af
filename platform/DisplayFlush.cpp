#include "platform/DisplayFlush.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client-core.h>

void QtDisplayFlush::flush()
{
    if (!m_looked) {
        // Looked up at the first paint, once the application and its platform exist.
        m_looked = true;
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        if (native && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            m_display = static_cast<wl_display*>(
                native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")));
    }
    // A full socket (a compositor that does not read) leaves the rest queued for the event loop,
    // as without this call; a broken connection is reported by Qt's own next read.
    if (m_display)
        wl_display_flush(m_display);
}
