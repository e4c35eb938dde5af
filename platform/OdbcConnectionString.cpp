#include "platform/OdbcConnectionString.h"

#include "platform/KioskError.h"

#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <initializer_list>

namespace {

using OleDbPairs = QMap<QString, QString>; // key in lower case, blanks collapsed → value

const std::initializer_list<const char*> ServerKeys = {"data source", "server", "address", "addr",
                                                       "network address"};
const std::initializer_list<const char*> DatabaseKeys = {"initial catalog", "database"};
const std::initializer_list<const char*> UserKeys = {"user id", "uid", "user"};
const std::initializer_list<const char*> PasswordKeys = {"password", "pwd"};
const std::initializer_list<const char*> IntegratedKeys = {"integrated security",
                                                           "trusted_connection"};
const std::initializer_list<const char*> TimeoutKeys = {"connect timeout", "connection timeout"};

bool isOdbc(const QString& text)
{
    static const QRegularExpression odbcStart(QStringLiteral("^\\s*(driver|dsn)\\s*="),
                                              QRegularExpression::CaseInsensitiveOption);
    return odbcStart.match(text).hasMatch();
}

// A value in quotes (" or '): the same quote doubled stands for itself, and everything up to the
// next ';' after the closing quote is ignored. Returns the value; `at` ends past its ';'.
QString readQuotedValue(const QString& text, qsizetype& at)
{
    const QChar quote = text[at++];
    QString value;
    while (at < text.size()) {
        const QChar c = text[at++];
        if (c != quote) {
            value += c;
            continue;
        }
        if (at < text.size() && text[at] == quote) {
            value += quote;
            ++at;
            continue;
        }
        break;
    }
    const qsizetype end = text.indexOf(u';', at);
    at = end < 0 ? text.size() : end + 1;
    return value;
}

QString readPlainValue(const QString& text, qsizetype& at)
{
    const qsizetype end = text.indexOf(u';', at);
    const QString value = text.mid(at, (end < 0 ? text.size() : end) - at).trimmed();
    at = end < 0 ? text.size() : end + 1;
    return value;
}

// OLE DB's Key=Value pairs joined by ';': key names in any letter case, blanks around keys and
// unquoted values not counting; a later key overrides an earlier one.
OleDbPairs parseOleDb(const QString& text)
{
    OleDbPairs pairs;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype equals = text.indexOf(u'=', at);
        if (equals < 0)
            break;
        const qsizetype semicolon = text.indexOf(u';', at);
        if (semicolon >= 0 && semicolon < equals) { // a part without a value: nothing to keep
            at = semicolon + 1;
            continue;
        }
        const QString key = text.mid(at, equals - at).simplified().toLower();
        at = equals + 1;
        while (at < text.size() && text[at].isSpace())
            ++at;
        const bool quoted = at < text.size() && (text[at] == u'"' || text[at] == u'\'');
        pairs.insert(key, quoted ? readQuotedValue(text, at) : readPlainValue(text, at));
    }
    return pairs;
}

QString valueOf(const OleDbPairs& pairs, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const auto found = pairs.constFind(QString::fromLatin1(key));
        if (found != pairs.constEnd())
            return found.value();
    }
    return {};
}

bool isTrusted(const QString& integratedSecurity)
{
    for (const char* yes : {"sspi", "true", "yes"}) {
        if (integratedSecurity.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

struct ServerAddress
{
    QString server; // host, or host\instance
    QString port;   // empty when none is named
};

// "host", "host,port", "host\instance", optionally after "tcp:". SQL Server's own clients take
// "." and "(local)" for this machine, which FreeTDS does not know. A port wins over an instance
// name, as it does for those clients; FreeTDS would read "host\instance,port" as one instance.
ServerAddress parseDataSource(const QString& dataSource)
{
    QString text = dataSource.trimmed();
    if (text.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive))
        text.remove(0, 4);
    QString port;
    const qsizetype comma = text.indexOf(u',');
    if (comma >= 0) {
        port = text.mid(comma + 1).trimmed();
        text = text.left(comma).trimmed();
    }
    const qsizetype backslash = text.indexOf(u'\\');
    QString host = backslash < 0 ? text : text.left(backslash);
    if (host == QLatin1String(".") ||
        host.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        host = QStringLiteral("localhost");
    if (!port.isEmpty() || backslash < 0)
        return {host, port};
    return {host + text.mid(backslash), port};
}

// The driver installed on Debian 12 (FreeTDS 1.3) ends a braced value at the first "};" and
// takes "}}" as two characters, unlike the ODBC rule of doubling '}' inside braces. So a value is
// braced only when it holds ';' or starts with '{', and one that holds "};" is refused: braced
// or not, the rest of it would be read as further keys.
QString odbcValue(const QString& value)
{
    if (!value.contains(u';') && !value.startsWith(u'{'))
        return value;
    if (value.contains(QLatin1String("};")))
        throw KioskError(QStringLiteral("The connection string holds a value with \"};\", which "
                                        "the FreeTDS ODBC driver cannot take"));
    return u'{' + value + u'}';
}

} // namespace

namespace OdbcConnectionString {

QString fromOleDb(const QString& stored)
{
    const QString text = stored.trimmed();
    if (text.isEmpty() || isOdbc(text))
        return text;

    const OleDbPairs pairs = parseOleDb(text);
    const ServerAddress address = parseDataSource(valueOf(pairs, ServerKeys));
    QStringList parts{QStringLiteral("Driver=FreeTDS"),
                      QStringLiteral("Server=") + odbcValue(address.server)};
    if (!address.port.isEmpty())
        parts << QStringLiteral("Port=") + odbcValue(address.port);
    const QString database = valueOf(pairs, DatabaseKeys);
    if (!database.isEmpty())
        parts << QStringLiteral("Database=") + odbcValue(database);
    if (isTrusted(valueOf(pairs, IntegratedKeys))) {
        parts << QStringLiteral("Trusted_Connection=Yes");
    } else {
        parts << QStringLiteral("UID=") + odbcValue(valueOf(pairs, UserKeys));
        parts << QStringLiteral("PWD=") + odbcValue(valueOf(pairs, PasswordKeys));
    }
    // The kiosk's own texts cross the driver through its Unicode calls; with the client
    // character set named, the driver's narrow calls speak UTF-8 as well.
    parts << QStringLiteral("TDS_Version=7.4") << QStringLiteral("ClientCharset=UTF-8");
    return parts.join(u';');
}

int loginTimeoutSeconds(const QString& stored)
{
    if (isOdbc(stored))
        return DefaultLoginTimeoutSeconds;
    bool number = false;
    const int seconds = valueOf(parseOleDb(stored), TimeoutKeys).toInt(&number);
    return number && seconds > 0 ? seconds : DefaultLoginTimeoutSeconds;
}

} // namespace OdbcConnectionString
