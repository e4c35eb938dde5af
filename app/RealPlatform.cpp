/*
 * Fills the Platform that the window is built with. settingsFolder reads only the environment, so
 * runKiosk can call it for the instance lock before a QApplication exists; makeRealPlatform takes
 * paths and arguments from the application object and has to come after it.
 */
#include "app/RealPlatform.h"

#include "app/QtMessageDialog.h"
#include "platform/AlsaSoundPlayer.h"
#include "platform/Clock.h"
#include "platform/DisplayFlush.h"
#include "platform/EventStep.h"
#include "platform/OdbcConnection.h"
#include "platform/Pause.h"
#include "platform/QtSerialPort.h"

#include <QCoreApplication>

QString settingsFolder()
{
    const QString chosen = qEnvironmentVariable("KELVORA_CONFIG_DIR");
    // A variable that is set but empty counts as not set.
    if (!chosen.isEmpty())
        return chosen;
#ifdef _WIN32
    return QStringLiteral("C:/DruvexTurnike");
#else
    return QStringLiteral("/etc/DruvexTurnike");
#endif
}

QString startedAs()
{
    const QStringList arguments = QCoreApplication::arguments();
    // first() must not be called on an empty list.
    return arguments.isEmpty() ? QString() : arguments.first();
}

Platform makeRealPlatform()
{
    Platform platform;
    platform.executablePath = QCoreApplication::applicationFilePath();
    platform.startedAs = startedAs();
    platform.configDir = settingsFolder();
    platform.pause = std::make_shared<BlockingPause>();
    platform.clock = std::make_shared<SystemClock>();
    platform.eventStep = std::make_shared<QtEventStep>();
    platform.displayFlush = std::make_shared<QtDisplayFlush>();
    platform.messageDialog = std::make_shared<QtMessageDialog>();
    // Factories rather than shared objects: each call makes a new one, which the caller then owns.
    platform.newConnection = [] { return std::make_unique<OdbcConnection>(); };
    platform.newSerialPort = [] { return std::make_unique<QtSerialPort>(); };
    platform.newSoundPlayer = [] { return std::make_unique<AlsaSoundPlayer>(); };
    return platform;
}
