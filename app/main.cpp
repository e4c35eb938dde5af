// Program entry: the application, the one kiosk window, the event loop. Every message box of the
// program is captioned with the application title (ApplicationTitle).
#include "app/MainForm.h"
#include "app/RealPlatform.h"
#include "screen/ScreenScale.h"

#include <QApplication>

int main(int argc, char** argv)
{
    const bool scaled = applyScaleSetting(argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvora"));
    TfMain fMain(makeRealPlatform());
    if (scaled)
        fMain.centreDesignedLayout();
    fMain.showKiosk();
    return QApplication::exec();
}
