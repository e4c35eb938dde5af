// The recording stand-in for USB14MLib.so that the kiosk's tests load: each build offers the
// entry points it should, and every call is logged and answered as the environment says.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Every build's library has the same file name, so the folder alone tells them apart: "noopen"
// gives RECORDER_FOLDER + "/noopen/USB14MLib.so".
std::string recorderPath(const std::string& build)
{
    return std::string(RECORDER_FOLDER) + "/" + build + "/USB14MLib.so";
}

// One row of the build table. The flags cover the entry points a build may lack;
// USB14M_IsConnected has none because it is expected in each build.
struct RecorderBuild
{
    const char* name;
    bool hasOpen;
    bool hasSelect;
    bool hasChosen;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RecorderBuild.
void PrintTo(const RecorderBuild& build, std::ostream* out)
{
    *out << build.name;
}

class Usb14mRecorderBuild : public ::testing::TestWithParam<RecorderBuild>
{
};

TEST_P(Usb14mRecorderBuild, OffersItsEntryPoints)
{
    const RecorderBuild& build = GetParam();
    void* library = dlopen(recorderPath(build.name).c_str(), RTLD_NOW | RTLD_LOCAL);
    // Stops the test here, because glibc takes a null handle as RTLD_DEFAULT and dlsym would then
    // search the whole process.
    ASSERT_NE(library, nullptr) << dlerror();

    // Comparing two bools checks absence as well as presence: for "noopen" hasOpen is false, so
    // finding the symbol fails the test.
    EXPECT_EQ(dlsym(library, "USB14M_CommOpen") != nullptr, build.hasOpen);
    EXPECT_NE(dlsym(library, "USB14M_IsConnected"), nullptr);
    EXPECT_EQ(dlsym(library, "USB14M_SelectCardWithOutCheck") != nullptr, build.hasSelect);
    EXPECT_EQ(dlsym(library, "USB14M_ChosenReader") != nullptr, build.hasChosen);
    dlclose(library);
}

INSTANTIATE_TEST_SUITE_P(Builds, Usb14mRecorderBuild,
                         ::testing::Values(RecorderBuild{"full", true, true, true},
                                           RecorderBuild{"noopen", false, true, true},
                                           RecorderBuild{"noselect", true, false, true},
                                           RecorderBuild{"nochosen", true, true, false}),
                         [](const ::testing::TestParamInfo<RecorderBuild>& info) {
                             // The name becomes the end of the test's own name, so it must be
                             // unique and hold only letters, digits and underscores.
                             return info.param.name;
                         });

class Usb14mRecorder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test body changes these and TearDown leaves them set, so each test starts by
        // clearing them, along with whatever the shell passed in.
        unsetenv("KELVORA_USB14M_OPEN");
        unsetenv("KELVORA_USB14M_CONNECTED");
        unsetenv("KELVORA_USB14M_CARD");
        unsetenv("KELVORA_USB14M_READER");
        setenv("KELVORA_USB14M_LOG", logPath.c_str(), 1);
        std::remove(logPath.c_str());
        library = dlopen(recorderPath("full").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        // dlsym gives an untyped pointer, so nothing checks these signatures: each cast must match
        // the function the library defines.
        commOpen = reinterpret_cast<int32_t (*)(const char*)>(dlsym(library, "USB14M_CommOpen"));
        isConnected = reinterpret_cast<int32_t (*)()>(dlsym(library, "USB14M_IsConnected"));
        selectCard =
            reinterpret_cast<const char* (*)()>(dlsym(library, "USB14M_SelectCardWithOutCheck"));
        chosenReader = reinterpret_cast<const char* (*)()>(dlsym(library, "USB14M_ChosenReader"));
    }

    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when the handle is still null.
        if (library != nullptr)
            dlclose(library);
        unsetenv("KELVORA_USB14M_LOG");
        std::remove(logPath.c_str());
    }

    // Gives one element per logged call, oldest first; a log that was never created gives an empty
    // list.
    std::vector<std::string> loggedCalls() const
    {
        std::vector<std::string> lines;
        std::ifstream log(logPath);
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }

    // The process id keeps test processes running side by side out of each other's log.
    const std::string logPath =
        ::testing::TempDir() + "usb14m_recorder_" + std::to_string(getpid()) + ".log";
    void* library = nullptr;
    int32_t (*commOpen)(const char*) = nullptr;
    int32_t (*isConnected)() = nullptr;
    const char* (*selectCard)() = nullptr;
    const char* (*chosenReader)() = nullptr;
};

TEST_F(Usb14mRecorder, LogsEachCallAndAnswersAsTheEnvironmentSays)
{
    // With no answers set, opening and the connection check succeed and the card is an empty
    // string, not null.
    EXPECT_EQ(commOpen("COM3"), 1);
    EXPECT_EQ(isConnected(), 1);
    EXPECT_STREQ(selectCard(), "");

    // The library is already loaded here, so these answers take effect only because the
    // environment is read at call time.
    setenv("KELVORA_USB14M_OPEN", "0", 1);
    setenv("KELVORA_USB14M_CONNECTED", "0", 1);
    setenv("KELVORA_USB14M_CARD", "04A2B3C4D5E6F7", 1);
    EXPECT_EQ(commOpen(nullptr), 0);
    EXPECT_EQ(isConnected(), 0);
    EXPECT_STREQ(selectCard(), "04A2B3C4D5E6F7");

    // This exact text stands for a null pointer, which an environment variable cannot hold.
    setenv("KELVORA_USB14M_CARD", "(null)", 1);
    EXPECT_EQ(selectCard(), nullptr);

    // A reader plugged in again under another name is not the one chosen, until it is chosen.
    unsetenv("KELVORA_USB14M_OPEN");
    unsetenv("KELVORA_USB14M_CONNECTED");
    EXPECT_EQ(commOpen("COM3"), 1);
    setenv("KELVORA_USB14M_READER", "reader 01", 1);
    // The connected answer is back at its default of 1, so this 0 comes from the changed reader
    // name alone; the next open chooses "reader 01" and the answer returns to 1.
    EXPECT_EQ(isConnected(), 0);
    EXPECT_EQ(commOpen("COM3"), 1);
    EXPECT_EQ(isConnected(), 1);
    EXPECT_STREQ(chosenReader(), "reader 01");
    unsetenv("KELVORA_USB14M_READER");
    setenv("KELVORA_USB14M_OPEN", "0", 1);
    // After the refused open, "reader 01" is no longer reported as chosen.
    EXPECT_EQ(commOpen("COM3"), 0);
    EXPECT_STREQ(chosenReader(), "");

    // Refused calls are logged too, and a null port as "null". The log is read while the library
    // is still loaded, so each line must have reached the file by then.
    EXPECT_EQ(loggedCalls(),
              (std::vector<std::string>{
                  "USB14M_CommOpen COM3", "USB14M_IsConnected", "USB14M_SelectCardWithOutCheck",
                  "USB14M_CommOpen null", "USB14M_IsConnected", "USB14M_SelectCardWithOutCheck",
                  "USB14M_SelectCardWithOutCheck", "USB14M_CommOpen COM3", "USB14M_IsConnected",
                  "USB14M_CommOpen COM3", "USB14M_IsConnected", "USB14M_ChosenReader",
                  "USB14M_CommOpen COM3", "USB14M_ChosenReader"}));
}

} // namespace
