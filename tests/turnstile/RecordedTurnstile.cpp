/*
 * Steers the recording library through the process environment and reads its calls back from a log
 * file. The constructor names the log and clears old answers, a test installs one build and starts
 * the kiosk, and calls() splits what was logged since the last forgetCalls(). The environment
 * outlives a test, so the destructor clears it again.
 */
#include "tests/turnstile/RecordedTurnstile.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Cleared before and after each test. A variable not listed here, such as KELVORA_MXIO_WRITES,
// must be unset by the test that sets it.
const char* const answerVariables[] = {"KELVORA_MXIO_HANDLE", "KELVORA_MXIO_STATUS",
                                       "KELVORA_MXIO_VERSION"};

} // namespace

QString turnstileConfig(const QString& address, const QString& port, const QString& timeOut)
{
    return QStringLiteral("[Turnike]\r\nID=7\r\nIP=%1\r\nPort=%2\r\nTimeOut=%3\r\n"
                          "[KartOkuyucu]\r\nKeyboardEmulation=1\r\n"
                          "[Genel]\r\nAdminMode=1\r\n")
        .arg(address, port, timeOut);
}

RecordedTurnstileTest::RecordedTurnstileTest()
{
    qputenv("KELVORA_MXIO_LOG", callLog().toLocal8Bit());
    for (const char* variable : answerVariables)
        qunsetenv(variable);
}

RecordedTurnstileTest::~RecordedTurnstileTest()
{
    // The window goes first, while the log path is still set; the base class would destroy it only
    // after this body.
    window.reset();
    qunsetenv("KELVORA_MXIO_LOG");
    for (const char* variable : answerVariables)
        qunsetenv(variable);
}

void RecordedTurnstileTest::writeTurnstileConfig(const QString& timeOut, const QString& port)
{
    writeConfig(turnstileConfig(QStringLiteral("10.1.2.3"), port, timeOut));
}

void RecordedTurnstileTest::installRecorder(const char* variant)
{
    QFile::remove(appDir() + QStringLiteral("MXIO.so"));
    installLibrary(QStringLiteral("tests/fakes/mxio/%1/MXIO.so").arg(QLatin1String(variant)));
}

TfMain& RecordedTurnstileTest::startWith(const char* variant)
{
    installRecorder(variant);
    return start();
}

void RecordedTurnstileTest::answer(const char* what, const QByteArray& value)
{
    qputenv(QByteArray("KELVORA_MXIO_") + what, value);
}

QStringList RecordedTurnstileTest::calls() const
{
    return readFile(callLog()).split(u'\n', Qt::SkipEmptyParts);
}

void RecordedTurnstileTest::forgetCalls()
{
    QFile::remove(callLog());
}

bool isMapped(const QString& libraryPath)
{
    // The kernel lists resolved paths, so links are resolved before comparing.
    const QString file = QFileInfo(libraryPath).canonicalFilePath();
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QString text = QString::fromLocal8Bit(maps.readAll());
    for (const QString& line : text.split(u'\n')) {
        // The leading space makes the whole path match, not just the tail of a longer one.
        if (line.endsWith(u' ' + file))
            return true;
    }
    return false;
}
