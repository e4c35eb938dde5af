/*
 * Runs Python tools as child processes and reads back the state that tests compare. The
 * LoopbackPeer constructor spawns the script and polls for the port file it writes, so port()
 * holds the listening port as soon as the object exists. stop(), which the destructor also calls,
 * ends the child and reaps it. pid_ is the shared state: after stop() it is -1, and pause() and
 * resume() must not be called any more.
 */
#include "LoopbackPeer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <modbus.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr auto startDeadline = std::chrono::seconds(20);
constexpr auto pollInterval = std::chrono::milliseconds(20);

// Reads the port the peer wrote once it listened; 0 while the file is not there yet.
int readPortFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    int port = 0;
    file >> port;
    return port;
}

// WNOHANG makes waitpid return 0 while the child still runs. A true result has also reaped the
// child, so its pid must not be signalled or waited for again.
bool hasExited(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// The pointers lead into the given strings, which must outlive the result and stay unchanged. The
// closing null ends the list for posix_spawn.
std::vector<char*> argumentPointers(std::vector<std::string>& arguments)
{
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvora-mxio-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern then holds the name of the folder it
    // created.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch folder from " + pattern);
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // With an error code remove_all does not throw, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

LoopbackPeer::LoopbackPeer(const std::string& script, int port, const FileOptions& fileOptions)
{
    const std::filesystem::path portFile = folder_.file("port");
    std::vector<std::string> arguments = {
        "/usr/bin/python3", std::string(KELVORA_TOOLS_DIR) + "/" + script,
        "--port",           std::to_string(port),
        "--port-file",      portFile.string()};
    for (const auto& [option, fileName] : fileOptions) {
        arguments.push_back(option);
        arguments.push_back(folder_.file(fileName).string());
    }
    std::vector<char*> argv = argumentPointers(arguments);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + script);
    }

    const auto deadline = std::chrono::steady_clock::now() + startDeadline;
    // The requested port may be 0, so the number to connect to is the one the peer reports.
    while ((port_ = readPortFile(portFile)) == 0) {
        if (hasExited(pid_)) {
            throw std::runtime_error(script + " ended before it listened");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // The destructor does not run for a constructor that throws, so the child has to be
            // ended here.
            stop();
            throw std::runtime_error(script + " did not start listening");
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

LoopbackPeer::~LoopbackPeer()
{
    // This body runs before folder_ is destroyed, so the peer has ended when its files are
    // removed.
    stop();
}

int LoopbackPeer::stop()
{
    // kill with pid -1 would signal every process this user may signal, so a second stop() has to
    // leave here.
    if (pid_ <= 0) {
        return -1;
    }
    // A paused peer acts on SIGTERM only once it is continued; without SIGCONT the wait below
    // would not end.
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The signal reaches one of the peer's threads, which then stops the others; until the whole peer
// has stopped, another of its threads may still answer. Its parent learns when it has.
void LoopbackPeer::pause()
{
    kill(pid_, SIGSTOP);
    int status = 0;
    // WUNTRACED lets waitpid return for a child that has stopped, not only for one that has ended.
    while (waitpid(pid_, &status, WUNTRACED) == -1 && errno == EINTR) {
    }
}

void LoopbackPeer::resume()
{
    kill(pid_, SIGCONT);
}

ModbusModule::ModbusModule(int port)
    : LoopbackPeer("modbus_server.py", port, {{"--log", "coils.log"}})
{
}

std::vector<std::string> ModbusModule::coilChanges() const
{
    std::ifstream log(file("coils.log"));
    std::vector<std::string> changes;
    for (std::string line; std::getline(log, line);) {
        // Cuts up to and including the first space. A line without a space stays whole, as npos +
        // 1 is 0.
        changes.push_back(line.substr(line.find(' ') + 1));
    }
    return changes;
}

SilentListener::SilentListener() : LoopbackPeer("silent_listener.py", 0) {}

unsigned readCoils(int port)
{
    modbus_t* modbus = modbus_new_tcp("127.0.0.1", port);
    uint8_t coils[32] = {};
    const bool read = modbus_connect(modbus) == 0 && modbus_read_bits(modbus, 0, 32, coils) == 32;
    modbus_close(modbus);
    modbus_free(modbus);
    if (!read) {
        throw std::runtime_error("cannot read the coils on port " + std::to_string(port));
    }
    unsigned mask = 0;
    for (unsigned coil = 0; coil < 32; ++coil) {
        // Coils 1 and 3 on give 0b0010 | 0b1000 = 0b1010.
        mask |= static_cast<unsigned>(coils[coil] != 0) << coil;
    }
    return mask;
}

int openDescriptorCount()
{
    // The iterator's own descriptor on this folder is among those counted, in each call alike, so
    // two counts can be compared.
    const std::filesystem::directory_iterator descriptors("/proc/self/fd");
    return static_cast<int>(std::distance(begin(descriptors), end(descriptors)));
}
