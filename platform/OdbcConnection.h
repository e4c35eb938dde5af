// The database connection over QtSql's ODBC driver (FreeTDS or Microsoft's driver).
#pragma once

#include "platform/SqlConnection.h"

#include <QSqlDatabase>

class OdbcConnection : public SqlConnection
{
public:
    OdbcConnection();
    ~OdbcConnection() override;

    QSqlDatabase database() const;

protected:
    void openLink() override;
    void closeLink() override;
    bool isLinkOpen() const override;

private:
    QString m_name;
};
