/*
 * Calls the functions declared in mxio.h through pointers found at run time. A call passes its
 * EntryPoint to lookUp, which gets the exported name from nameOf and asks m_library for the
 * address. An empty optional means the function was not run, whereas a Result, even a failed one,
 * carries the code it returned. The handle that connect fills in is what checkConnection and
 * doWrites take.
 */
#include "platform/IoModuleLibrary.h"

#include "drivers/mxio/mxio.h"

namespace {

const char* nameOf(IoModuleLibrary::EntryPoint entryPoint)
{
    switch (entryPoint) {
    case IoModuleLibrary::EntryPoint::GetDllVersion:
        return "MXIO_GetDllVersion";
    case IoModuleLibrary::EntryPoint::Init:
        return "MXEIO_Init";
    case IoModuleLibrary::EntryPoint::Connect:
        return "MXEIO_Connect";
    case IoModuleLibrary::EntryPoint::CheckConnection:
        return "MXEIO_CheckConnection";
    case IoModuleLibrary::EntryPoint::DoWrites:
        return "DO_Writes";
    }
    // Reached only by a value outside the enumeration; with no default label, compilers can warn
    // about an enumerator that has no name here.
    return "";
}

} // namespace

bool IoModuleLibrary::Result::succeeded() const
{
    return m_code == MXIO_OK;
}

bool IoModuleLibrary::Result::noAnswer() const
{
    return m_code == MXIO_NO_ANSWER;
}

// Wider than noAnswer: a handle the library does not know counts too, while MXIO_REJECTED does
// not, since there the module did answer.
bool IoModuleLibrary::Result::unreachable() const
{
    return m_code == MXIO_NO_ANSWER || m_code == MXIO_UNKNOWN_HANDLE;
}

QString IoModuleLibrary::Result::words(const QString& peer, int32_t timeoutMs) const
{
    switch (m_code) {
    case MXIO_OK:
        return {};
    case MXIO_BAD_ARGUMENT:
        return QStringLiteral("%1 refused the address, port or time-out").arg(fileName());
    case MXIO_NO_ANSWER:
        return QStringLiteral("no answer from %1 within %2 ms").arg(peer).arg(timeoutMs);
    case MXIO_REJECTED:
        return QStringLiteral("%1 answered with an error").arg(peer);
    case MXIO_UNKNOWN_HANDLE:
        return QStringLiteral("not connected to %1").arg(peer);
    default:
        return QStringLiteral("%1 failed with code %2").arg(fileName()).arg(m_code);
    }
}

QString IoModuleLibrary::fileName()
{
#ifdef _WIN32
    return QStringLiteral("MXIO.DLL");
#else
    return QStringLiteral("MXIO.so");
#endif
}

// m_library is built from m_path, so m_path must stay declared first in the class. On Linux the
// folder "/opt/kiosk/" gives "/opt/kiosk/MXIO.so".
IoModuleLibrary::IoModuleLibrary(const QString& folder)
    : m_path(folder + fileName()), m_library(m_path)
{
}

// Nothing checks Function against the real signature, so the type and the entry point must be
// changed together.
template <typename Function> Function IoModuleLibrary::lookUp(EntryPoint entryPoint)
{
    return m_library.entryPoint<Function>(nameOf(entryPoint));
}

bool IoModuleLibrary::has(EntryPoint entryPoint)
{
    return lookUp<QFunctionPointer>(entryPoint) != nullptr;
}

std::optional<int32_t> IoModuleLibrary::getDllVersion()
{
    // decltype takes only the type from the header's declaration, so this adds no link-time need
    // for the library.
    auto function = lookUp<decltype(&MXIO_GetDllVersion)>(EntryPoint::GetDllVersion);
    if (!function)
        return std::nullopt;
    return function();
}

std::optional<IoModuleLibrary::Result> IoModuleLibrary::init()
{
    auto function = lookUp<decltype(&MXEIO_Init)>(EntryPoint::Init);
    if (!function)
        return std::nullopt;
    return Result(function());
}

std::optional<IoModuleLibrary::Result>
IoModuleLibrary::connect(const QString& address, int32_t port, int32_t timeoutMs, int32_t* handle)
{
    auto function = lookUp<decltype(&MXEIO_Connect)>(EntryPoint::Connect);
    if (!function)
        return std::nullopt;
    // Kept in a local so that the pointer from constData stays valid until the library returns.
    const QByteArray ansiAddress = address.toLocal8Bit();
    return Result(function(ansiAddress.constData(), port, timeoutMs, handle));
}

std::optional<IoModuleLibrary::Result>
IoModuleLibrary::checkConnection(int32_t handle, int32_t timeoutMs, uint8_t* status)
{
    auto function = lookUp<decltype(&MXEIO_CheckConnection)>(EntryPoint::CheckConnection);
    if (!function)
        return std::nullopt;
    return Result(function(handle, timeoutMs, status));
}

std::optional<IoModuleLibrary::Result> IoModuleLibrary::doWrites(int32_t handle, int32_t slot,
                                                                 int32_t start, int32_t count,
                                                                 uint32_t value)
{
    auto function = lookUp<decltype(&DO_Writes)>(EntryPoint::DoWrites);
    if (!function)
        return std::nullopt;
    return Result(function(handle, slot, start, count, value));
}
