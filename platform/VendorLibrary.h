// A vendor library loaded at run time; each entry point is looked up by name when it is used.
#pragma once

#include <QLibrary>
#include <QString>

class VendorLibrary
{
public:
    // Loads the file; isLoaded() tells whether it worked. The library stays loaded until release().
    explicit VendorLibrary(const QString& path);

    bool isLoaded() const { return m_library.isLoaded(); }

    // The entry point, or null when the library is not loaded or has no such entry point.
    template <typename Function> Function entryPoint(const char* name)
    {
        return reinterpret_cast<Function>(resolve(name));
    }

    void release();

private:
    QFunctionPointer resolve(const char* name);

    QLibrary m_library;
};
