// Round trip of one DO_Writes through MXIO.so to the loopback Modbus/TCP module: prints the
// median and the spread over many writes. Run: bench_mxio [iterations]
#include "LoopbackPeer.h"
#include "MxioLibrary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int defaultIterations = 2000;
constexpr int warmUpIterations = 100;

// Expects values in ascending order and at least one of them. The index is cut down to a whole
// rank: for 2000 values, 0.5 gives 999, 0.1 gives 199 and 0.9 gives 1799.
double microsecondsAt(std::vector<double>& sorted, double fraction)
{
    return sorted[static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1))];
}

} // namespace

int main(int argc, char** argv)
{
    // At least one iteration, even for text that atoi reads as 0, so microsecondsAt never meets an
    // empty vector.
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : defaultIterations;
    const MxioLibrary mxio(KELVORA_MXIO_LIBRARY);
    const ModbusModule module;

    int32_t handle = 0;
    if (mxio.connect("127.0.0.1", module.port(), 2000, &handle) != MXIO_OK) {
        std::fprintf(stderr, "cannot connect to the module on port %d\n", module.port());
        return 1;
    }
    for (int i = 0; i < warmUpIterations; ++i) {
        // Results are ignored while warming up; a link that stays broken shows at the first timed
        // write.
        mxio.doWrites(handle, 1, 0, 1, i % 2 == 0 ? 3 : 0);
    }

    std::vector<double> roundTrips;
    roundTrips.reserve(static_cast<size_t>(iterations));
    for (int i = 0; i < iterations; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // The value alternates between 3 and 0, so successive writes differ.
        const int32_t result = mxio.doWrites(handle, 1, 0, 1, i % 2 == 0 ? 3 : 0);
        // The clock is read before the result is examined, which keeps the check and the
        // bookkeeping out of the round trip.
        const auto end = std::chrono::steady_clock::now();
        // One failed write ends the run, so the figures are made of successful round trips only.
        if (result != MXIO_OK) {
            std::fprintf(stderr, "DO_Writes failed with %d at write %d\n", result, i);
            return 1;
        }
        roundTrips.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }

    // microsecondsAt picks by rank, so sorting has to come first; the order of the writes is lost
    // here.
    std::sort(roundTrips.begin(), roundTrips.end());
    std::printf("DO_Writes round trip over loopback, %d writes: median %.1f us, p10 %.1f us, "
                "p90 %.1f us\n",
                iterations, microsecondsAt(roundTrips, 0.5), microsecondsAt(roundTrips, 0.1),
                microsecondsAt(roundTrips, 0.9));
    return 0;
}
