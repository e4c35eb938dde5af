// Program entry: the application with its title, the one kiosk window, the event loop.
#include "app/MainForm.h"
#include "app/RealPlatform.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvora"));
    QApplication::setApplicationDisplayName(ApplicationTitle);
    TfMain fMain(makeRealPlatform());
    fMain.showKiosk();
    return QApplication::exec();
}
