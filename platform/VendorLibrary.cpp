/*
 * Resolves entry points from a library loaded at construction.
 */
#include "platform/VendorLibrary.h"

VendorLibrary::VendorLibrary(const QString& path) : m_library(path)
{
    m_library.load();
}

void VendorLibrary::release()
{
    if (m_library.isLoaded())
        m_library.unload();
}

QFunctionPointer VendorLibrary::resolve(const char* name)
{
    // QLibrary::resolve() would otherwise load the library again after release().
    if (!m_library.isLoaded())
        return nullptr;
    return m_library.resolve(name);
}
