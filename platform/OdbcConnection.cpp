#include "platform/OdbcConnection.h"

#include "platform/KioskError.h"
#include "platform/OdbcApi.h"
#include "platform/OdbcConnectionString.h"
#include "platform/OdbcDataset.h"

#include <algorithm>
#include <iterator>

namespace {

// How the provider begins the message of a connection that failed or dropped, for the screen; the
// kiosk acts on the error's kind, never on this text.
const QString ConnectionFailed = QStringLiteral("Bağlantı başarısız oldu. ");

// FreeTDS's own numbers for a link that broke: time-out, read and write failures, and the
// server closing the socket (reported with SQLSTATE 01000, so the class alone misses it).
const int LinkErrors[] = {20003, 20004, 20006, 20017};

// SQL Server's numbers for a login it refused: the server answered, so the link is not at fault
// and the text stays as the server wrote it.
const int LoginRefusals[] = {18456, 18452, 18486, 18487, 18488, 4060};

template <size_t Count> bool isOneOf(int number, const int (&numbers)[Count])
{
    return std::find(std::begin(numbers), std::end(numbers), number) != std::end(numbers);
}

bool isLinkFailure(const QList<OdbcDiagnostic>& diagnostics)
{
    return std::any_of(diagnostics.begin(), diagnostics.end(), [](const OdbcDiagnostic& record) {
        return record.sqlState.startsWith(QLatin1String("08")) ||
               isOneOf(record.nativeError, LinkErrors);
    });
}

bool isLoginRefused(const QList<OdbcDiagnostic>& diagnostics)
{
    return std::any_of(diagnostics.begin(), diagnostics.end(), [](const OdbcDiagnostic& record) {
        return isOneOf(record.nativeError, LoginRefusals);
    });
}

QString translatedConnectionString(const QString& stored)
{
    try {
        return OdbcConnectionString::fromOleDb(stored);
    } catch (const KioskError& error) {
        throw KioskError(ConnectionFailed + error.message());
    }
}

// Connection pooling is off by default, so each connect is a new login.
OdbcHandle odbcThreeEnvironment()
{
    OdbcHandle environment(SQL_HANDLE_ENV, nullptr);
    if (environment.isEmpty())
        throw KioskError(ConnectionFailed +
                         QStringLiteral("the ODBC driver manager cannot make an environment"));
    SQLSetEnvAttr(environment.get(), SQL_ATTR_ODBC_VERSION,
                  reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return environment;
}

} // namespace

OdbcConnection::OdbcConnection() = default;

OdbcConnection::~OdbcConnection()
{
    closeLink();
}

std::unique_ptr<SqlDataset> OdbcConnection::newDataset(const QString& name)
{
    return std::make_unique<OdbcDataset>(name, *this);
}

// The driver and its libraries load at the first connect, not at start-up: the kiosk reaches its
// attract screen sooner, and the database is not needed before the first pass.
void OdbcConnection::openLink()
{
    closeLink();
    const QString odbcString = translatedConnectionString(connectionString());
    if (m_environment.isEmpty())
        m_environment = odbcThreeEnvironment();
    OdbcHandle link(SQL_HANDLE_DBC, &m_environment);
    if (link.isEmpty())
        throw KioskError(ConnectionFailed + OdbcText::messages(m_environment.diagnostics()));
    // Without a login time-out a server that accepts and never answers would hold the
    // user-interface thread for ever.
    SQLSetConnectAttr(link.get(), SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(SQLULEN(loginTimeoutSeconds())), 0);
    m_socket.beforeConnect();
    const SQLRETURN result = SQLDriverConnectW(link.get(), nullptr, OdbcApi::wide(odbcString),
                                               SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(result)) {
        m_socket.forget();
        const QList<OdbcDiagnostic> diagnostics = link.diagnostics();
        const QString text = OdbcText::messages(diagnostics);
        throw KioskError(isLoginRefused(diagnostics) ? text : ConnectionFailed + text);
    }
    m_socket.afterConnect();
    m_link = std::move(link);
}

void OdbcConnection::closeLink()
{
    if (!m_link.isEmpty()) {
        SQLDisconnect(m_link.get());
        m_link = OdbcHandle();
    }
    m_linkLost = false;
    m_socket.forget();
}

bool OdbcConnection::isLinkOpen() const
{
    return !m_link.isEmpty() && !m_linkLost;
}

OdbcHandle OdbcConnection::newStatement()
{
    OdbcHandle statement(SQL_HANDLE_STMT, &m_link);
    if (statement.isEmpty())
        throw KioskError(OdbcText::messages(m_link.diagnostics()));
    return statement;
}

bool OdbcConnection::driverFindsLinkDead() const
{
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN result =
        SQLGetConnectAttr(m_link.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return SQL_SUCCEEDED(result) && dead == SQL_CD_TRUE;
}

bool OdbcConnection::deadBeforeSending() const
{
    return isLinkOpen() && (m_socket.closedByPeer() || driverFindsLinkDead());
}

KioskError OdbcConnection::statementFailure(const OdbcHandle& statement)
{
    const QList<OdbcDiagnostic> diagnostics = statement.diagnostics();
    const QString text = OdbcText::messages(diagnostics);
    // FreeTDS first meets a dropped link as "Unexpected EOF" under SQLSTATE 01000, and a time-out
    // that the server never acknowledged only as "Timeout expired"; the driver knows the link is
    // dead in both cases.
    m_linkLost = isLinkFailure(diagnostics) || driverFindsLinkDead();
    if (m_linkLost)
        return KioskError(ConnectionFailed + text, KioskError::Kind::ConnectionLost);
    return KioskError(text);
}
