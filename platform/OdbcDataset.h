// A dataset over the ODBC API: each open is one statement executed directly, its parameters
// bound, and the first row of its first result set read.
#pragma once

#include "platform/SqlDataset.h"

class OdbcConnection;

class OdbcDataset : public SqlDataset
{
public:
    OdbcDataset(QString name, OdbcConnection& connection);

protected:
    SqlAnswer run(const QString& statement, const QList<SqlParameter>& parameters) override;

private:
    int queryTimeoutSeconds() const;

    OdbcConnection& m_odbc;
};
