/* Turns a card's answer to GET DATA (UID) into the card number text the kiosk receives. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Room for the text of the longest UID a short answer can carry (256 bytes) and its null. */
#define UID_TEXT_SIZE (2 * 256 + 1)

/* Writes the UID of `answer` (its bytes before the status word) to `text` as upper-case
 * hexadecimal. Writes an empty text when the answer does not end in 90 00, carries no UID,
 * or would not fit in `textSize` with its null. */
void uidTextFromAnswer(const uint8_t* answer, size_t answerLength, char* text, size_t textSize);

#ifdef __cplusplus
}
#endif
