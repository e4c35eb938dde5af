// An MXIO.so loaded the way the kiosk loads it: dlopen by path, each entry point by name.
#pragma once

#include "mxio.h"

#include <string>

class MxioLibrary
{
public:
    // Throws when the file cannot be loaded.
    explicit MxioLibrary(const std::string& path);
    ~MxioLibrary();
    MxioLibrary(const MxioLibrary&) = delete;
    MxioLibrary& operator=(const MxioLibrary&) = delete;

    // The entry point of that name, or null when the library does not export it.
    void* symbol(const char* name) const;

    decltype(&MXIO_GetDllVersion) getDllVersion;
    decltype(&MXEIO_Init) init;
    decltype(&MXEIO_Connect) connect;
    decltype(&MXEIO_CheckConnection) checkConnection;
    decltype(&DO_Writes) doWrites;

private:
    void* library_;
};
