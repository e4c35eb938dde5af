/* A stand-in for USB14MLib.so that the kiosk's tests load: it appends one line per call to the
 * file named by KELVORA_USB14M_LOG and answers what the environment tells it, read afresh at each
 * call:
 *   USB14M_CommOpen <port>          returns KELVORA_USB14M_OPEN (default 1); when that is not 0
 *                                   it chooses the reader KELVORA_USB14M_READER names (default
 *                                   "reader")
 *   USB14M_IsConnected              returns 0 once KELVORA_USB14M_READER names another reader
 *                                   than the one chosen (a reader that came back under another
 *                                   name), otherwise KELVORA_USB14M_CONNECTED (default 1)
 *   USB14M_SelectCardWithOutCheck   returns KELVORA_USB14M_CARD (unset: an empty text;
 *                                   "(null)": a null pointer)
 *   USB14M_ChosenReader             returns the name of the reader chosen (empty: none)
 * A null port is logged as "null". Defining USB14M_RECORDER_NO_OPEN, USB14M_RECORDER_NO_SELECT or
 * USB14M_RECORDER_NO_CHOSEN leaves that entry point out, for tests of a library that lacks it. */
#include "usb14m.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void logCall(const char* name, const char* argument)
{
    const char* path = getenv("KELVORA_USB14M_LOG");
    if (path == NULL || *path == '\0') {
        return;
    }
    FILE* log = fopen(path, "a");
    if (log == NULL) {
        return;
    }
    if (argument != NULL) {
        fprintf(log, "%s %s\n", name, argument);
    } else {
        fprintf(log, "%s\n", name);
    }
    fclose(log);
}

static int32_t numberFromEnvironment(const char* name, int32_t fallback)
{
    const char* text = getenv(name);
    if (text == NULL || *text == '\0') {
        return fallback;
    }
    char* end;
    errno = 0;
    long number = strtol(text, &end, 10);
    return errno == 0 && *end == '\0' ? (int32_t)number : fallback;
}

static char chosenReader[256];

static const char* readerPluggedIn(void)
{
    const char* name = getenv("KELVORA_USB14M_READER");
    return name != NULL && *name != '\0' ? name : "reader";
}

#ifndef USB14M_RECORDER_NO_OPEN
USB14M_API int32_t USB14M_CALL USB14M_CommOpen(const char* port)
{
    logCall("USB14M_CommOpen", port != NULL ? port : "null");
    int32_t result = numberFromEnvironment("KELVORA_USB14M_OPEN", 1);
    snprintf(chosenReader, sizeof chosenReader, "%s", result != 0 ? readerPluggedIn() : "");
    return result;
}
#endif

USB14M_API int32_t USB14M_CALL USB14M_IsConnected(void)
{
    logCall("USB14M_IsConnected", NULL);
    if (strcmp(chosenReader, readerPluggedIn()) != 0) {
        return 0;
    }
    return numberFromEnvironment("KELVORA_USB14M_CONNECTED", 1);
}

#ifndef USB14M_RECORDER_NO_SELECT
USB14M_API const char* USB14M_CALL USB14M_SelectCardWithOutCheck(void)
{
    /* A copy, so the text stays as it was even if the test changes the environment before the
     * kiosk has read it. */
    static char card[1024];

    logCall("USB14M_SelectCardWithOutCheck", NULL);
    const char* text = getenv("KELVORA_USB14M_CARD");
    if (text != NULL && strcmp(text, "(null)") == 0) {
        return NULL;
    }
    snprintf(card, sizeof card, "%s", text != NULL ? text : "");
    return card;
}
#endif

#ifndef USB14M_RECORDER_NO_CHOSEN
USB14M_API const char* USB14M_CALL USB14M_ChosenReader(void)
{
    logCall("USB14M_ChosenReader", NULL);
    return chosenReader;
}
#endif
