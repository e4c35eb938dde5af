// The least a Qt Widgets program does to show a window, started as the kiosk is: what the
// kiosk's start to its attract screen is set against. Its window is titled "bare", at the kiosk's
// designed size, or filling the screen with KELVORA_MAXIMIZED=1 as the kiosk does without a
// window manager.
#include <QApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    if (qEnvironmentVariable("KELVORA_MAXIMIZED") == QLatin1String("1")) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window.setGeometry(screen->availableGeometry());
        window.showMaximized();
    } else {
        window.resize(644, 474);
        window.show();
    }
    return QApplication::exec();
}
