// The typed adapters of the two vendor libraries: the words for the I/O module library's result
// codes, and calls that do nothing where the library or one of its entry points is missing.
#include "platform/CardReaderLibrary.h"
#include "platform/IoModuleLibrary.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Reads the variable afresh on each call. When it is unset the result is an empty string, the fake
// libraries' paths then start at "/tests/fakes/", and the isLoaded assertions below end the test.
QString buildDir()
{
    return qEnvironmentVariable("KELVORA_BINARY_DIR");
}

// The kinds overlap: code 3 is both noAnswer and unreachable, code 2 is unreachable only, and code
// 4 is neither, because the module did answer. A code without words of its own, such as -7, gets
// the general sentence with its number.
TEST(IoModuleResult, WordsAndKindOfEachCode)
{
    const struct
    {
        int32_t code;
        bool succeeded;
        bool noAnswer;
        bool unreachable;
        const char* words;
    } cases[] = {
        {0, true, false, false, ""},
        {1, false, false, false, "MXIO.so refused the address, port or time-out"},
        {2, false, false, true, "not connected to 10.0.0.9:502"},
        {3, false, true, true, "no answer from 10.0.0.9:502 within 1500 ms"},
        {4, false, false, false, "10.0.0.9:502 answered with an error"},
        {-7, false, false, false, "MXIO.so failed with code -7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const IoModuleLibrary::Result result(c.code);
        EXPECT_EQ(result.succeeded(), c.succeeded);
        EXPECT_EQ(result.noAnswer(), c.noAnswer);
        EXPECT_EQ(result.unreachable(), c.unreachable);
        // The time-out goes to every code but shows up only in the words for code 3.
        EXPECT_EQ(result.words(QStringLiteral("10.0.0.9:502"), 1500), QString::fromUtf8(c.words));
    }
}

TEST(VendorLibraries, WithoutTheFileEveryCallDoesNothing)
{
    QTemporaryDir folder;
    // QTemporaryDir gives its path without a closing slash, and the library's file name is
    // appended directly to this text.
    const QString appDir = folder.path() + u'/';

    IoModuleLibrary io(appDir);
    EXPECT_FALSE(io.isLoaded());
    EXPECT_EQ(io.path(), appDir + QStringLiteral("MXIO.so"));
    // Arbitrary non-zero values: they must still stand after the calls, which shows that a call
    // that could not run leaves its output arguments alone.
    int32_t handle = 5;
    uint8_t status = 9;
    EXPECT_FALSE(io.has(IoModuleLibrary::EntryPoint::DoWrites));
    EXPECT_FALSE(io.getDllVersion());
    EXPECT_FALSE(io.init());
    EXPECT_FALSE(io.connect(QStringLiteral("10.0.0.9"), 502, 1500, &handle));
    EXPECT_FALSE(io.checkConnection(handle, 1500, &status));
    EXPECT_FALSE(io.doWrites(handle, 1, 3, 1, 3));
    EXPECT_EQ(handle, 5);
    EXPECT_EQ(status, 9);

    CardReaderLibrary reader(appDir);
    EXPECT_FALSE(reader.isLoaded());
    EXPECT_EQ(reader.path(), appDir + QStringLiteral("USB14MLib.so"));
    EXPECT_FALSE(reader.commOpen(QStringLiteral("ACR122")));
    EXPECT_FALSE(reader.isConnected());
    EXPECT_FALSE(reader.selectCardWithOutCheck());
    EXPECT_FALSE(reader.chosenReader());
}

// Each entry point is looked up as its call runs: a library without one still serves the others.
TEST(VendorLibraries, AMissingEntryPointLeavesTheOthers)
{
    qunsetenv("KELVORA_USB14M_LOG");
    // A card is on offer from the start, so the empty answer from noSelect comes from the missing
    // entry point and not from an absent card.
    qputenv("KELVORA_USB14M_CARD", "04A2B3C4D5E6F7");
    CardReaderLibrary noSelect(buildDir() + QStringLiteral("/tests/fakes/usb14m/noselect/"));
    ASSERT_TRUE(noSelect.isLoaded());
    EXPECT_FALSE(noSelect.has(CardReaderLibrary::EntryPoint::SelectCardWithOutCheck));
    EXPECT_FALSE(noSelect.selectCardWithOutCheck());
    EXPECT_EQ(noSelect.commOpen(QStringLiteral("ACR122")), true);
    EXPECT_EQ(noSelect.chosenReader(), QStringLiteral("reader"));

    CardReaderLibrary full(buildDir() + QStringLiteral("/tests/fakes/usb14m/full/"));
    ASSERT_TRUE(full.isLoaded());
    EXPECT_EQ(full.selectCardWithOutCheck(), QStringLiteral("04A2B3C4D5E6F7"));
    qputenv("KELVORA_USB14M_CARD", "(null)");
    // An empty string here is still an answer from the library, unlike the missing result that
    // noSelect gave above.
    EXPECT_EQ(full.selectCardWithOutCheck(), QString()) << "a null pointer reads as empty";
    qunsetenv("KELVORA_USB14M_CARD");

    IoModuleLibrary noVersion(buildDir() + QStringLiteral("/tests/fakes/mxio/noversion/"));
    ASSERT_TRUE(noVersion.isLoaded());
    EXPECT_FALSE(noVersion.getDllVersion());
    int32_t handle = 0;
    const std::optional<IoModuleLibrary::Result> connected =
        noVersion.connect(QStringLiteral("10.0.0.9"), 502, 1500, &handle);
    // Two levels of outcome: the optional tells whether the entry point was called, the Result
    // inside it what the library returned. Reading the Result of an empty optional is undefined,
    // hence the assertion first.
    ASSERT_TRUE(connected);
    EXPECT_TRUE(connected->succeeded());
    EXPECT_EQ(handle, 1);
}

} // namespace
