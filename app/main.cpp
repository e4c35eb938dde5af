// Program entry: without arguments the kiosk (one application, one window, the event loop); the
// arguments for site staff are answered before anything needs a display. Every message box of
// the program is captioned with the application title (ApplicationTitle).
#include "app/CommandLine.h"
#include "app/KioskRun.h"
#include "app/RealPlatform.h"
#include "ops/CommissioningCheck.h"
#include "ops/Journal.h"
#include "platform/CharacterRules.h"

#include <QCoreApplication>
#include <QString>

namespace {

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// The commissioning check of the lane this executable serves: its folder, the name it was started
// by and the settings folder are those the kiosk would run with.
int checkLane(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    CharacterRules::useNeutral();
    return commissioningCheckCommand(
        CheckSite{QCoreApplication::applicationFilePath(), startedAs(), settingsFolder()});
}

} // namespace

int main(int argc, char** argv)
{
    Journal::install();
    switch (commandLineAction(argumentsOf(argc, argv))) {
    case CommandLineAction::RunKiosk:
        return runKiosk(argc, argv);
    case CommandLineAction::CheckLane:
        return checkLane(argc, argv);
    case CommandLineAction::PrintVersion:
        return printVersion();
    case CommandLineAction::PrintHelp:
        return printHelp();
    case CommandLineAction::Refuse:
        return refuseArguments();
    }
    return refuseArguments();
}
