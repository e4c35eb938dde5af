/* The card-reader entry points over PC/SC. The library keeps one PC/SC context and the full name
 * of the chosen reader; each poll connects to the card afresh, so a card that left the field or a
 * new card needs no bookkeeping here. */
#include "usb14m.h"

#include "uid_text.h"

#include <string.h>

#ifdef _WIN32
#include <windows.h>
#endif
#include <winscard.h>

enum
{
    READER_NAME_SIZE = 256,
    /* pcsc-lite serves at most 16 readers, with names of at most 128 bytes. */
    READER_LIST_SIZE = 16 * READER_NAME_SIZE + 1,
    /* The longest short answer: 256 bytes of data and the status word. */
    ANSWER_SIZE = 256 + 2,
};

/* GET DATA with P1 00: the reader answers with the UID of the card in its field. */
static const BYTE getUidCommand[] = {0xFF, 0xCA, 0x00, 0x00, 0x00};

static SCARDCONTEXT context;
static int hasContext;
static char chosenReader[READER_NAME_SIZE];
static char cardUid[UID_TEXT_SIZE];

struct ReaderList
{
    char names[READER_LIST_SIZE]; /* one null-terminated name after the other, then a null */
};

static void releaseContext(void)
{
    if (hasContext)
        SCardReleaseContext(context);
    hasContext = 0;
}

static LONG establishContext(void)
{
    if (hasContext)
        return SCARD_S_SUCCESS;
    LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, NULL, NULL, &context);
    hasContext = rv == SCARD_S_SUCCESS;
    return rv;
}

/* Errors after which the context is of no further use, as when pcscd was restarted. */
static int isServiceLost(LONG rv)
{
    return rv == SCARD_E_NO_SERVICE || rv == SCARD_E_SERVICE_STOPPED ||
           rv == SCARD_E_INVALID_HANDLE || rv == SCARD_F_COMM_ERROR;
}

typedef LONG (*ContextOperation)(void* data);

/* Runs `operation` with a context. A context from before a pcscd restart fails for good, so after
 * such a failure the context is made anew and the operation runs once more. */
static LONG runInContext(ContextOperation operation, void* data)
{
    LONG rv = establishContext();
    if (rv == SCARD_S_SUCCESS)
        rv = operation(data);
    if (isServiceLost(rv)) {
        releaseContext();
        rv = establishContext();
        if (rv == SCARD_S_SUCCESS)
            rv = operation(data);
    }
    return rv;
}

static LONG listReaders(void* data)
{
    struct ReaderList* list = data;
    DWORD size = sizeof list->names;
    LONG rv = SCardListReaders(context, NULL, list->names, &size);
    if (rv == SCARD_E_NO_READERS_AVAILABLE) {
        list->names[0] = '\0';
        return SCARD_S_SUCCESS;
    }
    return rv;
}

static char lowerAscii(char c)
{
    if (c >= 'A' && c <= 'Z')
        return (char)(c - 'A' + 'a');
    return c;
}

static int containsIgnoringCase(const char* text, const char* part)
{
    size_t partLength = strlen(part);
    for (; *text != '\0'; ++text) {
        size_t i = 0;
        while (i < partLength && lowerAscii(text[i]) == lowerAscii(part[i]))
            ++i;
        if (i == partLength)
            return 1;
    }
    return 0;
}

static const char* firstReaderContaining(const struct ReaderList* list, const char* part)
{
    for (const char* name = list->names; *name != '\0'; name += strlen(name) + 1) {
        if (containsIgnoringCase(name, part))
            return name;
    }
    return NULL;
}

static int listHasReader(const struct ReaderList* list, const char* readerName)
{
    for (const char* name = list->names; *name != '\0'; name += strlen(name) + 1) {
        if (strcmp(name, readerName) == 0)
            return 1;
    }
    return 0;
}

static LONG readCardUid(void* data)
{
    char* uidText = data;
    SCARDHANDLE card;
    DWORD protocol;
    LONG rv = SCardConnect(context, chosenReader, SCARD_SHARE_SHARED,
                           SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
    if (rv != SCARD_S_SUCCESS)
        return rv;

    BYTE answer[ANSWER_SIZE];
    DWORD answerLength = sizeof answer;
    const SCARD_IO_REQUEST* sendPci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    rv = SCardTransmit(card, sendPci, getUidCommand, sizeof getUidCommand, NULL, answer,
                       &answerLength);
    /* Leaving the card powered lets the next poll connect without a new power-up. */
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    if (rv == SCARD_S_SUCCESS)
        uidTextFromAnswer(answer, answerLength, uidText, UID_TEXT_SIZE);
    return rv;
}

USB14M_API int32_t USB14M_CALL USB14M_CommOpen(const char* port)
{
    releaseContext();
    chosenReader[0] = '\0';
    if (port == NULL || port[0] == '\0')
        return 0;

    struct ReaderList list;
    const char* name = NULL;
    if (runInContext(listReaders, &list) == SCARD_S_SUCCESS)
        name = firstReaderContaining(&list, port);
    if (name == NULL || strlen(name) >= sizeof chosenReader) {
        releaseContext();
        return 0;
    }
    strcpy(chosenReader, name);
    return 1;
}

USB14M_API int32_t USB14M_CALL USB14M_IsConnected(void)
{
    if (chosenReader[0] == '\0')
        return 0;
    struct ReaderList list;
    if (runInContext(listReaders, &list) != SCARD_S_SUCCESS)
        return 0;
    return listHasReader(&list, chosenReader);
}

USB14M_API const char* USB14M_CALL USB14M_SelectCardWithOutCheck(void)
{
    cardUid[0] = '\0';
    if (chosenReader[0] != '\0')
        runInContext(readCardUid, cardUid);
    return cardUid;
}

USB14M_API const char* USB14M_CALL USB14M_ChosenReader(void)
{
    return chosenReader;
}
