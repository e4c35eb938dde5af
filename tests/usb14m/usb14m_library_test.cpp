// USB14MLib.so as the kiosk uses it, loaded by its file name with its entry points looked up by
// name, against the real PC/SC stack: pcscd with the virtual reader and Kelvora's virtual card.
#include "virtual_reader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Written in capitals because the library returns capital hex digits and the tests compare the
// text exactly.
const char* const firstCard = "04A2B3C4D5E6F7";

// An empty loadError means that the library was loaded. An entry point that was not found stays
// null, and SetUp() checks each one before a test calls it.
struct CardReaderLibrary
{
    std::string loadError;
    int32_t (*commOpen)(const char* port) = nullptr;
    int32_t (*isConnected)() = nullptr;
    const char* (*selectCard)() = nullptr;
    const char* (*chosenReader)() = nullptr;
};

// The type comes from the field being filled, so a changed signature in the struct carries over to
// the cast. dlsym() gives null for an unknown name.
template <typename Function> Function entryPoint(void* library, const char* name)
{
    return reinterpret_cast<Function>(dlsym(library, name));
}

// Loaded once and never released, as the kiosk does.
const CardReaderLibrary& cardReaderLibrary()
{
    // Runs once, on first use, and all tests share the result. The handle is never closed, so the
    // function pointers stay valid, but the library's chosen reader also lives on from one test to
    // the next.
    static const CardReaderLibrary loaded = [] {
        CardReaderLibrary library;
        // RTLD_NOW resolves every function at once, so an unresolved one shows up here as a load
        // error and not in the middle of a test.
        void* handle = dlopen(USB14M_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            library.loadError = dlerror();
            return library;
        }
        library.commOpen = entryPoint<decltype(library.commOpen)>(handle, "USB14M_CommOpen");
        library.isConnected =
            entryPoint<decltype(library.isConnected)>(handle, "USB14M_IsConnected");
        library.selectCard =
            entryPoint<decltype(library.selectCard)>(handle, "USB14M_SelectCardWithOutCheck");
        library.chosenReader =
            entryPoint<decltype(library.chosenReader)>(handle, "USB14M_ChosenReader");
        return library;
    }();
    return loaded;
}

class Usb14mLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A machine without the virtual reader's parts skips the tests, while a library that does
        // not load or lacks an entry point fails them.
        if (const std::string missing = VirtualReaderStack::missingParts(); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(library.loadError.empty()) << library.loadError;
        ASSERT_NE(library.commOpen, nullptr);
        ASSERT_NE(library.isConnected, nullptr);
        ASSERT_NE(library.selectCard, nullptr);
        ASSERT_NE(library.chosenReader, nullptr);
        ASSERT_TRUE(stack.startPcscd());
    }

    void TearDown() override
    {
        // TearDown() also runs after a skip and after tests that present no card, so removing a
        // card that is not there must count as success.
        EXPECT_TRUE(stack.removeCard());
        stack.stopPcscd();
    }

    // The text as the kiosk reads it; a null pointer, which the library must never return,
    // shows as "<null>".
    std::string selectCard()
    {
        const char* uid = library.selectCard();
        return uid != nullptr ? uid : "<null>";
    }

    // Made first: the stack chooses the socket that every PC/SC call of this process uses.
    VirtualReaderStack& stack = VirtualReaderStack::instance();
    // Members are initialised in the order they are declared, so this one has to stay below the
    // stack for the library to be loaded after the socket is chosen.
    const CardReaderLibrary& library = cardReaderLibrary();
};

TEST_F(Usb14mLibrary, ReadsEachCardWhileItIsInTheFieldAndNothingOtherwise)
{
    ASSERT_NE(library.commOpen("Virtual PCD"), 0);
    EXPECT_NE(library.isConnected(), 0);
    // An empty field gives an empty text, never null; the helper would show null as "<null>" and
    // fail here.
    EXPECT_EQ(selectCard(), "");

    ASSERT_TRUE(stack.presentCard({"--uid", firstCard}));
    EXPECT_EQ(selectCard(), firstCard);
    EXPECT_EQ(selectCard(), firstCard) << "a card held on the reader is read at every poll";

    ASSERT_TRUE(stack.removeCard());
    EXPECT_EQ(selectCard(), "");

    ASSERT_TRUE(stack.presentCard({"--uid", "deadbeef"}));
    // The card was given in small letters, so this also shows that the library produces the
    // capitals itself.
    EXPECT_EQ(selectCard(), "DEADBEEF");
    EXPECT_NE(library.isConnected(), 0);
}

// The returned pointer refers to the library's own text. Checking the reader or opening it again
// must leave that text alone; only the next read may replace it.
TEST_F(Usb14mLibrary, CardNumberStaysReadableUntilTheNextRead)
{
    ASSERT_NE(library.commOpen("Virtual PCD"), 0);
    ASSERT_TRUE(stack.presentCard({"--uid", firstCard}));

    // Calls the entry point directly because the helper returns a copy, which would stay intact
    // even if the library's text were overwritten.
    const char* uid = library.selectCard();
    ASSERT_NE(uid, nullptr);
    library.isConnected();
    library.commOpen("Virtual PCD");
    EXPECT_STREQ(uid, firstCard);

    ASSERT_TRUE(stack.removeCard());
    EXPECT_STREQ(library.selectCard(), "");
}

// Opening and seeing the card are separate answers: the second slot opens, but the card is on the
// first.
struct PortCase
{
    const char* name;
    const char* port;
    bool opens;
    bool seesTheCardOnTheFirstSlot;
    const char* chosenReader;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace. Failures
// then show the case's name and not its raw bytes.
void PrintTo(const PortCase& example, std::ostream* out)
{
    *out << example.name;
}

class Usb14mPort : public Usb14mLibrary, public ::testing::WithParamInterface<PortCase>
{
};

// vpcd offers two slots, "Virtual PCD 00 00" and "Virtual PCD 00 01"; the card is on the first.
TEST_P(Usb14mPort, OpenChoosesTheFirstReaderWhoseNameContainsThePort)
{
    const PortCase& example = GetParam();
    ASSERT_TRUE(stack.presentCard({"--uid", firstCard}));
    // A working reader is chosen first, so the failing cases also prove that a failed open drops
    // the earlier choice: the reader counts as not connected and its name becomes empty.
    ASSERT_NE(library.commOpen("Virtual PCD"), 0);

    // Letter case is ignored: "pcd 00 01" matches only the second slot, while "Virtual PCD" fits
    // both and takes the first.
    EXPECT_EQ(library.commOpen(example.port) != 0, example.opens);
    EXPECT_EQ(library.isConnected() != 0, example.opens) << "the new choice replaces the old";
    EXPECT_EQ(selectCard(), example.seesTheCardOnTheFirstSlot ? firstCard : "");
    EXPECT_STREQ(library.chosenReader(), example.chosenReader);
}

// An empty port is refused although every name contains the empty text, and null is refused in the
// same way. GoogleTest uses the case names in the test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Ports, Usb14mPort,
    ::testing::Values(PortCase{"FriendlyName", "Virtual PCD", true, true, "Virtual PCD 00 00"},
                      PortCase{"OtherLetterCase", "vIRTUAL pcd", true, true, "Virtual PCD 00 00"},
                      PortCase{"EndOfTheName", "PCD 00 00", true, true, "Virtual PCD 00 00"},
                      PortCase{"SecondSlot", "pcd 00 01", true, false, "Virtual PCD 00 01"},
                      PortCase{"NoSuchReader", "ACR122", false, false, ""},
                      PortCase{"SerialPortName", "COM3", false, false, ""},
                      PortCase{"Empty", "", false, false, ""},
                      PortCase{"Null", nullptr, false, false, ""}),
    [](const ::testing::TestParamInfo<PortCase>& info) { return info.param.name; });

struct FaultyAnswer
{
    const char* name;
    std::string response;
};

void PrintTo(const FaultyAnswer& example, std::ostream* out)
{
    *out << example.name;
}

class Usb14mFaultyCard : public Usb14mLibrary, public ::testing::WithParamInterface<FaultyAnswer>
{
};

// A bad answer is a matter of the card, not of the reader: the number is empty, but the reader
// stays connected for the next poll.
TEST_P(Usb14mFaultyCard, GivesNoNumberAndKeepsTheReader)
{
    ASSERT_NE(library.commOpen("Virtual PCD"), 0);
    ASSERT_TRUE(stack.presentCard({"--response", GetParam().response}));

    EXPECT_EQ(selectCard(), "");
    EXPECT_NE(library.isConnected(), 0);
}

std::string repeated(const std::string& text, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

// The answers are hex text whose last two bytes are the status word, 9000 for success. A complete
// number followed by 6300 must still be refused. "CutShort" is a single byte, too little for a
// status word, and the longest has 300 + 2 = 302 bytes, more than the 258 a short answer can hold.
INSTANTIATE_TEST_SUITE_P(
    Answers, Usb14mFaultyCard,
    ::testing::Values(FaultyAnswer{"ErrorStatus", "6A81"},
                      FaultyAnswer{"UidWithErrorStatus", "04A2B3C4D5E6F76300"},
                      FaultyAnswer{"StatusWordOnly", "9000"}, FaultyAnswer{"CutShort", "90"},
                      FaultyAnswer{"Garbage", "A5"},
                      FaultyAnswer{"LongerThanAnyShortAnswer", repeated("AB", 300) + "9000"}),
    [](const ::testing::TestParamInfo<FaultyAnswer>& info) { return info.param.name; });

// commOpen() is called only once. The library has to keep the chosen name while the reader is away
// and find it again by itself when it returns.
TEST_F(Usb14mLibrary, NoticesTheReaderLeavingAndComingBackUnderTheSameName)
{
    ASSERT_NE(library.commOpen("Virtual PCD"), 0);

    // Starting pcscd again with another name swaps the reader: the old name is gone although the
    // service is up.
    ASSERT_TRUE(stack.startPcscd("Other PCD"));
    EXPECT_EQ(library.isConnected(), 0);
    EXPECT_EQ(selectCard(), "");

    ASSERT_TRUE(stack.startPcscd("Virtual PCD"));
    EXPECT_NE(library.isConnected(), 0);
    ASSERT_TRUE(stack.presentCard({"--uid", firstCard}));
    EXPECT_EQ(selectCard(), firstCard);
}

TEST_F(Usb14mLibrary, CarriesOnAfterPcscdRestarts)
{
    ASSERT_NE(library.commOpen("Virtual PCD"), 0);
    ASSERT_NE(library.isConnected(), 0);

    // Restarted between two polls: the library's context is from the old pcscd, once for the
    // reader's check and once for the card's read.
    ASSERT_TRUE(stack.startPcscd());
    EXPECT_NE(library.isConnected(), 0);
    ASSERT_TRUE(stack.startPcscd());
    // No isConnected() call comes between this restart and the read, so selectCard() has to
    // recover from the stale context on its own.
    ASSERT_TRUE(stack.presentCard({"--uid", firstCard}));
    EXPECT_EQ(selectCard(), firstCard);

    // Down for a few polls.
    ASSERT_TRUE(stack.removeCard());
    stack.stopPcscd();
    EXPECT_EQ(library.isConnected(), 0);
    EXPECT_EQ(selectCard(), "");
    ASSERT_TRUE(stack.startPcscd());
    EXPECT_NE(library.isConnected(), 0);
}

TEST_F(Usb14mLibrary, OpenFailsWithoutPcscd)
{
    // SetUp() has already started pcscd, so it is stopped here. The chosen name must come back
    // empty even if an earlier test in this process had opened a reader.
    stack.stopPcscd();

    EXPECT_EQ(library.commOpen("Virtual PCD"), 0);
    EXPECT_EQ(library.isConnected(), 0);
    EXPECT_EQ(selectCard(), "");
    EXPECT_STREQ(library.chosenReader(), "");
}

} // namespace
