/* Kelvora's I/O-module library: the five entry points the kiosk resolves by name in MXIO.so
 * (MXIO.DLL on Windows), speaking Modbus/TCP to an Ethernet remote I/O module.
 *
 * Results: every entry point but MXIO_GetDllVersion returns MXIO_OK (0) on success and one of
 * the other MXIO_* codes below on failure. All calls come from one thread.
 *
 * Connections: the library keeps at most MXIO_MAX_CONNECTIONS open. Connecting first closes
 * any open connection to the same address and port, then, when the table is still full, the
 * oldest connection. A closed connection's handle is never handed out again, so it reads as
 * unknown from then on. An exchange that gets no answer (time-out, lost link) also closes the
 * connection: the next MXEIO_CheckConnection then reports it lost and the caller connects anew.
 */
#ifndef KELVORA_MXIO_H
#define KELVORA_MXIO_H

#include <stdint.h>

#if defined(_WIN32)
#define MXIO_CALL __stdcall
#if defined(MXIO_BUILD_LIBRARY)
#define MXIO_API __declspec(dllexport)
#else
#define MXIO_API __declspec(dllimport)
#endif
#else
#define MXIO_CALL
#define MXIO_API __attribute__((visibility("default")))
#endif

/* Version 1.0, encoded as major * 100 + minor. */
#define MXIO_VERSION 100

#define MXIO_MAX_CONNECTIONS 4

#define MXIO_OK 0
/* A null pointer, an address that is not a dotted IPv4 address, a port outside 1..65535, a
 * time-out not above 0, or a coil range outside the rules of DO_Writes. */
#define MXIO_BAD_ARGUMENT 1
/* The handle is not one of the open connections. */
#define MXIO_UNKNOWN_HANDLE 2
/* The module could not be reached or did not answer within the time-out; the connection, if
 * there was one, is closed. */
#define MXIO_NO_ANSWER 3
/* The module answered with a Modbus exception (e.g. a coil it does not have); the
 * connection stays open. */
#define MXIO_REJECTED 4

#ifdef __cplusplus
extern "C" {
#endif

/* Returns MXIO_VERSION. */
MXIO_API int32_t MXIO_CALL MXIO_GetDllVersion(void);

/* Prepares the library. Holds no resources, so it may be called any number of times; open
 * connections stay as they are. Returns MXIO_OK. */
MXIO_API int32_t MXIO_CALL MXEIO_Init(void);

/* Opens a new Modbus/TCP connection to address:port and makes sure the module answers by
 * reading coil 0. timeout_ms bounds the TCP connect and then every response on this
 * connection, so a silent peer fails after about twice the time-out. On success writes a
 * handle above 0 to *handle and returns MXIO_OK; on failure writes 0 (when handle is not
 * null) and returns MXIO_BAD_ARGUMENT or MXIO_NO_ANSWER. */
MXIO_API int32_t MXIO_CALL MXEIO_Connect(const char* address, int32_t port, int32_t timeout_ms,
                                         int32_t* handle);

/* Asks the module to read coil 0 and waits at most timeout_ms for the answer (this call's
 * time-out only; later calls keep the connection's own). Writes 0 to *status when the module
 * answers, a Modbus exception included, and returns MXIO_OK; otherwise writes 1 and returns
 * MXIO_UNKNOWN_HANDLE, MXIO_BAD_ARGUMENT (time-out not above 0) or MXIO_NO_ANSWER. A null
 * status returns MXIO_BAD_ARGUMENT and asks nothing. */
MXIO_API int32_t MXIO_CALL MXEIO_CheckConnection(int32_t handle, int32_t timeout_ms,
                                                 uint8_t* status);

/* Writes count coils from coil start in one request, coil start + i taking bit i of value
 * (count 1: value 3 switches the coil on, 0 switches it off). slot is accepted and not used:
 * a Modbus/TCP module is one unit. start must be 0 or above, count 1..32, and the range must
 * end by coil 65535; otherwise returns MXIO_BAD_ARGUMENT and sends nothing. Returns MXIO_OK,
 * MXIO_UNKNOWN_HANDLE, MXIO_REJECTED or MXIO_NO_ANSWER. */
MXIO_API int32_t MXIO_CALL DO_Writes(int32_t handle, int32_t slot, int32_t start, int32_t count,
                                     uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
