// What the command line asks for. Without arguments the program is the kiosk; the few arguments
// for site staff are decided here, before anything needs a display.
#pragma once

#include <QStringList>

enum class CommandLineAction
{
    RunKiosk,
    CheckLane,
    PrintVersion,
    PrintHelp,
    Refuse,
};

// The arguments after the program's name.
CommandLineAction commandLineAction(const QStringList& arguments);

// Each prints to standard output or standard error as a user expects and returns the exit code.
int printVersion();
int printHelp();
int refuseArguments();
