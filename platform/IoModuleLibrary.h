// MXIO.so (MXIO.DLL on Windows), the I/O module's vendor library: its file, its entry points typed
// from drivers/mxio/mxio.h, and the words for its result codes. The kiosk and the commissioning
// check both reach the module through here. Each call looks its entry point up by name as it runs;
// a call whose entry point is missing, or whose library did not load, does nothing and returns
// nothing.
#pragma once

#include "platform/VendorLibrary.h"

#include <QString>
#include <cstdint>
#include <optional>

class IoModuleLibrary
{
public:
    enum class EntryPoint
    {
        GetDllVersion,
        Init,
        Connect,
        CheckConnection,
        DoWrites,
    };

    // What an entry point other than MXIO_GetDllVersion answered.
    class Result
    {
    public:
        explicit Result(int32_t code) : m_code(code) {}

        int32_t code() const { return m_code; }
        bool succeeded() const;
        // Nothing answered within the time-out; the library closed the connection.
        bool noAnswer() const;
        // The module could not be reached (no answer, or no connection to it), rather than, say,
        // refusing a coil.
        bool unreachable() const;
        // Why the call failed, for the module at peer ("IP:port"); empty when it succeeded.
        QString words(const QString& peer, int32_t timeoutMs) const;

    private:
        int32_t m_code;
    };

    // The library's file in the executable's folder.
    static QString fileName();

    // Loads the library from `folder`, which ends in a separator.
    explicit IoModuleLibrary(const QString& folder);

    bool isLoaded() const { return m_library.isLoaded(); }
    const QString& path() const { return m_path; }
    bool has(EntryPoint entryPoint);
    void release() { m_library.release(); }

    std::optional<int32_t> getDllVersion();
    std::optional<Result> init();
    // The address goes to the library in the system's ANSI code page; the connection's handle is
    // written to *handle.
    std::optional<Result> connect(const QString& address, int32_t port, int32_t timeoutMs,
                                  int32_t* handle);
    std::optional<Result> checkConnection(int32_t handle, int32_t timeoutMs, uint8_t* status);
    std::optional<Result> doWrites(int32_t handle, int32_t slot, int32_t start, int32_t count,
                                   uint32_t value);

private:
    template <typename Function> Function lookUp(EntryPoint entryPoint);

    QString m_path;
    VendorLibrary m_library;
};
