// "kelvora --check": everything a lane needs, looked at once by the fitter who commissions it,
// without a display, a guest, a written file or a switched output.
#pragma once

#include "ops/CheckLine.h"

#include <QList>

struct CheckSite
{
    QString executablePath; // its folder holds Database.ini, BiletTipiResim and the libraries
    QString startedAs;      // the name it was started by (test mode)
    QString configDir;      // the folder of Config.ini
};

// One line per check, in the order a fitter would mend them.
QList<CheckLine> runCommissioningCheck(const CheckSite& site);

// The command: prints the lines on standard output; 0 when every check passed, else 1.
int commissioningCheckCommand(const CheckSite& site);
