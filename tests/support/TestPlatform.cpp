/*
 * The doubles record a call before they run the test's hook, so the hook already sees the new
 * count or entry, and it runs inside the kiosk's own call. make() hands the shared doubles to a
 * Platform, whose factories keep a raw pointer here to the newest object they create.
 */
#include "tests/support/TestPlatform.h"

#include "platform/OdbcConnection.h"

void RecordingPause::pause(int milliseconds)
{
    pauses.push_back(milliseconds);
    if (onPause)
        onPause(milliseconds);
}

void RecordingEventStep::step()
{
    ++steps;
    if (onStep)
        onStep();
}

void RecordingDisplayFlush::flush()
{
    ++flushes;
    if (onFlush)
        onFlush();
}

void RecordingMessageDialog::show(QWidget*, const QString& caption, const QString& text)
{
    captions << caption;
    texts << text;
    if (onShow)
        onShow();
}

void FakeSerialPort::open()
{
    ++opens;
    // A failed open still counts in opens, and onAfterOpen does not run for it.
    if (failOpen) {
        if (onException)
            onException(QStringLiteral("Unable to open com port: No such file or directory"));
        return;
    }
    opened = true;
    if (onAfterOpen)
        onAfterOpen();
}

void FakeSerialPort::vanish()
{
    // The state changes before onError, so a handler that asks isOpen() or lastError() gets the
    // new answers.
    opened = false;
    error = QStringLiteral("Input/output error");
    if (onError)
        onError();
}

QByteArray FakeSerialPort::readStr(int count)
{
    const QByteArray bytes = waiting.left(count);
    waiting.remove(0, bytes.size());
    return bytes;
}

void FakeSerialPort::receive(const QByteArray& bytes)
{
    waiting += bytes;
    // The count covers all unread bytes: 3 left over plus 5 new ones report 8.
    if (onRxChar)
        onRxChar(static_cast<int>(waiting.size()));
}

void RecordingSoundPlayer::play(const PcmSound& sound)
{
    played.push_back(sound);
    if (onPlay)
        onPlay(sound);
    // This runs before play() returns; an empty failure means the sound played.
    if (onPlayed)
        onPlayed(failure);
}

Platform TestPlatform::make(const QString& executablePath, const QString& configDir)
{
    Platform platform;
    platform.executablePath = executablePath;
    platform.startedAs = startedAs;
    platform.configDir = configDir;
    platform.pause = pause;
    platform.clock = clock;
    platform.eventStep = eventStep;
    platform.displayFlush = displayFlush;
    platform.messageDialog = messages;
    std::shared_ptr<FakeDatabase> db = database;
    // Capturing this means the TestPlatform must outlive every use of the factory.
    platform.newConnection = [this, db] {
        auto created = std::make_unique<FakeConnection>(*db);
        connection = created.get();
        return created;
    };
    if (realDatabase) {
        // This factory leaves connection unassigned, so tests cannot reach the real link through
        // it.
        platform.newConnection = [] { return std::make_unique<OdbcConnection>(); };
    }
    platform.newSerialPort = [this] {
        auto created = std::make_unique<FakeSerialPort>();
        serialPort = created.get();
        return created;
    };
    platform.newSoundPlayer = [this] {
        auto created = std::make_unique<RecordingSoundPlayer>();
        soundPlayer = created.get();
        return created;
    };
    return platform;
}
