#include "platform/CardReaderLibrary.h"

#include "drivers/usb14m/usb14m.h"

namespace {

const char* nameOf(CardReaderLibrary::EntryPoint entryPoint)
{
    switch (entryPoint) {
    case CardReaderLibrary::EntryPoint::CommOpen:
        return "USB14M_CommOpen";
    case CardReaderLibrary::EntryPoint::IsConnected:
        return "USB14M_IsConnected";
    case CardReaderLibrary::EntryPoint::SelectCardWithOutCheck:
        return "USB14M_SelectCardWithOutCheck";
    case CardReaderLibrary::EntryPoint::ChosenReader:
        return "USB14M_ChosenReader";
    }
    return "";
}

QString fromAnsi(const char* text)
{
    return text ? QString::fromLocal8Bit(text) : QString();
}

} // namespace

QString CardReaderLibrary::fileName()
{
#ifdef _WIN32
    return QStringLiteral("USB14MLib.DLL");
#else
    return QStringLiteral("USB14MLib.so");
#endif
}

CardReaderLibrary::CardReaderLibrary(const QString& folder)
    : m_path(folder + fileName()), m_library(m_path)
{
}

template <typename Function> Function CardReaderLibrary::lookUp(EntryPoint entryPoint)
{
    return m_library.entryPoint<Function>(nameOf(entryPoint));
}

bool CardReaderLibrary::has(EntryPoint entryPoint)
{
    return lookUp<QFunctionPointer>(entryPoint) != nullptr;
}

std::optional<bool> CardReaderLibrary::commOpen(const QString& port)
{
    auto function = lookUp<decltype(&USB14M_CommOpen)>(EntryPoint::CommOpen);
    if (!function)
        return std::nullopt;
    return function(port.toLocal8Bit().constData()) != 0;
}

std::optional<bool> CardReaderLibrary::isConnected()
{
    auto function = lookUp<decltype(&USB14M_IsConnected)>(EntryPoint::IsConnected);
    if (!function)
        return std::nullopt;
    return function() != 0;
}

std::optional<QString> CardReaderLibrary::selectCardWithOutCheck()
{
    auto function =
        lookUp<decltype(&USB14M_SelectCardWithOutCheck)>(EntryPoint::SelectCardWithOutCheck);
    if (!function)
        return std::nullopt;
    return fromAnsi(function());
}

std::optional<QString> CardReaderLibrary::chosenReader()
{
    auto function = lookUp<decltype(&USB14M_ChosenReader)>(EntryPoint::ChosenReader);
    if (!function)
        return std::nullopt;
    return fromAnsi(function());
}
