// Program entry: the application, the one kiosk window, the event loop. Every message box of the
// program is captioned with the application title (ApplicationTitle).
#include "app/MainForm.h"
#include "app/RealPlatform.h"
#include "ops/CommissioningCheck.h"
#include "ops/Journal.h"
#include "screen/ScreenScale.h"

#include <QApplication>
#include <cstring>

int main(int argc, char** argv)
{
    Journal::install();
    if (argc == 2 && std::strcmp(argv[1], "--check") == 0)
        return commissioningCheckCommand(argc, argv);
    const bool scaled = applyScaleSetting(argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvora"));
    TfMain fMain(makeRealPlatform());
    if (scaled)
        fMain.centreDesignedLayout();
    fMain.showKiosk();
    return QApplication::exec();
}
