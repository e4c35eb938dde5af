/* The I/O-module entry points over libmodbus; the rules each one keeps are in mxio.h. */
#include "mxio.h"

#include <errno.h>
#include <modbus.h>
#include <stddef.h>
#include <string.h>

#if defined(_WIN32)
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#define MAX_COILS_PER_WRITE 32
#define LAST_COIL 65535

struct Connection
{
    modbus_t* modbus; /* null while the slot is free */
    int32_t handle;
    struct in_addr address;
    int32_t port;
    int32_t timeoutMs;
};

/* The library's only state. Handles count up from 1, so the oldest connection holds the
 * lowest handle and a closed connection's handle does not come back (until the count wraps
 * after 2^31 connects). */
static struct
{
    struct Connection slots[MXIO_MAX_CONNECTIONS];
    int32_t lastHandle;
} table;

static int32_t nextHandle(void)
{
    table.lastHandle = table.lastHandle == INT32_MAX ? 1 : table.lastHandle + 1;
    return table.lastHandle;
}

static void closeConnection(struct Connection* connection)
{
    modbus_close(connection->modbus);
    modbus_free(connection->modbus);
    memset(connection, 0, sizeof *connection);
}

static struct Connection* findConnection(int32_t handle)
{
    for (size_t i = 0; i < MXIO_MAX_CONNECTIONS; ++i) {
        if (table.slots[i].modbus != NULL && table.slots[i].handle == handle) {
            return &table.slots[i];
        }
    }
    return NULL;
}

static int samePeer(const struct Connection* connection, struct in_addr address, int32_t port)
{
    return connection->modbus != NULL && connection->address.s_addr == address.s_addr &&
           connection->port == port;
}

/* The kiosk reconnects without ever disconnecting, so an earlier connection to the same module
 * is dropped first (a module serves only a few clients at once); with the table still full,
 * the oldest connection makes room. */
static struct Connection* claimSlot(struct in_addr address, int32_t port)
{
    struct Connection* oldest = &table.slots[0];
    for (size_t i = 0; i < MXIO_MAX_CONNECTIONS; ++i) {
        if (samePeer(&table.slots[i], address, port)) {
            closeConnection(&table.slots[i]);
        }
    }
    for (size_t i = 0; i < MXIO_MAX_CONNECTIONS; ++i) {
        if (table.slots[i].modbus == NULL) {
            return &table.slots[i];
        }
        if (table.slots[i].handle < oldest->handle) {
            oldest = &table.slots[i];
        }
    }
    closeConnection(oldest);
    return oldest;
}

static void setResponseTimeout(modbus_t* modbus, int32_t timeoutMs)
{
    modbus_set_response_timeout(modbus, (uint32_t)(timeoutMs / 1000),
                                (uint32_t)(timeoutMs % 1000) * 1000);
}

static modbus_t* openModbus(const char* address, int32_t port, int32_t timeoutMs)
{
    modbus_t* modbus = modbus_new_tcp(address, port);
    if (modbus == NULL) {
        return NULL;
    }
    /* Link recovery would reconnect and retry inside a call and can block the kiosk without
     * end; a lost link is rebuilt by the kiosk's next check through a fresh connect. */
    modbus_set_error_recovery(modbus, MODBUS_ERROR_RECOVERY_NONE);
    /* Without a byte time-out the whole response must arrive within the response time-out,
     * which also bounds the TCP connect. */
    modbus_set_byte_timeout(modbus, 0, 0);
    setResponseTimeout(modbus, timeoutMs);
    if (modbus_connect(modbus) == -1) {
        modbus_free(modbus);
        return NULL;
    }
    return modbus;
}

static int answeredWithException(int error)
{
    return error >= EMBXILFUN && error <= EMBXGTAR;
}

/* A request that got no proper answer leaves the link in doubt (a late response would be
 * taken for the next one's), so the connection is closed and its handle becomes unknown. */
static int32_t exchangeResult(struct Connection* connection, int modbusResult)
{
    if (modbusResult != -1) {
        return MXIO_OK;
    }
    if (answeredWithException(errno)) {
        return MXIO_REJECTED;
    }
    closeConnection(connection);
    return MXIO_NO_ANSWER;
}

static int32_t readCoilZero(struct Connection* connection)
{
    uint8_t coil;
    return exchangeResult(connection, modbus_read_bits(connection->modbus, 0, 1, &coil));
}

#if defined(__GNUC__)
/* The kiosk releases the library without disconnecting; unloading it closes what is still open,
 * so no socket outlives the library. */
__attribute__((destructor)) static void closeAllConnections(void)
{
    for (size_t i = 0; i < MXIO_MAX_CONNECTIONS; ++i) {
        if (table.slots[i].modbus != NULL) {
            closeConnection(&table.slots[i]);
        }
    }
}
#endif

MXIO_API int32_t MXIO_CALL MXIO_GetDllVersion(void)
{
    return MXIO_VERSION;
}

MXIO_API int32_t MXIO_CALL MXEIO_Init(void)
{
    return MXIO_OK;
}

MXIO_API int32_t MXIO_CALL MXEIO_Connect(const char* address, int32_t port, int32_t timeout_ms,
                                         int32_t* handle)
{
    struct in_addr peer;
    if (handle != NULL) {
        *handle = 0;
    }
    if (handle == NULL || address == NULL || inet_pton(AF_INET, address, &peer) != 1 || port < 1 ||
        port > 65535 || timeout_ms <= 0) {
        return MXIO_BAD_ARGUMENT;
    }

    struct Connection* connection = claimSlot(peer, port);
    connection->modbus = openModbus(address, port, timeout_ms);
    if (connection->modbus == NULL) {
        return MXIO_NO_ANSWER;
    }
    connection->address = peer;
    connection->port = port;
    connection->timeoutMs = timeout_ms;
    if (readCoilZero(connection) == MXIO_NO_ANSWER) {
        return MXIO_NO_ANSWER;
    }
    connection->handle = nextHandle();
    *handle = connection->handle;
    return MXIO_OK;
}

MXIO_API int32_t MXIO_CALL MXEIO_CheckConnection(int32_t handle, int32_t timeout_ms,
                                                 uint8_t* status)
{
    if (status == NULL) {
        return MXIO_BAD_ARGUMENT;
    }
    *status = 1;
    if (timeout_ms <= 0) {
        return MXIO_BAD_ARGUMENT;
    }
    struct Connection* connection = findConnection(handle);
    if (connection == NULL) {
        return MXIO_UNKNOWN_HANDLE;
    }

    setResponseTimeout(connection->modbus, timeout_ms);
    if (readCoilZero(connection) == MXIO_NO_ANSWER) {
        return MXIO_NO_ANSWER;
    }
    setResponseTimeout(connection->modbus, connection->timeoutMs);
    *status = 0;
    return MXIO_OK;
}

MXIO_API int32_t MXIO_CALL DO_Writes(int32_t handle, int32_t slot, int32_t start, int32_t count,
                                     uint32_t value)
{
    (void)slot;
    if (start < 0 || count < 1 || count > MAX_COILS_PER_WRITE || start > LAST_COIL + 1 - count) {
        return MXIO_BAD_ARGUMENT;
    }
    struct Connection* connection = findConnection(handle);
    if (connection == NULL) {
        return MXIO_UNKNOWN_HANDLE;
    }

    uint8_t coils[MAX_COILS_PER_WRITE];
    for (int32_t i = 0; i < count; ++i) {
        coils[i] = (uint8_t)((value >> i) & 1u);
    }
    return exchangeResult(connection, modbus_write_bits(connection->modbus, start, count, coils));
}
