// What the kiosk window is given to reach the machine it runs on. main builds the real ones;
// tests replace some of them.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class Clock;
class DisplayFlush;
class EventStep;
class MessageDialog;
class Pause;
class SerialPort;
class SoundPlayer;
class SqlConnection;

struct Platform
{
    QString executablePath; // the executable's folder and its name (test mode) come from it
    QString startedAs;      // the name it was started by, which may be a symbolic link's
    QString configDir;      // the folder of Config.ini

    std::shared_ptr<Pause> pause;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<EventStep> eventStep;
    std::shared_ptr<DisplayFlush> displayFlush; // after each paint of the window
    std::shared_ptr<MessageDialog> messageDialog;

    std::function<std::unique_ptr<SqlConnection>()> newConnection;
    std::function<std::unique_ptr<SerialPort>()> newSerialPort;
    // Made only when the site turned the sound on.
    std::function<std::unique_ptr<SoundPlayer>()> newSoundPlayer;
};
