#include "uid_text.h"

enum
{
    STATUS_WORD_LENGTH = 2
};

static int endsInSuccess(const uint8_t* answer, size_t answerLength)
{
    return answerLength >= STATUS_WORD_LENGTH && answer[answerLength - 2] == 0x90 &&
           answer[answerLength - 1] == 0x00;
}

void uidTextFromAnswer(const uint8_t* answer, size_t answerLength, char* text, size_t textSize)
{
    static const char digits[] = "0123456789ABCDEF";

    if (textSize == 0)
        return;
    text[0] = '\0';
    if (!endsInSuccess(answer, answerLength))
        return;
    size_t uidLength = answerLength - STATUS_WORD_LENGTH;
    /* A cut-off UID would be another card's number, so a UID that does not fit gives none. */
    if (uidLength == 0 || 2 * uidLength + 1 > textSize)
        return;
    for (size_t i = 0; i < uidLength; ++i) {
        text[2 * i] = digits[answer[i] >> 4];
        text[2 * i + 1] = digits[answer[i] & 0x0F];
    }
    text[2 * uidLength] = '\0';
}
