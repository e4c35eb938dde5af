// Test doubles of the platform facilities: pauses and message boxes are recorded and return at
// once, the clock is fixed, the event-loop step only handles what is already pending, the display
// flushes are counted.
#pragma once

#include "platform/Clock.h"
#include "platform/DisplayFlush.h"
#include "platform/EventStep.h"
#include "platform/MessageDialog.h"
#include "platform/Pause.h"
#include "platform/PcmSound.h"
#include "platform/Platform.h"
#include "platform/SerialPort.h"
#include "platform/SoundPlayer.h"
#include "tests/support/FakeDatabase.h"

#include <QStringList>
#include <functional>
#include <vector>

class RecordingPause : public Pause
{
public:
    void pause(int milliseconds) override;

    std::vector<int> pauses;
    std::function<void(int)> onPause; // lets a test look at the screen during a wait
};

class FixedClock : public Clock
{
public:
    QDateTime now() const override { return time; }

    QDateTime time = QDateTime(QDate(2026, 12, 15), QTime(10, 20, 30));
};

class RecordingEventStep : public EventStep
{
public:
    void step() override;

    int steps = 0;
    std::function<void()> onStep; // the event a test lets run inside the step
};

// Counts the flushes of the display connection; the offscreen platform has none to flush.
class RecordingDisplayFlush : public DisplayFlush
{
public:
    void flush() override;

    int flushes = 0;
    std::function<void()> onFlush; // lets a test note what reached the display
};

class RecordingMessageDialog : public MessageDialog
{
public:
    void show(QWidget* parent, const QString& caption, const QString& text) override;

    QStringList captions;
    QStringList texts;
    std::function<void()> onShow; // the events a test lets come while the box is open
};

class FakeSerialPort : public SerialPort
{
public:
    void setPortName(const QString& name) override { portName = name; }
    void open() override;
    QByteArray readStr(int count) override;
    bool isOpen() const override { return opened; }
    QString lastError() const override { return error; }

    // Delivers bytes as one receive event.
    void receive(const QByteArray& bytes);
    // The device goes away, as a USB scanner pulled out: the port closes and reports an error.
    void vanish();

    QString portName;
    bool failOpen = false;
    bool opened = false;
    int opens = 0;
    QByteArray waiting;
    QString error;
};

// Records each sound it is asked to play and tells at once how it went: played, or the failure a
// test set.
class RecordingSoundPlayer : public SoundPlayer
{
public:
    void play(const PcmSound& sound) override;

    std::vector<PcmSound> played;
    QString failure;
    std::function<void(const PcmSound&)> onPlay; // lets a test note the sound in its timeline
};

// A test platform with every double in place and the database faked (see FakeDatabase.h), or
// the real database layer when realDatabase is set before make().
struct TestPlatform
{
    Platform make(const QString& executablePath, const QString& configDir);

    bool realDatabase = false;
    QString startedAs; // the name the program was started by; empty: not known

    std::shared_ptr<RecordingPause> pause = std::make_shared<RecordingPause>();
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
    std::shared_ptr<RecordingEventStep> eventStep = std::make_shared<RecordingEventStep>();
    std::shared_ptr<RecordingDisplayFlush> displayFlush = std::make_shared<RecordingDisplayFlush>();
    std::shared_ptr<RecordingMessageDialog> messages = std::make_shared<RecordingMessageDialog>();
    std::shared_ptr<FakeDatabase> database = std::make_shared<FakeDatabase>();
    FakeSerialPort* serialPort = nullptr;        // owned by the window once made
    FakeConnection* connection = nullptr;        // owned by the window once made
    RecordingSoundPlayer* soundPlayer = nullptr; // made when the sound is on; owned by the window
};
