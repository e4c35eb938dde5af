// The pieces of the kiosk's life as a service, against the real system: notification datagrams
// on a real socket, the lock on a real folder, real signals.
#include "platform/InstanceLock.h"
#include "platform/ServiceNotifier.h"
#include "platform/TerminationSignal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A datagram socket bound where a service manager would listen.
class ListeningSocket
{
public:
    // Binds to a filesystem path or, when the address starts with '@', to a Linux abstract name.
    // The outcome is kept for bound(), which a test asserts before it sends anything.
    explicit ListeningSocket(const QByteArray& address)
    {
        m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Zeroed first, so a path copied in below is already followed by its terminating null.
        sockaddr_un bound{};
        bound.sun_family = AF_UNIX;
        // The copy has no length check of its own, so the address passed in has to be shorter than
        // sun_path.
        std::memcpy(bound.sun_path, address.constData(), size_t(address.size()));
        const bool abstract = address.startsWith('@');
        if (abstract)
            bound.sun_path[0] = '\0';
        // A path's length counts its terminating null. An abstract name has none, and every byte
        // counted belongs to the name, so one byte too many would bind a different name. "/ab"
        // adds 4 to the offset of sun_path, "@ab" adds 3.
        const auto length =
            socklen_t(offsetof(sockaddr_un, sun_path) + size_t(address.size()) + !abstract);
        m_bound = ::bind(m_socket, reinterpret_cast<sockaddr*>(&bound), length) == 0;
    }
    // Closing frees an abstract name, but a path's socket file stays until the test's temporary
    // folder is removed.
    ~ListeningSocket() { ::close(m_socket); }

    bool bound() const { return m_bound; }

    // The messages waiting, without waiting for more.
    QList<QByteArray> received() const
    {
        QList<QByteArray> messages;
        char buffer[512];
        ssize_t size;
        // Each recv takes one datagram off the queue, so a second call returns only what came
        // since. With MSG_DONTWAIT an empty queue gives -1 and ends the loop; an empty datagram
        // gives 0 and is still kept. Text beyond 512 bytes would be cut.
        while ((size = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0)
            messages.append(QByteArray(buffer, size));
        return messages;
    }

private:
    int m_socket = -1;
    bool m_bound = false;
};

struct Environment
{
    // Not owned: it must outlive the ScopedEnvironment that saves it, as the literals used here
    // do.
    const char* name;
    QByteArray value; // empty: unset
};

// Sets the variables for one test and puts back what was there.
class ScopedEnvironment
{
public:
    // List each variable once. Values are put back in the order listed, so a repeated name would
    // end up with its first temporary value instead of the original.
    explicit ScopedEnvironment(std::initializer_list<Environment> variables)
    {
        for (const Environment& variable : variables) {
            // Read before the change below. A variable that was set but empty reads the same as an
            // unset one, and comes back unset.
            m_saved.append({variable.name, qgetenv(variable.name)});
            if (variable.value.isEmpty())
                qunsetenv(variable.name);
            else
                qputenv(variable.name, variable.value);
        }
    }
    ~ScopedEnvironment()
    {
        for (const Environment& variable : m_saved) {
            if (variable.value.isEmpty())
                qunsetenv(variable.name);
            else
                qputenv(variable.name, variable.value);
        }
    }

private:
    QList<Environment> m_saved;
};

TEST(ServiceNotifierTest, SendsStateLinesToAPathOrAnAbstractName)
{
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath("notify"));
    // Abstract names are shared beyond this process, so the process id keeps test runs side by
    // side from claiming the same one.
    const QByteArray abstract = "@kelvora-test-" + QByteArray::number(::getpid());
    for (const QByteArray& address : {path, abstract}) {
        SCOPED_TRACE(address.toStdString());
        ListeningSocket manager(address);
        ASSERT_TRUE(manager.bound());
        const ServiceNotifier notifier(address, std::nullopt);
        EXPECT_TRUE(notifier.notify("READY=1"));
        EXPECT_TRUE(notifier.notify("STATUS=Veritabanı: bağlı\nWATCHDOG=1"));
        // Two sends give exactly two entries: the newline inside the second separates state lines
        // within one datagram and does not split it.
        EXPECT_EQ(manager.received(),
                  (QList<QByteArray>{"READY=1", "STATUS=Veritabanı: bağlı\nWATCHDOG=1"}));
    }
}

TEST(ServiceNotifierTest, WithoutAListeningManagerNothingIsSent)
{
    QTemporaryDir folder;
    const QByteArray addresses[] = {
        "",                                           // started by hand
        QFile::encodeName(folder.filePath("nobody")), // no one listens there
        "relative/notify",                            // not an address a manager gives
        "@",                                          // an empty abstract name
        "/" + QByteArray(200, 'x'),                   // longer than a socket address holds
    };
    for (const QByteArray& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_FALSE(ServiceNotifier(address, std::nullopt).notify("READY=1"));
    }
}

TEST(ServiceNotifierTest, TheWatchdogIsOursWhenItNamesUsOrOurParent)
{
    const QByteArray self = QByteArray::number(::getpid());
    // The test's own parent stands in for the compositor that started the kiosk.
    const QByteArray parent = QByteArray::number(::getppid());
    struct Case
    {
        const char* name;
        QByteArray usec;
        QByteArray pid;
        std::optional<std::chrono::microseconds> expected;
    };
    // Seconds convert to the expected microseconds, so 180s equals the text "180000000". The row
    // with process "1" counts on the test not being a direct child of process 1.
    const Case cases[] = {
        {"no watchdog", "", "", std::nullopt},
        {"without a process named", "180000000", "", 180s},
        {"naming this process", "180000000", self, 180s},
        {"naming the compositor that started us", "2500", parent, 2500us},
        {"naming another process", "180000000", "1", std::nullopt},
        {"zero", "0", self, std::nullopt},
        {"not a number", "3m", self, std::nullopt},
        {"a process that is not a number", "180000000", "cage", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty fields leave their variable unset. The scope closes with each pass, so no case
        // sees the values of the one before.
        const ScopedEnvironment environment{
            {"NOTIFY_SOCKET", "@kelvora"}, {"WATCHDOG_USEC", c.usec}, {"WATCHDOG_PID", c.pid}};
        EXPECT_EQ(ServiceNotifier::fromEnvironment().watchdogTimeout(), c.expected);
    }
}

TEST(InstanceLockTest, OneHolderPerFolderUntilItEnds)
{
    QTemporaryDir folder;
    const QString settings = folder.filePath("DruvexTurnike");
    // Held by pointer so that it can be destroyed midway, while the second lock on the same folder
    // lives on.
    auto first = std::make_unique<InstanceLock>(settings);
    EXPECT_EQ(first->acquire(), InstanceLock::Outcome::Held);
    EXPECT_TRUE(QDir(settings).exists()) << "made as start-up would make it";

    // Both locks belong to this one process, so the refusal has to work between two objects, not
    // just between two processes.
    InstanceLock second(settings);
    EXPECT_EQ(second.acquire(), InstanceLock::Outcome::HeldByAnother);
    InstanceLock elsewhere(folder.filePath("other"));
    EXPECT_EQ(elsewhere.acquire(), InstanceLock::Outcome::Held);

    first.reset();
    // The object refused earlier is asked again: a failed attempt must not stop a later one from
    // succeeding.
    EXPECT_EQ(second.acquire(), InstanceLock::Outcome::Held);
}

TEST(InstanceLockTest, AFolderThatCannotBeOpenedIsNoLock)
{
    QTemporaryDir folder;
    QFile file(folder.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A regular file stands where a parent folder is needed, so the folder can be neither made nor
    // opened, whatever rights the test runs with.
    InstanceLock underAFile(folder.filePath("plain/DruvexTurnike"));
    EXPECT_EQ(underAFile.acquire(), InstanceLock::Outcome::NotPossible);
}

TEST(TerminationSignalTest, TermAndInterruptAreHandledOnTheEventLoop)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // Declared before the TerminationSignal, so it outlives the callback that refers to it.
        int calls = 0;
        const TerminationSignal termination([&calls] { ++calls; });
        ASSERT_EQ(::raise(signal), 0);
        // raise() returns only after the signal handler has run, so a callback made straight from
        // the handler would already be counted here.
        EXPECT_EQ(calls, 0) << "not inside the signal handler";
        const QDeadlineTimer deadline(10s);
        // Stops at the first call. If none comes, the deadline ends the loop and the count below
        // fails, so the test does not hang.
        while (calls == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        EXPECT_EQ(calls, 1);
    }
}

} // namespace
