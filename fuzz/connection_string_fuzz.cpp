// Stored connection strings of any content through the translation for the ODBC driver: no
// crash, and whatever a value holds, the driver reads back exactly the keys the translation
// writes, each once, so no value can add or replace a key.
#include "platform/KioskError.h"
#include "platform/OdbcConnectionString.h"

#include <QRegularExpression>
#include <QStringList>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct OdbcKeys
{
    QStringList keys;
    QStringList values;
};

// The keys of an ODBC string as the FreeTDS driver reads them: a value in braces ends at the
// first "};" or at a '}' that ends the string, any other value at the next ';'.
OdbcKeys readAsTheDriver(const QString& text)
{
    OdbcKeys read;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype equals = text.indexOf(u'=', at);
        check(equals > at);
        read.keys << text.mid(at, equals - at);
        at = equals + 1;
        if (at < text.size() && text[at] == u'{') {
            qsizetype end = text.indexOf(QLatin1String("};"), at);
            if (end < 0) {
                check(text.endsWith(u'}'));
                end = text.size() - 1;
            }
            read.values << text.mid(at + 1, end - at - 1);
            at = end + 2;
        } else {
            qsizetype end = text.indexOf(u';', at);
            if (end < 0)
                end = text.size();
            read.values << text.mid(at, end - at);
            at = end + 1;
        }
    }
    return read;
}

// Driver and Server first, the protocol and character set last, and between them the optional
// keys in their order, each at most once.
void checkKeys(const OdbcKeys& read)
{
    const QStringList optional = {QStringLiteral("Port"), QStringLiteral("Database"),
                                  QStringLiteral("Trusted_Connection"), QStringLiteral("UID"),
                                  QStringLiteral("PWD")};
    const qsizetype count = read.keys.size();
    check(count >= 4);
    check(read.keys[0] == QLatin1String("Driver") && read.values[0] == QLatin1String("FreeTDS"));
    check(read.keys[1] == QLatin1String("Server"));
    check(read.keys[count - 2] == QLatin1String("TDS_Version") &&
          read.values[count - 2] == QLatin1String("7.4"));
    check(read.keys[count - 1] == QLatin1String("ClientCharset") &&
          read.values[count - 1] == QLatin1String("UTF-8"));
    qsizetype next = 0;
    for (qsizetype i = 2; i < count - 2; ++i) {
        const qsizetype position = optional.indexOf(read.keys[i], next);
        check(position >= 0);
        next = position + 1;
    }
    const bool trusted = read.keys.contains(QLatin1String("Trusted_Connection"));
    check(trusted !=
          (read.keys.contains(QLatin1String("UID")) && read.keys.contains(QLatin1String("PWD"))));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString stored =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    check(OdbcConnectionString::loginTimeoutSeconds(stored) > 0);
    QString odbc;
    try {
        odbc = OdbcConnectionString::fromOleDb(stored);
    } catch (const KioskError&) {
        return 0;
    }
    // A string that is ODBC already, or empty, is handed on as it is.
    static const QRegularExpression odbcStart(QStringLiteral("^\\s*(driver|dsn)\\s*="),
                                              QRegularExpression::CaseInsensitiveOption);
    if (stored.trimmed().isEmpty() || odbcStart.match(stored.trimmed()).hasMatch()) {
        check(odbc == stored.trimmed());
        return 0;
    }
    checkKeys(readAsTheDriver(odbc));
    return 0;
}
