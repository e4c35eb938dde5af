// The card number text made from a card's answer to GET DATA (UID).
#include "uid_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// textSize counts the terminating null as well: the two bytes 04 A2 need 5 characters, so a size
// of 5 gives "04A2" and a size of 4 gives an empty text.
struct AnswerCase
{
    const char* name;
    std::vector<uint8_t> answer;
    size_t textSize;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const AnswerCase& example, std::ostream* out)
{
    *out << example.name;
}

std::vector<uint8_t> withStatusWord(std::vector<uint8_t> data, uint8_t sw1, uint8_t sw2)
{
    data.push_back(sw1);
    data.push_back(sw2);
    return data;
}

std::string repeated(const std::string& text, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

class UidText : public ::testing::TestWithParam<AnswerCase>
{
};

TEST_P(UidText, IsTheUidInUpperCaseHexadecimalOrEmpty)
{
    const AnswerCase& example = GetParam();
    // Filled with question marks so that a buffer left untouched, or a text without its
    // terminator, fails the comparison. It is always full size; the size under test is passed
    // separately.
    std::string text(UID_TEXT_SIZE, '?');

    uidTextFromAnswer(example.answer.data(), example.answer.size(), text.data(), example.textSize);

    EXPECT_STREQ(text.c_str(), example.expected.c_str());
}

// The longest case turns 256 data bytes into 512 characters. In the last case the status word is
// the final pair, 00 04, so the 90 00 in front of it does not count as success.
INSTANTIATE_TEST_SUITE_P(
    Answers, UidText,
    ::testing::Values(
        AnswerCase{"SevenBytes",
                   {0x04, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0x90, 0x00},
                   UID_TEXT_SIZE,
                   "04A2B3C4D5E6F7"},
        AnswerCase{"FourBytes", {0xDE, 0xAD, 0xBE, 0xEF, 0x90, 0x00}, UID_TEXT_SIZE, "DEADBEEF"},
        AnswerCase{"LongestShortAnswer", withStatusWord(std::vector<uint8_t>(256, 0xAB), 0x90, 0),
                   UID_TEXT_SIZE, repeated("AB", 256)},
        AnswerCase{"FitsTheTextExactly", {0x04, 0xA2, 0x90, 0x00}, 5, "04A2"},
        AnswerCase{"OneCharacterTooLongForTheText", {0x04, 0xA2, 0x90, 0x00}, 4, ""},
        AnswerCase{"ErrorStatus", {0x04, 0xA2, 0x6A, 0x81}, UID_TEXT_SIZE, ""},
        AnswerCase{"StatusWordOnly", {0x90, 0x00}, UID_TEXT_SIZE, ""},
        AnswerCase{"CutShort", {0x90}, UID_TEXT_SIZE, ""},
        AnswerCase{"Nothing", {}, UID_TEXT_SIZE, ""},
        AnswerCase{"SuccessNotAtTheEnd", {0x90, 0x00, 0x04}, UID_TEXT_SIZE, ""}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

} // namespace
