// A dataset over QtSql's ODBC driver: a forward-only query whose first result set is read.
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
    OdbcConnection& m_odbc;
};
