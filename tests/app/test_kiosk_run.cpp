// The kiosk's run as a site has it: what the command line asks for, the notifications to the
// service manager, and the pointer on the full-screen kiosk.
#include "app/CommandLine.h"
#include "app/KioskRun.h"
#include "app/ServiceSession.h"
#include "tests/support/KioskFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// At most one argument is accepted, and it must match exactly, letter case included. Two
// understood options together are refused, and so are an empty argument and Qt's own -platform; an
// empty list runs the kiosk.
TEST(CommandLineTest, OnlyCheckVersionAndHelpAreUnderstood)
{
    struct Case
    {
        QStringList arguments;
        CommandLineAction expected;
    };
    const Case cases[] = {
        {{}, CommandLineAction::RunKiosk},
        {{"--check"}, CommandLineAction::CheckLane},
        {{"--check", "--version"}, CommandLineAction::Refuse},
        {{"--version"}, CommandLineAction::PrintVersion},
        {{"--help"}, CommandLineAction::PrintHelp},
        {{"-h"}, CommandLineAction::Refuse},
        {{"--Version"}, CommandLineAction::Refuse},
        {{"--version", "--help"}, CommandLineAction::Refuse},
        {{"--help", "extra"}, CommandLineAction::Refuse},
        {{""}, CommandLineAction::Refuse},
        {{"-platform", "wayland"}, CommandLineAction::Refuse},
        {{"Database.ini"}, CommandLineAction::Refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        EXPECT_EQ(commandLineAction(c.arguments), c.expected);
    }
}

// The service manager's end of the notification socket.
class Manager
{
public:
    Manager() : m_path(QFile::encodeName(m_folder.filePath("notify")))
    {
        // A datagram socket keeps message boundaries, so one recv yields one whole notification
        // and the tests can compare messages as list entries.
        m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and the copy leaves out its last byte, so the path stays
        // terminated whatever its length.
        std::strncpy(address.sun_path, m_path.constData(), sizeof address.sun_path - 1);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~Manager() { ::close(m_socket); }

    const QByteArray& path() const { return m_path; }

    // Runs the event loop until `count` messages arrived or ten seconds passed.
    QList<QByteArray> receive(int count)
    {
        const QDeadlineTimer deadline(10s);
        // One turn may take in several messages, so the result can hold more than were asked for;
        // callers that need an exact number cut the list.
        while (m_messages.size() < count && !deadline.hasExpired())
            turn();
        return m_messages;
    }

    // Runs the event loop for that long and returns every message that came.
    QList<QByteArray> receiveDuring(std::chrono::milliseconds duration)
    {
        const QDeadlineTimer deadline(duration);
        while (!deadline.hasExpired())
            turn();
        // Messages add up over the life of the object: the list also holds what earlier calls
        // received.
        return m_messages;
    }

private:
    // Must stay declared before m_path, which is built from it: members are initialised in the
    // order of their declaration. The folder takes the socket's file with it when it is destroyed.
    QTemporaryDir m_folder;
    QByteArray m_path;
    void turn()
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        char buffer[256];
        ssize_t size;
        // Drains the queue without blocking: with MSG_DONTWAIT recv returns -1 once nothing is
        // waiting, which ends the loop and lets the caller look at its deadline.
        while ((size = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0)
            m_messages.append(QByteArray(buffer, size));
    }

    int m_socket = -1;
    QList<QByteArray> m_messages;
};

TEST(ServiceSessionTest, ReadyAtTheFirstTurnOfTheEventLoopThenWatchdogPings)
{
    Manager manager;
    ServiceSession session(ServiceNotifier(manager.path(), 40ms));
    EXPECT_EQ(manager.receive(0), QList<QByteArray>{}) << "nothing before the event loop turns";
    EXPECT_EQ(manager.receive(4).mid(0, 4),
              (QList<QByteArray>{"READY=1", "WATCHDOG=1", "WATCHDOG=1", "WATCHDOG=1"}));
    session.stopping();
    // Looks for the message anywhere in the list, because the earlier pings are still in it and
    // more may arrive around the stop.
    EXPECT_TRUE(manager.receiveDuring(100ms).contains("STOPPING=1"));
}

TEST(ServiceSessionTest, WithoutAWatchdogOnlyReadyIsSent)
{
    Manager manager;
    ServiceSession session(ServiceNotifier(manager.path(), std::nullopt));
    // The whole list is compared after a fixed time, so a single ping within these 300 ms would
    // fail the test.
    EXPECT_EQ(manager.receiveDuring(300ms), QList<QByteArray>{"READY=1"});
}

class PointerTest : public KioskFixture
{
protected:
    // Override cursors form a stack that belongs to the application, and the variable belongs to
    // the process; both would outlast a failed test and reach the next one.
    ~PointerTest() override
    {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        qunsetenv("KELVORA_MAXIMIZED");
    }
};

TEST_F(PointerTest, NoPointerOnTheFullScreenKioskButInServiceModeAndInAWindow)
{
    struct Case
    {
        const char* name;
        const char* maximized;
        const char* adminMode;
        bool hidden;
    };
    const Case cases[] = {
        {"full screen", "1", "0", true},
        {"full screen in service mode", "1", "1", false},
        {"in a window", "", "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("KELVORA_MAXIMIZED", c.maximized);
        writeConfig(QStringLiteral("[Turnike]\r\nID=7\r\n[Genel]\r\nAdminMode=%1\r\n")
                        .arg(QLatin1String(c.adminMode)));
        start();
        hidePointerFromGuests(*window);
        const QCursor* cursor = QGuiApplication::overrideCursor();
        // A missing override cursor counts as a visible pointer, just as one of another shape
        // does.
        EXPECT_EQ(cursor && cursor->shape() == Qt::BlankCursor, c.hidden);
        // Emptied before the next case, or the blank cursor of the first would still be found in
        // the second. It also ends the life of what cursor points to, so the check comes first.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        window.reset();
    }
}

} // namespace
