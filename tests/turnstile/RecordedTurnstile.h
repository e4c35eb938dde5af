// Kiosk windows for the turnstile and timer tests: the settings they share, and a fixture that
// puts the recording MXIO.so into the executable's folder and reads back what it was asked.
#pragma once

#include "tests/support/KioskFixture.h"

#include <QStringList>

// Config.ini of turnstile 7 in service mode, with the I/O module at address:port. The card
// reader emulates a keyboard, so no reader library is loaded and the error line is left alone.
QString turnstileConfig(const QString& address, const QString& port, const QString& timeOut);

class RecordedTurnstileTest : public KioskFixture
{
protected:
    RecordedTurnstileTest();
    ~RecordedTurnstileTest() override;

    // Module 10.1.2.3, port 5020, time-out 1500, unless a test names other values.
    void writeTurnstileConfig(const QString& timeOut = QStringLiteral("1500"),
                              const QString& port = QStringLiteral("5020"));
    // Puts one build of the recording library into the executable's folder, in place of any
    // earlier one: "full", "noversion", "noconnect", "nocheck" or "nowrites".
    void installRecorder(const char* variant);
    // Installs that build and starts the kiosk.
    TfMain& startWith(const char* variant);

    // What the recording library answers from now on: "HANDLE", "STATUS" or "VERSION".
    static void answer(const char* what, const QByteArray& value);

    // The library's calls since the start or the last forgetCalls(), one line each.
    QStringList calls() const;
    void forgetCalls();

    QString callLog() const { return m_dir.path() + QStringLiteral("/mxio-calls.log"); }
};

// Whether the process has the library's file mapped, as /proc/self/maps lists it.
bool isMapped(const QString& libraryPath);
