// Card answers of any length and content into text buffers of any size: the card number text is
// the UID in upper-case hexadecimal or empty, and nothing is written past the buffer, whose
// exact size the address sanitizer watches.
#include "uid_text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The number the kiosk should receive, written out here by the C library's own formatting.
std::string expectedText(const std::vector<uint8_t>& answer, size_t textSize)
{
    const size_t length = answer.size();
    const bool success = length >= 2 && answer[length - 2] == 0x90 && answer[length - 1] == 0x00;
    const size_t uidLength = success ? length - 2 : 0;
    if (uidLength == 0 || 2 * uidLength + 1 > textSize)
        return {};
    std::string text;
    for (size_t i = 0; i < uidLength; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", answer[i]);
        text += pair;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const size_t textSize = input.ConsumeIntegralInRange<size_t>(0, UID_TEXT_SIZE + 8);
    // Every answer the fuzzer makes up is a success now and then, so long UIDs are reached too.
    std::vector<uint8_t> answer = input.ConsumeRemainingBytes<uint8_t>();
    if (!answer.empty() && answer.back() % 2 == 0) {
        answer.push_back(0x90);
        answer.push_back(0x00);
    }

    std::vector<char> text(textSize, '?');
    uidTextFromAnswer(answer.data(), answer.size(), text.data(), textSize);
    if (textSize == 0)
        return 0;
    check(std::memchr(text.data(), '\0', textSize) != nullptr);
    check(text.data() == expectedText(answer, textSize));
    return 0;
}
