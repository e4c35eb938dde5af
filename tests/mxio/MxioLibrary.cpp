/*
 * Loads a shared library and looks up its entry points by name. The function pointers are filled
 * once in the constructor and are valid only while the object lives, as the destructor unloads the
 * library.
 */
#include "MxioLibrary.h"

#include <dlfcn.h>
#include <stdexcept>

namespace {

void* load(const std::string& path)
{
    // RTLD_NOW makes unresolved symbols fail here, not at a later call; RTLD_LOCAL keeps equal
    // names of several loaded libraries apart.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        throw std::runtime_error(dlerror());
    }
    return library;
}

} // namespace

MxioLibrary::MxioLibrary(const std::string& path) : library_(load(path))
{
    // A name that is not exported leaves its pointer null and does not throw, so a caller must not
    // call through it.
    getDllVersion = reinterpret_cast<decltype(getDllVersion)>(symbol("MXIO_GetDllVersion"));
    init = reinterpret_cast<decltype(init)>(symbol("MXEIO_Init"));
    connect = reinterpret_cast<decltype(connect)>(symbol("MXEIO_Connect"));
    checkConnection = reinterpret_cast<decltype(checkConnection)>(symbol("MXEIO_CheckConnection"));
    doWrites = reinterpret_cast<decltype(doWrites)>(symbol("DO_Writes"));
}

MxioLibrary::~MxioLibrary()
{
    dlclose(library_);
}

void* MxioLibrary::symbol(const char* name) const
{
    return dlsym(library_, name);
}
