// The recording MXIO.so that the kiosk's tests load: what it logs, what it answers, and which
// entry point each variant leaves out.
#include "LoopbackPeer.h"
#include "MxioLibrary.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Each variant is a folder of its own holding a library of the same file name.
std::string recorderPath(const std::string& variant)
{
    return std::string(KELVORA_MXIO_RECORDER_DIR) + "/" + variant + "/MXIO.so";
}

std::vector<std::string> readLines(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

// The variables are set before the library is loaded and removed after the last call, so that a
// later test in this process finds none of them.
TEST(MxioRecorder, LogsEveryCallAndAnswersFromTheEnvironment)
{
    const ScratchFolder folder;
    const std::string log = folder.file("calls.log").string();
    setenv("KELVORA_MXIO_LOG", log.c_str(), 1);
    setenv("KELVORA_MXIO_HANDLE", "7", 1);
    setenv("KELVORA_MXIO_VERSION", "-2147483647", 1);
    setenv("KELVORA_MXIO_STATUS", "none", 1);
    const MxioLibrary recorder(recorderPath("full"));

    EXPECT_EQ(recorder.getDllVersion(), -2147483647);
    recorder.init();
    int32_t handle = 0;
    recorder.connect("192.168.1.100", 502, 5000, &handle);
    EXPECT_EQ(handle, 7);
    uint8_t status = 0;
    recorder.checkConnection(handle, 5000, &status);
    EXPECT_EQ(status, 0) << "\"none\" leaves the status byte alone";
    // Changed while the library is loaded: the next check answers 1, so the variable is read at
    // the call and not just once at loading.
    setenv("KELVORA_MXIO_STATUS", "1", 1);
    recorder.checkConnection(handle, 5000, &status);
    EXPECT_EQ(status, 1);
    recorder.doWrites(handle, 1, 3, 1, 3);
    for (const char* name : {"KELVORA_MXIO_LOG", "KELVORA_MXIO_HANDLE", "KELVORA_MXIO_VERSION",
                             "KELVORA_MXIO_STATUS"}) {
        unsetenv(name);
    }

    // One line for each call, in call order: the name, then numbers and texts separated by spaces.
    // Both checks log the same line, although the second one answers with status 1.
    const std::vector<std::string> expected = {
        "MXIO_GetDllVersion",
        "MXEIO_Init",
        "MXEIO_Connect 192.168.1.100 502 5000",
        "MXEIO_CheckConnection 7 5000 0",
        "MXEIO_CheckConnection 7 5000 0",
        "DO_Writes 7 1 3 1 3",
    };
    EXPECT_EQ(readLines(log), expected);
}

TEST(MxioRecorder, AnswersWithItsDefaultsWhenTheEnvironmentIsSilent)
{
    const MxioLibrary recorder(recorderPath("full"));
    int32_t handle = 0;
    // Starts at 9 so that the 0 expected below must have been written by the library.
    uint8_t status = 9;
    recorder.connect("192.168.1.100", 502, 5000, &handle);
    recorder.checkConnection(handle, 5000, &status);

    EXPECT_EQ(recorder.getDllVersion(), 100);
    EXPECT_EQ(handle, 1);
    EXPECT_EQ(status, 0);
}

// The variant "full" exports all five names. The others lack one each, and loading them still
// succeeds because the constructor accepts a missing name. MXEIO_Init is present in all the
// variants.
TEST(MxioRecorder, EachVariantLeavesOutOneEntryPoint)
{
    const char* entryPoints[] = {"MXIO_GetDllVersion", "MXEIO_Init", "MXEIO_Connect",
                                 "MXEIO_CheckConnection", "DO_Writes"};
    struct Variant
    {
        const char* folder;
        const char* missing;
    };
    const Variant variants[] = {{"full", nullptr},
                                {"noversion", "MXIO_GetDllVersion"},
                                {"noconnect", "MXEIO_Connect"},
                                {"nocheck", "MXEIO_CheckConnection"},
                                {"nowrites", "DO_Writes"}};
    for (const Variant& variant : variants) {
        const MxioLibrary recorder(recorderPath(variant.folder));
        for (const char* name : entryPoints) {
            // Compared as std::string, since two equal literals need not have the same address.
            // For "noversion" this is false for MXIO_GetDllVersion and true for the other four
            // names.
            const bool expected =
                variant.missing == nullptr || std::string(name) != variant.missing;
            EXPECT_EQ(recorder.symbol(name) != nullptr, expected) << variant.folder << ": " << name;
        }
    }
}
