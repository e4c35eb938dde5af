#include "app/KioskRun.h"

#include "app/MainForm.h"
#include "app/RealPlatform.h"
#include "app/ServiceSession.h"
#include "platform/CharacterRules.h"
#include "platform/InstanceLock.h"
#include "platform/TerminationSignal.h"
#include "screen/ScreenScale.h"

#include <QApplication>
#include <QFile>
#include <cstdio>

void hidePointerFromGuests(const TfMain& window)
{
    const bool fullScreen = window.isMaximized() || window.isFullScreen();
    if (fullScreen && !window.serviceMode())
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
}

int runKiosk(int& argc, char** argv)
{
    // Checked before the application starts, so a second start needs no display to be refused
    // and touches nothing of the first.
    InstanceLock instance(settingsFolder());
    if (instance.acquire() == InstanceLock::Outcome::HeldByAnother) {
        std::fprintf(stderr, "Kelvora is already running with the settings in %s.\n",
                     QFile::encodeName(instance.folder()).constData());
        return 1;
    }

    const std::optional<ScaleRequest> scale = scaleRequestFromEnvironment();
    QApplication application(argc, argv);
    const bool scaled = scale && applyScale(*scale);
    QApplication::setApplicationName(QStringLiteral("Kelvora"));
    CharacterRules::useNeutral();
    ServiceSession service(ServiceNotifier::fromEnvironment());
    bool stopRequested = false;
    TerminationSignal termination([&service, &stopRequested] {
        stopRequested = true;
        service.stopping();
        // exit(), not quit(): quit() does nothing before the main loop runs, as under start-up's
        // message box; exit() ends every running loop.
        QCoreApplication::exit(0);
    });
    TfMain fMain(makeRealPlatform());
    fMain.laneReport.onStatusChanged = [&service](const QString& text) { service.status(text); };
    if (scaled)
        fMain.centreDesignedLayout();
    fMain.showKiosk();
    // A stop that came while start-up's message box ran its own event loop ended that loop; the
    // main loop would start afresh and not know of it.
    if (stopRequested)
        return 0;
    hidePointerFromGuests(fMain);
    return QApplication::exec();
}
