// A dataset over QtSql's ODBC driver: a forward-only query whose first result set is read.
#pragma once

#include "platform/SqlDataset.h"

class OdbcConnection;
class QSqlQuery;

class OdbcDataset : public SqlDataset
{
public:
    OdbcDataset(QString name, OdbcConnection& connection);

protected:
    SqlAnswer run(const QString& statement, const QList<SqlParameter>& parameters) override;

private:
    void moveToFirstResultSet(QSqlQuery& query);
    SqlAnswer readFirstRow(QSqlQuery& query);

    OdbcConnection& m_odbc;
};
