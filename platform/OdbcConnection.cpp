#include "platform/OdbcConnection.h"

#include "platform/KioskError.h"
#include "platform/OdbcConnectionString.h"

#include <QSqlError>
#include <QUuid>

OdbcConnection::OdbcConnection()
    : m_name(QStringLiteral("kelvora-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
}

OdbcConnection::~OdbcConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase OdbcConnection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

void OdbcConnection::openLink()
{
    QSqlDatabase db = database();
    db.setDatabaseName(OdbcConnectionString::fromOleDb(connectionString()));
    if (!db.open())
        throw KioskError(QStringLiteral("Bağlantı başarısız oldu. ") + db.lastError().text());
}

void OdbcConnection::closeLink()
{
    database().close();
}

bool OdbcConnection::isLinkOpen() const
{
    return database().isOpen();
}
