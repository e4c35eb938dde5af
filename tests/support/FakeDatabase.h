// A database double for in-process tests: it records every statement with its parameters and
// answers with what the test prepared.
#pragma once

#include "platform/KioskError.h"
#include "platform/SqlConnection.h"
#include "platform/SqlDataset.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

struct DatasetCall
{
    QString dataset;
    QString statement;
    QList<SqlParameter> parameters;
    std::optional<int> timeLimitSeconds;

    QVariant parameter(const QString& name) const;
};

class FakeDatabase
{
public:
    // The answer for a dataset's call; the default is a read-pass row refusing with MESSAGEID 0.
    std::function<SqlAnswer(const DatasetCall&)> answer;
    // When set, the next run of any dataset fails with this message and kind (then both are
    // cleared).
    QString failNextRun;
    KioskError::Kind failNextRunKind = KioskError::Kind::General;
    // When set, every connect fails with this message.
    QString connectFailure;
    // Called at each connect before it succeeds or fails: what the screen shows while the kiosk
    // waits for the database.
    std::function<void()> onConnect;

    std::vector<DatasetCall> calls;
    QStringList connectionStrings; // the string of each connect, in order
    int disconnects = 0;

    // The seventeen read-pass columns with NULLs, overridden by the given values.
    static SqlAnswer readPassAnswer(const QVariantMap& values);
    static SqlAnswer noRow(const QStringList& columns);
    static SqlAnswer photoAnswer(const QByteArray& photo, const QString& uid);
};

class FakeConnection : public SqlConnection
{
public:
    explicit FakeConnection(FakeDatabase& database) : m_database(database) {}

    std::unique_ptr<SqlDataset> newDataset(const QString& name) override;

    // Drops the link as a dead server would, without the kiosk knowing.
    void dropLink() { m_open = false; }

protected:
    void openLink() override;
    void closeLink() override;
    bool isLinkOpen() const override { return m_open; }

private:
    FakeDatabase& m_database;
    bool m_open = false;
};

class FakeDataset : public SqlDataset
{
public:
    FakeDataset(QString name, SqlConnection& connection, FakeDatabase& database)
        : SqlDataset(std::move(name), connection), m_database(database)
    {
    }

protected:
    SqlAnswer run(const QString& statement, const QList<SqlParameter>& parameters) override;

private:
    FakeDatabase& m_database;
};
