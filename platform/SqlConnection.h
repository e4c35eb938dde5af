// The database connection the kiosk's datasets run on: connected state and a before-connect step.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class SqlDataset;

class SqlConnection
{
public:
    virtual ~SqlConnection() = default;

    bool connected() const { return isLinkOpen(); }

    // Connecting runs beforeConnect first, so a connection string set there is the one used.
    // Throws KioskError of kind ConnectFailed when the connect does not succeed.
    void setConnected(bool on);

    // Replaced only while the connection is closed; the next connect uses it.
    void setConnectionString(const QString& connectionString)
    {
        m_connectionString = connectionString;
    }

    // How long a connect waits for the server (ADO's ConnectionTimeout): the connection string's
    // "Connect Timeout", 15 s without one.
    int loginTimeoutSeconds() const;

    // A dataset that runs its statements on this connection.
    virtual std::unique_ptr<SqlDataset> newDataset(const QString& name) = 0;

    std::function<void()> beforeConnect;

protected:
    const QString& connectionString() const { return m_connectionString; }

    virtual void openLink() = 0;
    virtual void closeLink() = 0;
    virtual bool isLinkOpen() const = 0;

private:
    QString m_connectionString;
};
