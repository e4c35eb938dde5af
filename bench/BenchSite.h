// A kiosk installation in a temporary folder for the database benchmarks: Config.ini, Database.ini
// with the scrambled connection string, the ticket-type pictures, and the real platform pointed at
// that folder.
#pragma once

#include "platform/Platform.h"

#include <QString>
#include <QTemporaryDir>
#include <vector>

class BenchSite
{
public:
    // config: the text of Config.ini; databaseSettings: Database.ini without its connection
    // string, which is added from oleDb.
    BenchSite(const QString& config, const QString& databaseSettings, const QString& oleDb);

    // Puts a built library into the executable's folder under its own file name.
    void installLibrary(const QString& builtPath) const;

    // makeRealPlatform() for an executable in this folder; messages go to the standard error.
    Platform platform() const;

private:
    QString appDir() const;

    QTemporaryDir m_dir;
};

// Config.ini of a kiosk with a keyboard-emulating card reader, no scanner, and the I/O module on
// that loopback port; and Database.ini settings with a hold time of 0.
QString configWithModule(int modbusPort);
QString databaseSettingsWithoutHold();

// The median and the 10th and 90th percentiles of a sample, in milliseconds.
struct Spread
{
    double median;
    double p10;
    double p90;
};
Spread spreadOf(std::vector<double> sample);
