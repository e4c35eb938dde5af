// The database connection over QtSql's ODBC driver (FreeTDS or Microsoft's driver).
#pragma once

#include "platform/LinkSocket.h"
#include "platform/SqlConnection.h"

#include <QSqlDatabase>

class KioskError;
class QSqlQuery;

class OdbcConnection : public SqlConnection
{
public:
    OdbcConnection();
    ~OdbcConnection() override;

    QSqlDatabase database() const;

    std::unique_ptr<SqlDataset> newDataset(const QString& name) override;

    // How long one statement may run before the driver gives up on it (ADO's CommandTimeout).
    static constexpr int DefaultCommandTimeoutSeconds = 30;
    void setCommandTimeout(int seconds) { m_commandTimeout = seconds; }
    int commandTimeout() const { return m_commandTimeout; }

    // The error to raise for a query that failed, in the driver's own words. A lost link is
    // reported as a failed connection, and the connection counts as closed from then on.
    KioskError statementFailure(const QSqlQuery& query);

    // Whether the open link is known to be dead before anything is sent on it: the server has
    // closed it (it restarted, or went away), or the driver has found it dead.
    bool deadBeforeSending() const;

protected:
    void openLink() override;
    void closeLink() override;
    bool isLinkOpen() const override;

private:
    QString m_name;
    int m_commandTimeout = DefaultCommandTimeoutSeconds;
    // QtSql keeps a connection whose link dropped "open"; the driver's verdict is kept here.
    bool m_linkLost = false;
    LinkSocket m_socket;
};
