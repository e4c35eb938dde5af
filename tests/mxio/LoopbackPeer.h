// Loopback peers of the I/O-module tests and benchmark: the Python tools (Modbus server, silent
// listener) run as child processes on a free port, each with a scratch folder for its files.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// tools/<script> run by /usr/bin/python3 with --port and --port-file, plus options that name a
// file in the peer's scratch folder (e.g. {"--log", "coils.log"}). The constructor returns once
// the peer listens and throws when it does not come up; the destructor stops it.
class LoopbackPeer
{
public:
    using FileOptions = std::vector<std::pair<std::string, std::string>>;

    LoopbackPeer(const std::string& script, int port, const FileOptions& fileOptions = {});
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int port() const { return port_; }
    std::filesystem::path file(const std::string& name) const { return folder_.file(name); }
    // Sends SIGTERM and waits; returns the exit status, or -1 when the peer did not exit
    // normally.
    int stop();
    // SIGSTOP and SIGCONT: a paused peer keeps its connections open but answers nothing. pause()
    // returns once the whole peer has stopped.
    void pause();
    void resume();

private:
    ScratchFolder folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The Modbus/TCP I/O module of tools/modbus_server.py (32 coils), its coil changes logged.
class ModbusModule : public LoopbackPeer
{
public:
    // port 0 takes a free port.
    explicit ModbusModule(int port = 0);

    // The lines of the coil-change log without their timestamps, e.g. "coil 3 on".
    std::vector<std::string> coilChanges() const;
};

// The listener of tools/silent_listener.py, which accepts connections and never answers.
class SilentListener : public LoopbackPeer
{
public:
    SilentListener();
};

// Coils 0..31 of the module on that loopback port, read over a connection of their own; bit n
// of the result is coil n.
unsigned readCoils(int port);

// The number of file descriptors this process holds open.
int openDescriptorCount();
