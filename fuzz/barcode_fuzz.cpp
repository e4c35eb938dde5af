// The scanner's bytes, in batches of any size and content, through the framing and the ticket
// identifier: no crash, no sanitizer finding, and the framing's own promises hold.
#include "passcheck/TicketId.h"
#include "platform/KioskError.h"
#include "readers/BarcodeFraming.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkTicket(const QString& frame)
{
    try {
        const QString id = normaliseTicketId(frame);
        check(id.size() == 38 && id == id.toUpper());
        check(normaliseTicketId(id.mid(1, 36)) == id);
    } catch (const KioskError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    QString held;
    while (input.remaining_bytes() > 0) {
        const std::string bytes = input.ConsumeRandomLengthString(512);
        const QString batch =
            QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
        const BarcodeBatch result = frameBarcodeBatch(held, batch);
        if (!batch.contains(u'\r')) {
            check(result.frames.isEmpty() && result.held == batch);
        } else {
            check(!result.frames.isEmpty() && result.frames.first().startsWith(held));
            check(!result.held.contains(u'\r'));
            for (const QString& frame : result.frames) {
                check(!frame.contains(u'\r'));
                checkTicket(frame);
            }
        }
        held = result.held;
    }
    return 0;
}
