#include "tests/support/TdsStandIn.h"

#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <filesystem>

// LoopbackPeer passes each option's value as a path in the peer's scratch folder; an absolute
// value replaces that folder, so these reach the server as written, and a server restarted on
// the same port takes the same login.
const QString TdsStandIn::User = QStringLiteral("/kelvora");
const QString TdsStandIn::Password = QStringLiteral("/Gi;zli}Şifre=7");

TdsStandIn::TdsStandIn(int port)
    : LoopbackPeer("tds_server/tds_server.py", port,
                   {{"--user", User.toStdString()},
                    {"--password", Password.toStdString()},
                    {"--log", "calls.jsonl"},
                    {"--control", "control.json"}})
{
}

QString TdsStandIn::oleDbString(const QString& password) const
{
    // OLE DB quotes a value that holds ';' and doubles the quote character inside it.
    QString quoted = password;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return QStringLiteral("Provider=SQLOLEDB.1;Password=\"%1\";Persist Security Info=True;"
                          "User ID=%2;Initial Catalog=KELVORA;Data Source=127.0.0.1,%3")
        .arg(quoted, User)
        .arg(port());
}

void TdsStandIn::setControl(const QJsonObject& control) const
{
    const std::filesystem::path temporary = file("control.json.tmp");
    QFile written(QString::fromStdString(temporary.string()));
    written.open(QIODevice::WriteOnly | QIODevice::Truncate);
    written.write(QJsonDocument(control).toJson(QJsonDocument::Compact));
    written.close();
    std::filesystem::rename(temporary, file("control.json"));
}

void TdsStandIn::clearControl() const
{
    QFile::remove(QString::fromStdString(file("control.json").string()));
}

QList<QJsonObject> TdsStandIn::calls() const
{
    QFile log(QString::fromStdString(file("calls.jsonl").string()));
    QList<QJsonObject> records;
    if (!log.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (!line.isEmpty())
            records.append(QJsonDocument::fromJson(line).object());
    }
    return records;
}

QJsonObject TdsStandIn::lastCall(const QString& key) const
{
    const QList<QJsonObject> records = calls();
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        if (record->contains(key))
            return *record;
    }
    return {};
}

int TdsStandIn::roundTripsSince(qsizetype firstCall) const
{
    const QList<QJsonObject> records = calls();
    QSet<int> requests;
    for (qsizetype i = firstCall; i < records.size(); ++i) {
        if (records[i].contains(QStringLiteral("request")))
            requests.insert(records[i].value(QStringLiteral("request")).toInt());
    }
    return int(requests.size());
}
