// The SQL Server stand-in of tools/tds_server as a child process on a loopback port, with its call
// log and control file, for tests and benchmarks that reach it through the real ODBC driver.
#pragma once

#include "LoopbackPeer.h"

#include <QJsonObject>
#include <QList>
#include <QString>

class TdsStandIn : public LoopbackPeer
{
public:
    // The stand-in's login. The password holds ';', '}' and '=' so that every connection made
    // through the translated OLE DB string proves the quoting of its values.
    static const QString User;
    static const QString Password;

    // port 0 takes a free port; a stopped server can be started again on its old port.
    explicit TdsStandIn(int port = 0);

    // An OLE DB connection string to this server, as a site stores it.
    QString oleDbString(const QString& password = Password) const;

    // Makes the server misbehave (keys: see tds_server.py). The server re-reads the file at every
    // request; it is written under another name and renamed, so it is never read half-written.
    void setControl(const QJsonObject& control) const;
    void clearControl() const;

    // The call log, oldest first.
    QList<QJsonObject> calls() const;
    // The newest logged call that has this key ("readpass", "photo"); empty when none has.
    QJsonObject lastCall(const QString& key) const;
    // The request messages the server took in the calls logged from this index on: the client's
    // round trips after its login.
    int roundTripsSince(qsizetype firstCall) const;
};
