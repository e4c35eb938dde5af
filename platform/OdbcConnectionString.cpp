#include "platform/OdbcConnectionString.h"

#include <QMap>
#include <QStringList>

namespace {

QMap<QString, QString> parsePairs(const QString& text)
{
    QMap<QString, QString> pairs;
    for (const QString& part : text.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = part.indexOf(u'=');
        if (equals < 0)
            continue;
        pairs.insert(part.left(equals).trimmed().toLower(), part.mid(equals + 1).trimmed());
    }
    return pairs;
}

QString braced(const QString& value)
{
    QString escaped = value;
    escaped.replace(u'}', QStringLiteral("}}"));
    return u'{' + escaped + u'}';
}

} // namespace

namespace OdbcConnectionString {

QString fromOleDb(const QString& oleDb)
{
    const QString trimmed = oleDb.trimmed();
    if (trimmed.startsWith(QLatin1String("Driver="), Qt::CaseInsensitive) ||
        trimmed.startsWith(QLatin1String("DSN="), Qt::CaseInsensitive))
        return trimmed;

    const QMap<QString, QString> pairs = parsePairs(trimmed);
    QString server =
        pairs.value(QStringLiteral("data source"), pairs.value(QStringLiteral("server")));
    QString port;
    const qsizetype comma = server.indexOf(u',');
    if (comma >= 0) {
        port = server.mid(comma + 1).trimmed();
        server = server.left(comma).trimmed();
    }
    QStringList parts{QStringLiteral("Driver=FreeTDS"), QStringLiteral("Server=") + braced(server)};
    if (!port.isEmpty())
        parts << QStringLiteral("Port=") + port;
    parts << QStringLiteral("TDS_Version=7.4") << QStringLiteral("ClientCharset=UTF-8");
    const QString database = pairs.value(QStringLiteral("initial catalog"));
    if (!database.isEmpty())
        parts << QStringLiteral("Database=") + braced(database);
    if (pairs.value(QStringLiteral("integrated security"))
            .compare(QLatin1String("SSPI"), Qt::CaseInsensitive) == 0) {
        parts << QStringLiteral("Trusted_Connection=Yes");
    } else {
        parts << QStringLiteral("UID=") + braced(pairs.value(QStringLiteral("user id")));
        parts << QStringLiteral("PWD=") + braced(pairs.value(QStringLiteral("password")));
    }
    return parts.join(u';');
}

} // namespace OdbcConnectionString
