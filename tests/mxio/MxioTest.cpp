// MXIO.so over Modbus/TCP against the loopback I/O module of tools/modbus_server.py.
#include "LoopbackPeer.h"
#include "MxioLibrary.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t timeoutMs = 2000;
// Long enough to tell a time-out from an immediate failure, short enough to keep tests quick.
constexpr int32_t shortTimeoutMs = 300;

// Loaded at the first call and kept until the process ends. The tests share this one library, so
// whatever state it keeps carries over from one test to the next.
const MxioLibrary& mxio()
{
    static const MxioLibrary library(KELVORA_MXIO_LIBRARY);
    return library;
}

int32_t connectTo(int port, int32_t timeout = timeoutMs)
{
    // Starts at -1, so a connect that leaves the handle unwritten fails the check for a positive
    // one. The EXPECT macros do not end the test; the caller then goes on with the handle as it
    // is.
    int32_t handle = -1;
    EXPECT_EQ(mxio().connect("127.0.0.1", port, timeout, &handle), MXIO_OK);
    EXPECT_GT(handle, 0);
    return handle;
}

int checkStatus(int32_t handle, int32_t timeout = timeoutMs)
{
    // 0xAA is neither 0 nor 1, so a status byte left unwritten shows up as 170 and matches no
    // expectation.
    uint8_t status = 0xAA;
    mxio().checkConnection(handle, timeout, &status);
    return status;
}

// Rounds down: 299.9 ms counts as 299 and fails a comparison with a time-out of 300. The steady
// clock keeps changes of the system time out of the result.
long long millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// A port on which nothing listens: the socket holds it bound without listening, so no other
// program can take it while the test runs and a connect is refused.
class ClosedPort
{
public:
    ClosedPort() : socket_(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in address is still 0, which lets the system choose a free one; getsockname
        // then reads back which it was.
        bind(socket_, reinterpret_cast<sockaddr*>(&address), length);
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~ClosedPort() { close(socket_); }

    int port() const { return port_; }

private:
    int socket_;
    int port_ = 0;
};

// GoogleTest builds a new fixture for each test, so each one starts with its own module and an
// empty coil log. The pointer lets a test replace the module while it runs.
class MxioWithModule : public ::testing::Test
{
protected:
    std::unique_ptr<ModbusModule> module = std::make_unique<ModbusModule>();
};

} // namespace

TEST(Mxio, ReportsItsVersionAndInitIsANoOp)
{
    EXPECT_EQ(mxio().getDllVersion(), 100);
    EXPECT_EQ(mxio().init(), MXIO_OK);
    EXPECT_EQ(mxio().init(), MXIO_OK);
}

TEST_F(MxioWithModule, ConnectionSurvivesRepeatedInit)
{
    const int32_t handle = connectTo(module->port());
    for (int i = 0; i < 3; ++i) {
        mxio().init();
    }
    EXPECT_EQ(checkStatus(handle), 0);
    // One coil from coil 2 on takes only bit 0 of the value 3, so coil 2 goes on and the mask is
    // 0b100.
    EXPECT_EQ(mxio().doWrites(handle, 1, 2, 1, 3), MXIO_OK);
    EXPECT_EQ(readCoils(module->port()), 0b100u);
}

// The steps build on each other: coils outside the written range keep their state. Bit n of the
// value goes to coil start + n, and bits from count upward are ignored. In the fourth step 0b1010
// from coil 4 on switches coils 5 and 7 on, while coil 3 is still on from the second step:
// 0b1010'1000.
TEST_F(MxioWithModule, WritesSwitchCoilsBitByBit)
{
    struct Step
    {
        int32_t start;
        int32_t count;
        uint32_t value;
        unsigned coilsAfter;
    };
    const Step steps[] = {
        {0, 1, 3, 0b0001}, // the kiosk's "on": bit 0 of 3
        {3, 1, 3, 0b1001}, // arm release
        {0, 1, 0, 0b1000}, // the kiosk's "off"
        {4, 4, 0b1010, 0b1010'1000},
        {0, 4, 0b0110, 0b1010'0110},
        {0, 32, 0x80000001u, 0x80000001u},
        {0, 32, 0, 0},
    };
    const int32_t handle = connectTo(module->port());
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "start " << step.start << " count " << step.count
                                        << " value " << step.value);
        EXPECT_EQ(mxio().doWrites(handle, 1, step.start, step.count, step.value), MXIO_OK);
        // Read over a second connection, so the result is what the module holds and not what the
        // library believes it wrote.
        EXPECT_EQ(readCoils(module->port()), step.coilsAfter);
    }
    // The first three steps switch one coil each, so their log lines have a known order. Later
    // steps change several coils in one write and are not compared.
    const std::vector<std::string> firstChanges = {"coil 0 on", "coil 3 on", "coil 0 off"};
    const std::vector<std::string> changes = module->coilChanges();
    // Has to be an ASSERT: with fewer than three lines, begin() + 3 below would lie past the end.
    ASSERT_GE(changes.size(), firstChanges.size());
    EXPECT_EQ(std::vector<std::string>(changes.begin(), changes.begin() + 3), firstChanges)
        << "the module's own log";
}

// The first five cases are refused for their handle or range. The last is a well-formed request
// for coil 32, one past the module's coils 0 to 31, and gets a result code of its own.
TEST_F(MxioWithModule, RefusedWritesSwitchNothing)
{
    struct Case
    {
        const char* what;
        int32_t handleOffset; // added to the open connection's handle
        int32_t start;
        int32_t count;
        int32_t result;
    };
    const Case cases[] = {
        {"unknown handle", 1000, 0, 1, MXIO_UNKNOWN_HANDLE},
        {"negative start", 0, -1, 1, MXIO_BAD_ARGUMENT},
        {"no coils", 0, 0, 0, MXIO_BAD_ARGUMENT},
        {"more than 32 coils", 0, 0, 33, MXIO_BAD_ARGUMENT},
        {"range past coil 65535", 0, 65535, 2, MXIO_BAD_ARGUMENT},
        {"coil the module lacks", 0, 32, 1, MXIO_REJECTED},
    };
    const int32_t handle = connectTo(module->port());
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.what);
        // With all 32 bits set, a write that got through would switch coils on and be seen below.
        EXPECT_EQ(mxio().doWrites(handle + refused.handleOffset, 1, refused.start, refused.count,
                                  0xFFFFFFFFu),
                  refused.result);
    }
    for (int32_t unknown : {0, -1}) {
        EXPECT_EQ(mxio().doWrites(unknown, 1, 0, 1, 3), MXIO_UNKNOWN_HANDLE);
    }
    EXPECT_EQ(readCoils(module->port()), 0u);
    // The log would also show a coil that went on and off again, which the final state alone would
    // hide.
    EXPECT_TRUE(module->coilChanges().empty());
    EXPECT_EQ(checkStatus(handle), 0) << "a refused write leaves the connection usable";
}

TEST_F(MxioWithModule, CheckReportsAStoppedModuleAndAFreshConnectFindsItRestarted)
{
    const int port = module->port();
    const int32_t oldHandle = connectTo(port);
    EXPECT_EQ(checkStatus(oldHandle), 0);

    EXPECT_EQ(module->stop(), 0);
    uint8_t status = 0;
    EXPECT_EQ(mxio().checkConnection(oldHandle, timeoutMs, &status), MXIO_NO_ANSWER);
    EXPECT_EQ(status, 1);
    EXPECT_NE(mxio().doWrites(oldHandle, 1, 0, 1, 3), MXIO_OK);

    // The new module is built before the old object is destroyed. That works on the same port
    // because the old peer has already been stopped, and its destructor then finds nothing left to
    // stop.
    module = std::make_unique<ModbusModule>(port);
    EXPECT_EQ(checkStatus(oldHandle), 1) << "the lost connection stays lost";
    const int32_t newHandle = connectTo(port);
    EXPECT_NE(newHandle, oldHandle);
    EXPECT_EQ(checkStatus(newHandle), 0);
    EXPECT_EQ(mxio().doWrites(newHandle, 1, 1, 1, 3), MXIO_OK);
    EXPECT_EQ(readCoils(port), 0b10u);
}

TEST_F(MxioWithModule, CheckGivesUpWhenTheModuleStopsAnswering)
{
    const int32_t handle = connectTo(module->port());
    // A paused module keeps the connection open, unlike a stopped one, so the check can end only
    // by its time-out.
    module->pause();
    const auto start = std::chrono::steady_clock::now();
    uint8_t status = 0;
    EXPECT_EQ(mxio().checkConnection(handle, shortTimeoutMs, &status), MXIO_NO_ANSWER);
    const long long elapsed = millisecondsSince(start);
    // Resumed before the expectations, with the time already taken, so the resume is not part of
    // the measurement.
    module->resume();

    EXPECT_EQ(status, 1);
    EXPECT_GE(elapsed, shortTimeoutMs) << "the check waited for the answer";
    RecordProperty("check_ms", std::to_string(elapsed));
}

TEST_F(MxioWithModule, WriteToAModuleThatStopsAnsweringFailsAndDropsTheConnection)
{
    // doWrites takes no time-out of its own, so the short one is given when connecting.
    const int32_t handle = connectTo(module->port(), shortTimeoutMs);
    module->pause();
    EXPECT_EQ(mxio().doWrites(handle, 1, 0, 1, 3), MXIO_NO_ANSWER);
    module->resume();

    uint8_t status = 0;
    EXPECT_EQ(mxio().checkConnection(handle, timeoutMs, &status), MXIO_UNKNOWN_HANDLE)
        << "a connection whose answers may come late is not used again";
    EXPECT_EQ(status, 1) << "the next check sends the kiosk to reconnect";
}

TEST_F(MxioWithModule, ReconnectingClosesTheEarlierConnectionToTheModule)
{
    const int32_t first = connectTo(module->port());
    const int32_t second = connectTo(module->port());
    EXPECT_EQ(checkStatus(first), 1);
    EXPECT_EQ(checkStatus(second), 0);

    // Counted with one connection to the module open. Each further connect has to close its
    // predecessor, so the count stays level; a leak of one descriptor for each connect would add
    // 200.
    const int descriptorsBefore = openDescriptorCount();
    int32_t latest = 0;
    for (int i = 0; i < 200; ++i) {
        latest = connectTo(module->port());
    }
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
    EXPECT_EQ(checkStatus(latest), 0);
}

TEST(MxioConnect, ATableFullOfModulesGivesUpItsOldestConnection)
{
    std::vector<std::unique_ptr<ModbusModule>> modules;
    // Runs up to and including the limit, which gives one module more than the table holds. Each
    // has its own port, so no connect replaces an earlier one to the same module.
    for (int i = 0; i <= MXIO_MAX_CONNECTIONS; ++i) {
        modules.push_back(std::make_unique<ModbusModule>());
    }
    const int descriptorsBefore = openDescriptorCount();
    std::vector<int32_t> handles;
    for (const auto& module : modules) {
        handles.push_back(connectTo(module->port()));
    }

    // At most, not exactly: the table may still hold connections of earlier tests, and closing
    // those offsets some of the new ones.
    EXPECT_LE(openDescriptorCount() - descriptorsBefore, MXIO_MAX_CONNECTIONS);
    EXPECT_EQ(checkStatus(handles.front()), 1);
    for (size_t i = 1; i < handles.size(); ++i) {
        EXPECT_EQ(checkStatus(handles[i]), 0) << "connection " << i;
    }
}

TEST(MxioConnect, FailsWithHandleZero)
{
    const ClosedPort closedPort;
    struct Case
    {
        const char* what;
        const char* address;
        int32_t port;
        int32_t timeout;
        int32_t result;
    };
    // The bad arguments are paired with the closed port where possible: if one were let through to
    // a connection attempt, the result would be MXIO_NO_ANSWER instead of MXIO_BAD_ARGUMENT.
    const Case cases[] = {
        {"refused", "127.0.0.1", closedPort.port(), timeoutMs, MXIO_NO_ANSWER},
        {"no address", nullptr, closedPort.port(), timeoutMs, MXIO_BAD_ARGUMENT},
        {"host name", "localhost", closedPort.port(), timeoutMs, MXIO_BAD_ARGUMENT},
        {"malformed address", "192.168.1", closedPort.port(), timeoutMs, MXIO_BAD_ARGUMENT},
        {"port 0", "127.0.0.1", 0, timeoutMs, MXIO_BAD_ARGUMENT},
        {"port above 65535", "127.0.0.1", 65536, timeoutMs, MXIO_BAD_ARGUMENT},
        {"time-out 0", "127.0.0.1", closedPort.port(), 0, MXIO_BAD_ARGUMENT},
        {"negative time-out", "127.0.0.1", closedPort.port(), -5, MXIO_BAD_ARGUMENT},
    };
    for (const Case& failing : cases) {
        SCOPED_TRACE(failing.what);
        // Starts at 77 so that the 0 expected afterwards must have been written by the failing
        // call.
        int32_t handle = 77;
        EXPECT_EQ(mxio().connect(failing.address, failing.port, failing.timeout, &handle),
                  failing.result);
        EXPECT_EQ(handle, 0);
    }
    EXPECT_EQ(mxio().connect("127.0.0.1", closedPort.port(), timeoutMs, nullptr),
              MXIO_BAD_ARGUMENT);
    EXPECT_EQ(mxio().checkConnection(1, timeoutMs, nullptr), MXIO_BAD_ARGUMENT);
}

TEST(MxioConnect, GivesUpOnAPeerThatNeverAnswers)
{
    const SilentListener listener;
    const auto start = std::chrono::steady_clock::now();
    int32_t handle = 77;
    // The listener accepts the connection, so opening it is not enough for success: the library
    // also waits for an answer and gives up after the time-out.
    EXPECT_EQ(mxio().connect("127.0.0.1", listener.port(), shortTimeoutMs, &handle),
              MXIO_NO_ANSWER);
    const long long elapsed = millisecondsSince(start);

    EXPECT_EQ(handle, 0);
    EXPECT_GE(elapsed, shortTimeoutMs) << "the connect waited for the answer";
    RecordProperty("connect_ms", std::to_string(elapsed));
}
