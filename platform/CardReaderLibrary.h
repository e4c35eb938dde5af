// USB14MLib.so (USB14MLib.DLL on Windows), the USB card reader's vendor library: its file and its
// entry points typed from drivers/usb14m/usb14m.h. The kiosk and the commissioning check both
// reach the reader through here. Each call looks its entry point up by name as it runs; a call
// whose entry point is missing, or whose library did not load, does nothing and returns nothing.
#pragma once

#include "platform/VendorLibrary.h"

#include <QString>
#include <optional>

class CardReaderLibrary
{
public:
    enum class EntryPoint
    {
        CommOpen,
        IsConnected,
        SelectCardWithOutCheck,
        ChosenReader,
    };

    // The library's file in the executable's folder.
    static QString fileName();

    // Loads the library from `folder`, which ends in a separator.
    explicit CardReaderLibrary(const QString& folder);

    bool isLoaded() const { return m_library.isLoaded(); }
    const QString& path() const { return m_path; }
    bool has(EntryPoint entryPoint);

    // Whether the reader that `port` names is open; the port goes to the library in the system's
    // ANSI code page.
    std::optional<bool> commOpen(const QString& port);
    std::optional<bool> isConnected();
    // The number of the card in the reader's field, from the ANSI code page; a null pointer
    // reads as an empty text.
    std::optional<QString> selectCardWithOutCheck();
    // The full name of the reader the last commOpen chose, empty when none is chosen. Kelvora's
    // own library has it; a reader's other library may not.
    std::optional<QString> chosenReader();

private:
    template <typename Function> Function lookUp(EntryPoint entryPoint);

    QString m_path;
    VendorLibrary m_library;
};
