#include "platform/OdbcConnection.h"

#include "platform/KioskError.h"
#include "platform/OdbcConnectionString.h"
#include "platform/OdbcDataset.h"
#include "platform/OdbcHandles.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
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

QString driverText(const QSqlError& error)
{
    return error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
}

bool isLinkFailure(const QList<OdbcDiagnostic>& diagnostics)
{
    for (const OdbcDiagnostic& diagnostic : diagnostics) {
        if (diagnostic.sqlState.startsWith(QLatin1String("08")) ||
            isOneOf(diagnostic.nativeError, LinkErrors))
            return true;
    }
    return false;
}

// The connect error keeps no handle to ask, so its native numbers are read from QSqlError.
bool isLoginRefused(const QSqlError& error)
{
    for (const QString& code : error.nativeErrorCode().split(u';')) {
        if (isOneOf(code.toInt(), LoginRefusals))
            return true;
    }
    return false;
}

QString translatedConnectionString(const QString& stored)
{
    try {
        return OdbcConnectionString::fromOleDb(stored);
    } catch (const KioskError& error) {
        throw KioskError(ConnectionFailed + error.message());
    }
}

} // namespace

OdbcConnection::OdbcConnection()
    : m_name(QStringLiteral("kelvora-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

OdbcConnection::~OdbcConnection()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

// The ODBC driver and its libraries load at the first connect, not at start-up: the kiosk
// reaches its attract screen sooner, and the database is not needed before the first pass.
QSqlDatabase OdbcConnection::database() const
{
    if (!QSqlDatabase::contains(m_name))
        QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
    return QSqlDatabase::database(m_name, false);
}

std::unique_ptr<SqlDataset> OdbcConnection::newDataset(const QString& name)
{
    return std::make_unique<OdbcDataset>(name, *this);
}

void OdbcConnection::openLink()
{
    QSqlDatabase db = database();
    if (db.isOpen()) // a link that dropped is still open to QtSql
        db.close();
    m_linkLost = false;
    db.setDatabaseName(translatedConnectionString(connectionString()));
    // Without a login time-out a server that accepts and never answers would hold the
    // user-interface thread for ever.
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1")
                             .arg(OdbcConnectionString::loginTimeoutSeconds(connectionString())));
    m_socket.beforeConnect();
    if (db.open()) {
        m_socket.afterConnect();
        return;
    }
    m_socket.forget();
    const QSqlError error = db.lastError();
    throw KioskError(isLoginRefused(error) ? driverText(error)
                                           : ConnectionFailed + driverText(error));
}

void OdbcConnection::closeLink()
{
    database().close();
    m_linkLost = false;
    m_socket.forget();
}

bool OdbcConnection::isLinkOpen() const
{
    return !m_linkLost && QSqlDatabase::contains(m_name) && database().isOpen();
}

bool OdbcConnection::deadBeforeSending() const
{
    return isLinkOpen() && (m_socket.closedByPeer() || OdbcHandles::connectionDead(database()));
}

KioskError OdbcConnection::statementFailure(const QSqlQuery& query)
{
    const QString text = driverText(query.lastError());
    // FreeTDS first meets a dropped link as "Unexpected EOF" under SQLSTATE 01000, and a time-out
    // that the server never acknowledged only as "Timeout expired"; the driver knows the link is
    // dead in both cases.
    m_linkLost = isLinkFailure(OdbcHandles::statementDiagnostics(query)) ||
                 OdbcHandles::connectionDead(database());
    if (m_linkLost)
        return KioskError(ConnectionFailed + text, KioskError::Kind::ConnectionLost);
    return KioskError(text);
}
