/*
 * Runs a PC/SC stack for the tests out of child processes: pcscd with the vpcd driver, and a
 * Python script that plays the card over TCP. One object per process holds the temporary folder,
 * the socket path, the port and both process ids. Its constructor must run before the first PC/SC
 * call, as it directs the client library to the private socket. Starting pcscd writes its
 * configuration, hands it the listening socket and waits for the reader to be listed; only then
 * can a card be presented or removed, and each of these waits until the reader reports the new
 * state.
 */
#include "virtual_reader.h"

#include <winscard.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: these bound waits for a condition, they do not time anything.
constexpr auto startTimeout = 10s;
// How long a process may take to end after SIGTERM before it is killed.
constexpr auto stopTimeout = 5s;

// Tries the port by binding it on every address, as vpcd will, and releases it at once, so the
// answer holds for this moment only. A failed socket() makes bind() fail as well, and the port
// counts as taken.
bool canListenOn(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return free;
}

// Binding to port 0 lets the system choose a free port, which getsockname() then reads back.
// Returns 0 on failure.
int portTheSystemPicks()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// vpcd listens on every address, on its configured port for the first slot and the next port for
// the second, so both must be free.
int twoFreePortsInARow()
{
    // The system's choice guarantees only the first port. If it picks 40000, that is returned only
    // when 40001 can be bound too; 65535 is refused because it has no successor. After 50 failures
    // the result is 0, which startPcscd() reports.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int port = portTheSystemPicks();
        if (port > 0 && port < 65535 && canListenOn(port + 1))
            return port;
    }
    return 0;
}

// A listening socket as systemd's socket activation hands it over, for pcscd to take instead of
// its fixed /run/pcscd/pcscd.comm; placed above descriptor 3, which the child gets it as.
int listenOn(const std::string& path)
{
    // A socket file left from an earlier start would make bind() fail.
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds, so the zero from the initialisation
    // always ends the path.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        close(fd);
        return -1;
    }
    // With the original at 10 or above, the child's descriptor 3 is a true duplicate. The
    // duplicate loses the close-on-exec flag and survives into pcscd, while the original keeps the
    // flag and closes there.
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

// Starts `arguments` with its output in `logPath`; `listener`, when given, becomes the child's
// descriptor 3.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& logPath,
            int listener = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the opening of the log, so that error output joins the same file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (listener >= 0)
        posix_spawn_file_actions_adddup2(&actions, listener, 3);

    // These pointers refer to the strings in `arguments`, which outlive the posix_spawn() call.
    // The list must end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn() does not search PATH, so the first argument has to be a full path.
    int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

// Also true for a process already reaped here, so a stop after it returns at once.
bool hasExited(pid_t pid)
{
    // With WNOHANG, waitpid() gives 0 while the child runs, its id when it is reaped here, and -1
    // when it is no longer a child.
    return waitpid(pid, nullptr, WNOHANG) != 0;
}

// Asks with SIGTERM, looks every 20 ms and turns to SIGKILL at the deadline; either way the child
// is reaped. The id is then set to -1, which makes a repeated stop do nothing.
void stopProcess(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + stopTimeout;
    while (!hasExited(pid)) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    pid = -1;
}

// pcscd writes /run/pcscd/pcscd.pid whichever socket it serves, and removes it when it stops. In
// a mount namespace of its own with a private /run/pcscd it leaves a system pcscd's file alone;
// where the system allows no such namespace, the test's pcscd shares the file.
bool canHavePrivateRunFolder()
{
    // The result is ignored: the folder may exist already, and if it cannot be made the mount
    // below fails and decides the answer.
    mkdir("/run/pcscd", 0755);
    // Tries the very mount that pcscdCommand() would use. unshare becomes mount, so the exit
    // status is that of the mount, and the namespace vanishes with the process.
    pid_t probe =
        spawn({"/usr/bin/unshare", "--mount", "/bin/mount", "-t", "tmpfs", "tmpfs", "/run/pcscd"},
              "/dev/null");
    int status = 0;
    return probe > 0 && waitpid(probe, &status, 0) == probe && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool readerIsListed(const std::string& readerName)
{
    SCARDCONTEXT context;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    char names[4096];
    DWORD size = sizeof names;
    bool listed = false;
    if (SCardListReaders(context, nullptr, names, &size) == SCARD_S_SUCCESS) {
        // The list is a run of null-terminated names closed by an empty one. A list too long for
        // the buffer makes the call fail, which counts as not listed.
        for (const char* name = names; *name != '\0'; name += std::strlen(name) + 1)
            listed = listed || readerName == name;
    }
    SCardReleaseContext(context);
    return listed;
}

} // namespace

// Built at the first call and destroyed at normal process exit, when the destructor stops the
// children and deletes the folder.
VirtualReaderStack& VirtualReaderStack::instance()
{
    static VirtualReaderStack stack;
    return stack;
}

VirtualReaderStack::VirtualReaderStack()
{
    // mkdtemp() replaces the X characters in place, so afterwards the string is the real folder's
    // name.
    std::string pattern = std::filesystem::temp_directory_path() / "kelvora-usb14m-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder: " +
                                 std::string(std::strerror(errno)));
    m_folder = pattern;
    m_socketPath = m_folder + "/pcscd.comm";
    m_firstPort = twoFreePortsInARow();
    m_privateRunFolder = canHavePrivateRunFolder();
    // pcsc-lite's client library takes the daemon's socket from this variable.
    setenv("PCSCLITE_CSOCK_NAME", m_socketPath.c_str(), 1);
}

VirtualReaderStack::~VirtualReaderStack()
{
    stopPcscd();
    // Taking an error code keeps remove_all() from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string VirtualReaderStack::missingParts()
{
    std::string missing;
    if (access(PCSCD_PROGRAM, X_OK) != 0)
        missing += std::string("no pcscd at ") + PCSCD_PROGRAM + " (Debian package pcscd). ";
    if (access(VPCD_DRIVER, R_OK) != 0)
        missing += std::string("no virtual reader driver at ") + VPCD_DRIVER +
                   " (package vsmartcard-vpcd).";
    return missing;
}

::testing::AssertionResult VirtualReaderStack::startPcscd(const std::string& friendlyName)
{
    // The previous pcscd has to go first, because each start uses the same socket path and the
    // same two ports.
    stopPcscd();
    m_friendlyName = friendlyName;
    if (const std::string missing = missingParts(); !missing.empty())
        return ::testing::AssertionFailure() << missing;
    if (m_firstPort == 0)
        return ::testing::AssertionFailure() << "found no two free TCP ports in a row for vpcd";
    writeReaderConfiguration();

    int listener = listenOn(m_socketPath);
    if (listener < 0)
        return ::testing::AssertionFailure()
               << "cannot listen on " << m_socketPath << ": " << std::strerror(errno);
    m_pcscd = spawn(pcscdCommand(), m_folder + "/pcscd.log", listener);
    // The child has its own copy. An open one here would keep accepting connections after pcscd
    // has ended, and clients would wait instead of failing.
    close(listener);
    if (m_pcscd < 0)
        return ::testing::AssertionFailure() << "cannot start " << PCSCD_PROGRAM;
    return waitForReader();
}

void VirtualReaderStack::stopPcscd()
{
    // The card's process ends with its reader's connection anyway.
    stopProcess(m_card);
    stopProcess(m_pcscd);
    unlink(m_socketPath.c_str());
}

::testing::AssertionResult
VirtualReaderStack::presentCard(const std::vector<std::string>& cardArguments)
{
    // A card id is positive from a successful spawn until stopProcess() resets it, so a card must
    // be removed before the next one.
    if (m_card > 0)
        return ::testing::AssertionFailure() << "a card is in the field already";
    std::vector<std::string> arguments = {"/usr/bin/python3", UID_CARD_SCRIPT, "--port",
                                          std::to_string(m_firstPort)};
    arguments.insert(arguments.end(), cardArguments.begin(), cardArguments.end());
    m_card = spawn(arguments, m_folder + "/card.log");
    if (m_card < 0)
        return ::testing::AssertionFailure() << "cannot start " << UID_CARD_SCRIPT;
    // Returns only once the reader reports the card, so a read made straight afterwards finds it.
    return waitForCardState(SCARD_STATE_PRESENT);
}

::testing::AssertionResult VirtualReaderStack::removeCard()
{
    // Having no card counts as success, so a test's clean-up can call this unconditionally.
    if (m_card <= 0)
        return ::testing::AssertionSuccess();
    stopProcess(m_card);
    return waitForCardState(SCARD_STATE_EMPTY);
}

std::vector<std::string> VirtualReaderStack::pcscdCommand() const
{
    // sd_listen_fds() accepts the socket only when LISTEN_PID is pcscd's own process id, which
    // the shell knows as $$ just before it becomes pcscd.
    std::string script = "LISTEN_PID=$$ LISTEN_FDS=1 exec \"$0\" \"$@\"";
    std::vector<std::string> command;
    if (m_privateRunFolder) {
        command = {"/usr/bin/unshare", "--mount"};
        // The mount runs inside the new namespace and before pcscd; should it fail, the && keeps
        // pcscd from starting.
        script = "mount -t tmpfs tmpfs /run/pcscd && " + script;
    }
    // After -c and the script, sh takes the next argument as $0, here pcscd's path, and the rest
    // as "$@". The exec keeps the shell's process id, so LISTEN_PID remains right.
    command.insert(command.end(), {"/bin/sh", "-c", script, PCSCD_PROGRAM, "--foreground",
                                   "--config", m_folder + "/reader.conf.d"});
    return command;
}

void VirtualReaderStack::writeReaderConfiguration() const
{
    // Succeeds when the folder already exists. The file itself is rewritten at each start, which
    // is how a new friendly name takes effect, and is closed at the end of its statement, before
    // pcscd is spawned.
    std::filesystem::create_directories(m_folder + "/reader.conf.d");
    // "/dev/null" as the host makes vpcd listen for the card rather than call out to it.
    std::ofstream(m_folder + "/reader.conf.d/vpcd")
        << "FRIENDLYNAME \"" << m_friendlyName << "\"\n"
        << "DEVICENAME /dev/null:" << m_firstPort << "\n"
        << "LIBPATH " << VPCD_DRIVER << "\n"
        << "CHANNELID " << m_firstPort << "\n";
}

::testing::AssertionResult VirtualReaderStack::waitForReader() const
{
    const auto deadline = Clock::now() + startTimeout;
    while (!readerIsListed(firstSlotName())) {
        // A pcscd that has ended stops the wait early instead of using up the whole time-out.
        if (hasExited(m_pcscd) || Clock::now() > deadline)
            return ::testing::AssertionFailure()
                   << "pcscd does not list \"" << firstSlotName() << "\" (are TCP ports "
                   << m_firstPort << " and " << m_firstPort + 1 << " taken?); its log:\n"
                   << logOf(m_folder + "/pcscd.log");
        std::this_thread::sleep_for(50ms);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult VirtualReaderStack::waitForCardState(unsigned long wantedState) const
{
    SCARDCONTEXT context;
    LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (rv != SCARD_S_SUCCESS)
        return ::testing::AssertionFailure() << "no PC/SC context: " << pcsc_stringify_error(rv);

    const std::string readerName = firstSlotName();
    SCARD_READERSTATE state{};
    state.szReader = readerName.c_str();
    // Makes the first query return the current state at once, so a card that arrived before this
    // call is not missed.
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const auto deadline = Clock::now() + startTimeout;
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    while (true) {
        // Waits at most 200 ms at a time, so that the deadline and the card's process are checked
        // in between.
        rv = SCardGetStatusChange(context, 200, &state, 1);
        if (rv == SCARD_S_SUCCESS && (state.dwEventState & wantedState) != 0)
            break;
        // Hands back the state just seen, without the changed flag, so the next query waits for a
        // further change instead of returning immediately.
        if (rv == SCARD_S_SUCCESS)
            state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
        // A time-out only means that nothing changed yet; other errors end the wait. The card's
        // process is checked only while waiting for a card: on removal m_card is already -1, and
        // waitpid() would take that as any child and could reap pcscd.
        if ((rv != SCARD_S_SUCCESS && rv != SCARD_E_TIMEOUT) || Clock::now() > deadline ||
            (wantedState == SCARD_STATE_PRESENT && hasExited(m_card))) {
            result = ::testing::AssertionFailure()
                     << "\"" << readerName << "\" did not become "
                     << (wantedState == SCARD_STATE_PRESENT ? "present" : "empty") << " ("
                     << pcsc_stringify_error(rv) << "); the card's log:\n"
                     << logOf(m_folder + "/card.log");
            break;
        }
    }
    SCardReleaseContext(context);
    return result;
}

// A file that is missing or empty gives an empty text, so a failure message can always include the
// log.
std::string VirtualReaderStack::logOf(const std::string& path) const
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}
