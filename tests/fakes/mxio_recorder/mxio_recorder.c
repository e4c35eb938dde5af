/* A stand-in for MXIO.so that the kiosk's tests load: it appends one line per call to the file
 * named by KELVORA_MXIO_LOG and answers what the environment tells it, read afresh at each call:
 *   MXIO_GetDllVersion                          returns KELVORA_MXIO_VERSION (default 100)
 *   MXEIO_Init                                  returns 0
 *   MXEIO_Connect <address> <port> <timeout>    writes KELVORA_MXIO_HANDLE (default 1)
 *   MXEIO_CheckConnection <handle> <timeout> <status byte as received>
 *                                               writes KELVORA_MXIO_STATUS (default 0; "none"
 *                                               leaves the byte as it is)
 *   DO_Writes <handle> <slot> <start> <count> <value>
 *                                               returns KELVORA_MXIO_WRITES (default 0)
 * A null pointer is logged as "null". Defining MXIO_RECORDER_NO_VERSION, _NO_CONNECT, _NO_CHECK
 * or _NO_WRITES leaves that entry point out, for tests of a library that lacks it. */
#include "mxio.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void logCall(const char* format, ...)
{
    const char* path = getenv("KELVORA_MXIO_LOG");
    if (path == NULL || *path == '\0') {
        return;
    }
    FILE* log = fopen(path, "a");
    if (log == NULL) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    vfprintf(log, format, arguments);
    va_end(arguments);
    fputc('\n', log);
    fclose(log);
}

static long long numberFromEnvironment(const char* name, long long fallback)
{
    const char* text = getenv(name);
    if (text == NULL || *text == '\0') {
        return fallback;
    }
    char* end;
    errno = 0;
    long long number = strtoll(text, &end, 10);
    return errno == 0 && *end == '\0' ? number : fallback;
}

#ifndef MXIO_RECORDER_NO_VERSION
MXIO_API int32_t MXIO_CALL MXIO_GetDllVersion(void)
{
    logCall("MXIO_GetDllVersion");
    return (int32_t)(uint32_t)numberFromEnvironment("KELVORA_MXIO_VERSION", MXIO_VERSION);
}
#endif

MXIO_API int32_t MXIO_CALL MXEIO_Init(void)
{
    logCall("MXEIO_Init");
    return MXIO_OK;
}

#ifndef MXIO_RECORDER_NO_CONNECT
MXIO_API int32_t MXIO_CALL MXEIO_Connect(const char* address, int32_t port, int32_t timeout_ms,
                                         int32_t* handle)
{
    logCall("MXEIO_Connect %s %d %d", address != NULL ? address : "null", port, timeout_ms);
    if (handle == NULL) {
        return MXIO_BAD_ARGUMENT;
    }
    *handle = (int32_t)numberFromEnvironment("KELVORA_MXIO_HANDLE", 1);
    return *handle > 0 ? MXIO_OK : MXIO_NO_ANSWER;
}
#endif

#ifndef MXIO_RECORDER_NO_CHECK
MXIO_API int32_t MXIO_CALL MXEIO_CheckConnection(int32_t handle, int32_t timeout_ms,
                                                 uint8_t* status)
{
    if (status == NULL) {
        logCall("MXEIO_CheckConnection %d %d null", handle, timeout_ms);
        return MXIO_BAD_ARGUMENT;
    }
    logCall("MXEIO_CheckConnection %d %d %u", handle, timeout_ms, (unsigned)*status);
    const char* wanted = getenv("KELVORA_MXIO_STATUS");
    if (wanted != NULL && strcmp(wanted, "none") == 0) {
        return MXIO_OK;
    }
    *status = (uint8_t)numberFromEnvironment("KELVORA_MXIO_STATUS", 0);
    return *status == 0 ? MXIO_OK : MXIO_NO_ANSWER;
}
#endif

#ifndef MXIO_RECORDER_NO_WRITES
MXIO_API int32_t MXIO_CALL DO_Writes(int32_t handle, int32_t slot, int32_t start, int32_t count,
                                     uint32_t value)
{
    logCall("DO_Writes %d %d %d %d %u", handle, slot, start, count, (unsigned)value);
    return (int32_t)numberFromEnvironment("KELVORA_MXIO_WRITES", MXIO_OK);
}
#endif
