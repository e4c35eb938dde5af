// The stored OLE DB connection string as the ODBC string and login time-out it becomes.
#include "platform/KioskError.h"
#include "platform/OdbcConnectionString.h"

#include <gtest/gtest.h>

namespace {

// Checks two functions of OdbcConnectionString against tables of literal strings: fromOleDb, which
// turns a stored OLE DB string into an ODBC string, and loginTimeoutSeconds, which takes the
// time-out from the same stored string. Results are compared whole, so key order, bracing and
// ending all count. Tail is the ending of the translated strings; strings that are ODBC already
// pass through without it. A value that cannot be carried over has its own test, because fromOleDb
// throws there instead of returning. No connection is opened.
const QString Tail = QStringLiteral(";TDS_Version=7.4;ClientCharset=UTF-8");

struct TranslationCase
{
    const char* name;
    QString stored;
    // Equal to stored where the string already names a Driver or DSN, since such a string is
    // handed on unchanged.
    QString odbc;
};

TEST(ConnectionStringTest, OleDbKeysBecomeAFreeTdsStringForTheSameServer)
{
    // The expected order is Driver, Server, Port, Database, UID, PWD, whatever order the stored
    // keys have. A value is braced when it contains ';' or starts with '{'; a '}' inside it is not
    // doubled. So the quoted password x;Server=evil}y becomes PWD={x;Server=evil}y}, one value and
    // not a second Server key.
    const TranslationCase cases[] = {
        {"as a site stores it",
         QStringLiteral("Provider=SQLOLEDB.1;Password=tur2018;Persist Security Info=True;"
                        "User ID=kiosk;Initial Catalog=TURDB;Data Source=dbsrv"),
         QStringLiteral("Driver=FreeTDS;Server=dbsrv;Database=TURDB;UID=kiosk;PWD=tur2018") + Tail},
        {"host and port",
         QStringLiteral("Provider=SQLOLEDB.1;Data Source=10.1.2.3,1533;User ID=k;Password=p"),
         QStringLiteral("Driver=FreeTDS;Server=10.1.2.3;Port=1533;UID=k;PWD=p") + Tail},
        {"named instance",
         QStringLiteral("Data Source=dbsrv\\SQLEXPRESS;Initial Catalog=TURDB;User ID=k;"
                        "Password=p"),
         QStringLiteral("Driver=FreeTDS;Server=dbsrv\\SQLEXPRESS;Database=TURDB;UID=k;PWD=p") +
             Tail},
        {"a port wins over the instance",
         QStringLiteral("Data Source=dbsrv\\SQLEXPRESS,1533;User ID=k;Password=p"),
         QStringLiteral("Driver=FreeTDS;Server=dbsrv;Port=1533;UID=k;PWD=p") + Tail},
        {"this machine and a protocol prefix",
         QStringLiteral("Data Source=tcp:.\\SQLEXPRESS;User ID=k;Password=p"),
         QStringLiteral("Driver=FreeTDS;Server=localhost\\SQLEXPRESS;UID=k;PWD=p") + Tail},
        {"keys in any case and order, blanks around them",
         QStringLiteral(" data source = dbsrv ; PASSWORD=p ;initial CATALOG=TURDB;uSeR iD=k;"
                        "provider=sqloledb"),
         QStringLiteral("Driver=FreeTDS;Server=dbsrv;Database=TURDB;UID=k;PWD=p") + Tail},
        {"quoted values",
         QStringLiteral("Data Source=dbsrv;User ID='o''brien';Password=\"a b;\"\"c\"\" \""),
         QStringLiteral("Driver=FreeTDS;Server=dbsrv;UID=o'brien;PWD={a b;\"c\" }") + Tail},
        {"a password with ';' and '}' is braced and cannot add keys",
         QStringLiteral("Data Source=dbsrv;User ID=k;Password=\"x;Server=evil}y\""),
         QStringLiteral("Driver=FreeTDS;Server=dbsrv;UID=k;PWD={x;Server=evil}y}") + Tail},
        {"a '}' alone needs no braces", QStringLiteral("Data Source=dbsrv;User ID=k;Password=a}b"),
         QStringLiteral("Driver=FreeTDS;Server=dbsrv;UID=k;PWD=a}b") + Tail},
        {"a value that starts with '{'",
         QStringLiteral("Data Source=dbsrv;User ID=k;Password={abc"),
         QStringLiteral("Driver=FreeTDS;Server=dbsrv;UID=k;PWD={{abc}") + Tail},
        {"integrated security",
         QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info="
                        "False;Initial Catalog=TURDB;Data Source=dbsrv"),
         QStringLiteral("Driver=FreeTDS;Server=dbsrv;Database=TURDB;Trusted_Connection=Yes") +
             Tail},
        {"ODBC string with a driver",
         QStringLiteral("Driver={ODBC Driver 18 for SQL Server};Server=tcp:dbsrv,1433;"
                        "Database=TURDB;UID=k;PWD={a;b};Encrypt=yes"),
         QStringLiteral("Driver={ODBC Driver 18 for SQL Server};Server=tcp:dbsrv,1433;"
                        "Database=TURDB;UID=k;PWD={a;b};Encrypt=yes")},
        {"ODBC string with a data source name", QStringLiteral("dsn=Kiosk;UID=k;PWD=p"),
         QStringLiteral("dsn=Kiosk;UID=k;PWD=p")},
        {"empty", QString(), QString()},
    };
    for (const TranslationCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OdbcConnectionString::fromOleDb(c.stored), c.odbc);
    }
}

TEST(ConnectionStringTest, AValueWithBraceSemicolonIsRefusedWithoutShowingIt)
{
    // The sequence "};" would end a braced value early, so this password has no ODBC form and the
    // translation must throw.
    try {
        OdbcConnectionString::fromOleDb(
            QStringLiteral("Data Source=dbsrv;User ID=k;Password=\"se};cret\""));
        // Reached when nothing was thrown; without it a silent success would pass the test.
        FAIL() << "no error";
    } catch (const KioskError& error) {
        // The message may end up on the kiosk's screen, so it must not quote the password.
        EXPECT_FALSE(error.message().contains(QLatin1String("se};cret")));
        EXPECT_TRUE(error.message().contains(QLatin1String("FreeTDS")));
    }
}

struct TimeoutCase
{
    const char* stored;
    int seconds;
};

TEST(ConnectionStringTest, TheLoginTimeOutComesFromConnectTimeoutOrIsAdosDefault)
{
    // Both spellings of the key count, in any case and with blanks around '='. Zero, text that is
    // no number and an absent key all give 15. A string that names a Driver is ODBC already, so
    // its Connect Timeout=4 is not read and the result is 15 as well.
    const TimeoutCase cases[] = {
        {"Data Source=dbsrv;Connect Timeout=4", 4},
        {"Data Source=dbsrv;connection timeout = 30", 30},
        {"Data Source=dbsrv", 15},
        {"Data Source=dbsrv;Connect Timeout=0", 15},
        {"Data Source=dbsrv;Connect Timeout=soon", 15},
        {"Driver=FreeTDS;Server=dbsrv;Connect Timeout=4", 15},
        {"", 15},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(OdbcConnectionString::loginTimeoutSeconds(QString::fromLatin1(c.stored)),
                  c.seconds);
    }
}

} // namespace
