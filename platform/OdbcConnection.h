// The database connection over the ODBC C API (unixODBC or Windows' driver manager) and its
// driver, FreeTDS or Microsoft's.
#pragma once

#include "platform/LinkSocket.h"
#include "platform/OdbcHandles.h"
#include "platform/SqlConnection.h"

class KioskError;

class OdbcConnection : public SqlConnection
{
public:
    OdbcConnection();
    ~OdbcConnection() override;

    std::unique_ptr<SqlDataset> newDataset(const QString& name) override;

    // How long the driver waits for the answer to one statement (ADO's CommandTimeout).
    static constexpr int DefaultCommandTimeoutSeconds = 30;
    void setCommandTimeout(int seconds) { m_commandTimeout = seconds; }
    int commandTimeout() const { return m_commandTimeout; }

    // A statement on the open link. Throws KioskError when the driver cannot make one.
    OdbcHandle newStatement();

    // The error to raise for a statement that failed, in the driver's own words. A lost link is
    // reported as a failed connection, and the connection counts as closed from then on.
    KioskError statementFailure(const OdbcHandle& statement);

    // Whether the open link is known to be dead before anything is sent on it: the server has
    // closed it (it restarted, or went away), or the driver has found it dead.
    bool deadBeforeSending() const;

protected:
    void openLink() override;
    void closeLink() override;
    bool isLinkOpen() const override;

private:
    bool driverFindsLinkDead() const;

    OdbcHandle m_environment;
    OdbcHandle m_link; // empty while closed
    int m_commandTimeout = DefaultCommandTimeoutSeconds;
    // A link the driver found dead stays allocated until it is closed; the verdict is kept here.
    bool m_linkLost = false;
    LinkSocket m_socket;
};
