// The database layer through the real driver: the ODBC C API of unixODBC and FreeTDS, against
// the SQL Server stand-in. The kiosk's own read-pass request Q and photo query qResim are used as
// the window defines them, with the stored connection string read from Database.ini.
#include "tests/support/KioskFixture.h"
#include "tests/support/KioskProbe.h"
#include "tests/support/TdsStandIn.h"

#include "platform/KioskError.h"
#include "platform/OdbcConnection.h"
#include "platform/OdbcDataset.h"
#include "screen/KioskLabel.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <algorithm>
#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Drives the kiosk window and bare OdbcConnection objects over real sockets against a TDS server
// that the tests run themselves. The suite shares one server, told by setControl how to misbehave
// and asked through calls and lastCall what it received; tests that stop or restart a server start
// their own. Reads go in through ProcessCard or ProcessBarcode, errors come out in lblErrInfo, and
// data in the fields of Q and qResim. This constant is the prefix that sets a failed or lost link
// apart from an error reported by the server.
const QString ConnectionFailed = QStringLiteral("Bağlantı başarısız oldu. ");
const QString ServiceCard = QStringLiteral("04A2B3C4D5E6F7");   // Ayşe Çağlayan, photo
const QString ApostropheCard = QStringLiteral("KART'0001");     // Oğuz Şahin, photo
const QString NullPhotoCard = QStringLiteral("04F1E2D3C4B5A6"); // Şükrü Ünlü, MARKETID NULL
// In lower case without braces, while the server is expected to receive it in upper case with
// braces.
const QString ForeignTicket = QStringLiteral("c5e1a6c9-3ea4-406e-b479-17d4641af53c"); // 200 KB
const QString ChildTicket = QStringLiteral("052D7910-985F-4F36-8CED-6BF227E65BF1");   // no photo
const QString UsedTicket = QStringLiteral("1F815162-6315-4C99-A312-ED9B73AB8660");    // refused

// Runs the call and returns the text of its KioskError, or an empty string when it succeeded.
// Callers that expect a failure therefore have to check the text, the kind or the state of the
// connection.
QString failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const KioskError& error) {
        return error.message();
    }
    return {};
}

// What kind of failure the call reported; General also when it did not fail.
KioskError::Kind kindOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const KioskError& error) {
        return error.kind();
    }
    return KioskError::Kind::General;
}

// A loopback port that nothing listens on: bound for a moment to learn a free number.
int closedLoopbackPort()
{
    const int socketHandle = socket(AF_INET, SOCK_STREAM, 0);
    // The braces set every member to zero, the port included. Port 0 asks the system to pick a
    // free one when the socket is bound.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(socketHandle, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    // Reads back the number that the system picked. The length goes in as the size of the buffer
    // and comes out as the size used, so it has to be set first.
    getsockname(socketHandle, reinterpret_cast<sockaddr*>(&address), &length);
    // Closing without ever listening gives the port back, so a later connect to it is refused at
    // once instead of waiting.
    close(socketHandle);
    return ntohs(address.sin_port);
}

// Sets up one server for the whole suite and a new window for each test. SetUp clears the server's
// controls, writes both settings files and then creates the window. The helpers below either go
// through the window, like readCard and field, or work on a separate connection, like connectTo
// and probe.
class OdbcDriverTest : public KioskFixture
{
protected:
    static void SetUpTestSuite() { server = new TdsStandIn(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        // The controls live in the shared server and outlast a test, for example one that stopped
        // at a failed assertion before its own clean-up.
        server->clearControl();
        test.realDatabase = true;
        // The 7 comes back later as the @TURNSTILENO argument that the server reports.
        writeConfig(QStringLiteral("[Turnike]\r\nID=7\r\n"));
        // Param1 holds the connection string after EnDeCrypt, not in plain text; tests that point
        // the window at another server write it in the same way.
        writeDatabaseIni(QStringLiteral("[Sql Server Params]\r\nParam1=") +
                         TfMain::EnDeCrypt(server->oleDbString()) + QStringLiteral("\r\n"));
        create();
        // The dataset on its own: the outcome that QAfterOpen drives has tests of its own.
        window->Q->afterOpen = nullptr;
    }

    // Empties FOkunanKartNo before handing over the card. The tables below read the same card
    // several times in a row and need a request for each read.
    void readCard(const QString& card)
    {
        KioskProbe::FOkunanKartNo(*window).clear();
        window->ProcessCard(card);
    }

    // The read-pass argument as the stand-in received it: {"value", "type", "from"}.
    static QJsonObject argument(const QString& name)
    {
        // A key that is absent gives an empty object at each step, so a wrong argument name shows
        // up as a failed comparison and not as a crash.
        return server->lastCall(QStringLiteral("readpass"))
            .value(QStringLiteral("readpass"))
            .toObject()
            .value(name)
            .toObject();
    }

    QString field(const char* name) const
    {
        return window->Q->fieldText(QString::fromLatin1(name));
    }

    // Sets the string first, since connecting uses it. A failure leaves as a KioskError, which
    // callers catch with failureOf or kindOf.
    static OdbcConnection& connectTo(OdbcConnection& connection, const QString& stored)
    {
        connection.setConnectionString(stored);
        connection.setConnected(true);
        return connection;
    }

    // A statement the stand-in answers without touching the sample guests.
    static void probe(OdbcConnection& connection)
    {
        // The dataset is local, so each probe sends its statement anew. A dead link surfaces as an
        // exception from open, before the comparison is reached.
        OdbcDataset dataset(QStringLiteral("probe"), connection);
        dataset.setCommandText(QStringLiteral("select 'x' as X"));
        dataset.addField(QStringLiteral("X"), FieldType::Text);
        dataset.open();
        ASSERT_EQ(dataset.fieldText(QStringLiteral("X")), QStringLiteral("x"));
    }

    // Neither the password nor the whole string shows in a message. (unixODBC names a driver
    // that it cannot load; that is no secret and helps whoever sets the kiosk up.)
    static void expectNoSecretIn(const QString& message, const QString& stored,
                                 const QString& password)
    {
        EXPECT_FALSE(message.contains(password)) << message.toStdString();
        // Every string contains the empty string, so the case without a connection string has to
        // be left out of this check.
        EXPECT_TRUE(stored.isEmpty() || !message.contains(stored)) << message.toStdString();
    }

    static TdsStandIn* server;
};

// A static member needs this definition outside the class. It stays null until SetUpTestSuite
// runs.
TdsStandIn* OdbcDriverTest::server = nullptr;

TEST_F(OdbcDriverTest, TheArgumentsArriveWithTheValuesAndTypesTheKioskSetThem)
{
    struct Case
    {
        const char* name;
        std::function<void()> read;
        QJsonValue ticket;
        QJsonValue card;
        const char* guest;
    };
    // Each row sets one of the two identifiers and expects the other to arrive as null. The
    // apostrophe has to arrive as it is, neither doubled nor ending the text, because the value is
    // bound as a parameter and not pasted into the statement.
    const Case cases[] = {
        {"a card with an apostrophe", [this] { readCard(ApostropheCard); }, QJsonValue::Null,
         ApostropheCard, "Oğuz"},
        {"a ticket in lower case", [this] { window->ProcessBarcode(ForeignTicket); },
         QStringLiteral("{C5E1A6C9-3EA4-406E-B479-17D4641AF53C}"), QJsonValue::Null, "İsmail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.read();
        // Stops at the kiosk's own error text; the comparisons after it would say nothing useful
        // if the read had failed.
        ASSERT_EQ(window->lblErrInfo->text(), QString());
        EXPECT_EQ(field("GUESTNAME"), QString::fromUtf8(c.guest));

        EXPECT_EQ(argument(QStringLiteral("@DATE")).value(QStringLiteral("value")),
                  QStringLiteral("2026-12-15T00:00:00"))
            << "midnight of the kiosk's today";
        EXPECT_EQ(argument(QStringLiteral("@DATE")).value(QStringLiteral("type")),
                  QStringLiteral("datetime2(7)"));
        EXPECT_EQ(argument(QStringLiteral("@TURNSTILENO")).value(QStringLiteral("value")), 7);
        EXPECT_EQ(argument(QStringLiteral("@TURNSTILENO")).value(QStringLiteral("type")),
                  QStringLiteral("smallint"));
        EXPECT_EQ(argument(QStringLiteral("@TICKETID")).value(QStringLiteral("value")), c.ticket);
        EXPECT_EQ(argument(QStringLiteral("@CARDID")).value(QStringLiteral("value")), c.card);
        // Picks the identifier that has a value in this row: the ticket when the card is null,
        // otherwise the card.
        const QJsonObject narrow =
            argument(c.card.isNull() ? QStringLiteral("@TICKETID") : QStringLiteral("@CARDID"));
        // The prefix is enough, as the test leaves the length in parentheses open. An nvarchar
        // type would fail here.
        EXPECT_TRUE(
            narrow.value(QStringLiteral("type")).toString().startsWith(QLatin1String("varchar(")))
            << "narrow text";
    }
}

TEST_F(OdbcDriverTest, TurkishTextAndDateTimesReadBackAsTheKioskShowsThem)
{
    window->ProcessBarcode(ForeignTicket);

    ASSERT_EQ(window->lblErrInfo->text(), QString());
    // These four texts hold letters such as İ, ğ, ş and ı, which a wrong client character set
    // would lose or change.
    EXPECT_EQ(field("GUESTNAME"), QStringLiteral("İsmail"));
    EXPECT_EQ(field("GUESTSURNAME"), QStringLiteral("Ağaoğlu"));
    EXPECT_EQ(field("GUESTTYPE"), QStringLiteral("Yabancı Yetişkin"));
    EXPECT_EQ(field("MESSAGE"), QStringLiteral("Geçiş onaylandı"));
    // In the Turkish regional formats the suite runs with.
    EXPECT_EQ(field("BIRTHDATE"), QStringLiteral("2.11.1979 14:30:00"));
    // No time is shown here, unlike BIRTHDATE above, which carries 14:30.
    EXPECT_EQ(field("VALIDTO"), QStringLiteral("30.06.2031"));
    // The window's widget shows the same text although the fixture removed afterOpen, so its
    // content does not depend on that hook.
    EXPECT_EQ(window->dbeSKTarihi->text(), QStringLiteral("30.06.2031"));
    EXPECT_EQ(window->Q->fieldInt(QStringLiteral("MESSAGEID")), 1);
    EXPECT_EQ(window->Q->fieldInt(QStringLiteral("MARKETID")), 1453);
    EXPECT_EQ(window->Q->fieldInt(QStringLiteral("SUCCESS")), 1);
    EXPECT_EQ(window->Q->fieldInt(QStringLiteral("ISLOCAL")), 0);
    EXPECT_EQ(window->Q->fieldInt(QStringLiteral("LIGHTCODE")), 0);
}

// A text of the given length, cycling through Turkish letters, blanks and a character outside
// the 16-bit range (two UTF-16 units), so every piece a long text comes in ends somewhere else
// in a letter.
QString turkishText(qsizetype length, bool beyondSixteenBits)
{
    // The pattern is 32 UTF-16 units long, or 35 with the extra character and its blank. The
    // length must be at least 1, since back() below needs a character to look at.
    const QString letters = QStringLiteral("Geçiş reddedildi: ĞÜŞİÖÇ ğüşıöç ") +
                            (beyondSixteenBits ? QStringLiteral("𝄞 ") : QString());
    QString text;
    // The loop adds whole patterns and overshoots by less than one, so this room is enough to
    // avoid a reallocation.
    text.reserve(length + letters.size());
    while (text.size() < length)
        text += letters;
    text.truncate(length);
    // The cut may fall inside a surrogate pair, and half a pair is no valid text to send. A length
    // of 33 with the extra character ends on the first half, so 32 units come back. Tests
    // therefore compare with the size of the text and not with the length asked for.
    if (text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

// Whatever its type and length, a text reads back as the database holds it.
TEST_F(OdbcDriverTest, TextsOfEveryTypeAndLengthReadBackWhole)
{
    struct Case
    {
        const char* kind;
        int size; // characters; 0 for max
        QString text;
    };
    // The lengths run from empty to 1048576 characters, so texts that fit in one read and texts
    // that need many are both covered. 128 × "Ç" takes 256 bytes in UTF-16 and in UTF-8 alike. The
    // varchar and text rows leave out the character beyond 16 bits. The row of 30 fills its column
    // exactly, and the last one is empty but not NULL.
    const Case cases[] = {
        {"nvarchar", 0, turkishText(1024 * 1024, true)},
        {"nvarchar", 0, QString(128, QChar(0x00C7))}, // 128 × "Ç"
        {"nvarchar", 0, turkishText(300, true)},
        {"nvarchar", 30, turkishText(30, false)},
        {"varchar", 300, turkishText(300, false)},
        {"varchar", 0, turkishText(100000, false)},
        {"ntext", 0, turkishText(70000, true)},
        {"text", 0, turkishText(5000, false)},
        {"nvarchar", 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1(%2), %3 characters")
                         .arg(QLatin1String(c.kind))
                         .arg(c.size)
                         .arg(c.text.size())
                         .toStdString());
        // Replaces the MESSAGE column of the next answers with this type, size and value; the rest
        // of the guest's row stays as it is.
        server->setControl(
            {{"answer_columns",
              QJsonObject{{"MESSAGE",
                           QJsonObject{{"kind", c.kind}, {"size", c.size}, {"value", c.text}}}}}});
        readCard(ServiceCard);

        ASSERT_EQ(window->lblErrInfo->text(), QString());
        const QString read = field("MESSAGE");
        EXPECT_EQ(read.size(), c.text.size());
        // The form with four iterators stops at the end of the shorter text, so it stays in bounds
        // when the lengths differ.
        const auto difference =
            std::mismatch(read.begin(), read.end(), c.text.begin(), c.text.end()).first;
        // Compared with EXPECT_TRUE so that a failure prints a position and not two texts of a
        // million characters.
        EXPECT_TRUE(read == c.text) << "the first difference is at " << difference - read.begin();
        // Holds for the empty text too: an empty value and a NULL must stay distinguishable.
        EXPECT_FALSE(window->Q->fieldIsNull(QStringLiteral("MESSAGE")));
        // GUESTNAME lies behind the long column, so a text that was not read to its end would show
        // here as well.
        EXPECT_EQ(field("GUESTNAME"), QStringLiteral("Ayşe")) << "the columns after it too";
    }
}

TEST_F(OdbcDriverTest, NullColumnsReadAsZeroAndEmptyText)
{
    struct Case
    {
        const char* name;
        std::function<void()> read;
        const char* column;
    };
    // One column for each kind of type, each NULL for the guest that the row reads.
    const Case cases[] = {
        {"integer", [this] { readCard(NullPhotoCard); }, "MARKETID"},
        {"narrow text", [this] { readCard(NullPhotoCard); }, "FOTOURL"},
        {"date-time", [this] { window->ProcessBarcode(ChildTicket); }, "BIRTHDATE"},
        {"Unicode text", [this] { window->ProcessBarcode(UsedTicket); }, "GUESTNAME"},
        {"date-time of a refusal", [this] { window->ProcessBarcode(UsedTicket); }, "VALIDTO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.read();
        ASSERT_EQ(window->lblErrInfo->text(), QString());
        // The null flag is checked next to the values, since an empty text or a 0 could also be
        // what the database holds.
        EXPECT_TRUE(window->Q->fieldIsNull(QString::fromLatin1(c.column)));
        EXPECT_EQ(field(c.column), QString());
        EXPECT_EQ(window->Q->fieldInt(QString::fromLatin1(c.column)), 0);
    }
    // Q still holds the answer to the last row, the used ticket: its guest columns are NULL, but
    // the reason for the refusal is readable.
    EXPECT_EQ(field("MESSAGE"), QStringLiteral("Bilet daha önce kullanıldı!"));
}

TEST_F(OdbcDriverTest, TheShapeOfTheAnswerDecidesWhetherTheOpenSucceeds)
{
    struct Case
    {
        const char* name;
        QJsonObject control;
        QString error;
        QString guest;
    };
    // A missing column and an error raised by the procedure fail the open. No row is a success
    // with empty fields. Row counts that come before the result set have to be skipped, or the
    // dataset would find no columns. The error of the procedure keeps the driver's text and gets
    // no ConnectionFailed prefix, because the link is intact.
    const Case cases[] = {
        {"a missing column",
         {{"omit_columns", QJsonArray{"MARKETID"}}},
         QStringLiteral("Q: Field 'MARKETID' not found"),
         QString()},
        {"no row", {{"no_row", true}}, QString(), QString()},
        {"row counts before the result set",
         {{"row_counts_before", 2}},
         QString(),
         QStringLiteral("Ayşe")},
        {"an error raised by the procedure",
         {{"readpass_error", QJsonObject{{"number", 50000}, {"message", "Turnike kapalı"}}}},
         QStringLiteral("[FreeTDS][SQL Server]Turnike kapalı"),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each control takes the place of the one before; if omit_columns stayed in force, the
        // rows after it would fail too.
        server->setControl(c.control);
        readCard(ServiceCard);
        EXPECT_EQ(window->lblErrInfo->text(), c.error);
        EXPECT_TRUE(window->db->connected()) << "none of these is a failed connection";
        // A failed open leaves no answer to read fields from.
        if (!c.error.isEmpty())
            continue;
        EXPECT_EQ(field("GUESTNAME"), c.guest);
        EXPECT_EQ(window->Q->fieldInt(QStringLiteral("MESSAGEID")), c.guest.isEmpty() ? 0 : 1);
    }
}

TEST_F(OdbcDriverTest, ThePhotoQueryFindsTheGuestByCardAndByTicket)
{
    struct Case
    {
        const char* name;
        std::function<void()> read;
        QString filter;
        QString uid;
        QSize photoSize;
    };
    // A card has to be looked up by CARDNO and a ticket by UID, which the filter reported by the
    // server shows. In the last row no photo is found, so the UID is empty and the image has no
    // size.
    const Case cases[] = {
        {"card", [this] { readCard(ServiceCard); }, QStringLiteral("CARDNO"),
         QStringLiteral("{B916ABC1-3C79-4FDD-A582-CEE91EB263DD}"), QSize(360, 450)},
        {"card with an apostrophe", [this] { readCard(ApostropheCard); }, QStringLiteral("CARDNO"),
         QStringLiteral("{280E9F9F-FD50-43CF-AFA6-183DC0581D8D}"), QSize(360, 450)},
        {"ticket with a 200 KB photo", [this] { window->ProcessBarcode(ForeignTicket); },
         QStringLiteral("UID"), QStringLiteral("{C5E1A6C9-3EA4-406E-B479-17D4641AF53C}"),
         QSize(1200, 1500)},
        {"ticket without a photo row", [this] { window->ProcessBarcode(ChildTicket); },
         QStringLiteral("UID"), QString(), QSize(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.read();
        // Works on the guest just read, so it has to follow the read in the same row.
        const bool found = window->ShowPhoto();

        ASSERT_EQ(window->lblErrInfo->text(), QString());
        EXPECT_EQ(found, !c.uid.isEmpty());
        EXPECT_EQ(server->lastCall(QStringLiteral("photo"))
                      .value(QStringLiteral("photo"))
                      .toObject()
                      .value(QStringLiteral("filter")),
                  c.filter);
        EXPECT_EQ(window->qResim->fieldText(QStringLiteral("UID")), c.uid);
        const QByteArray photo = window->qResim->fieldBytes(QStringLiteral("PHOTO"));
        // Empty data gives a null image whose size is 0 by 0, so the row without a photo needs no
        // branch of its own.
        EXPECT_EQ(QImage::fromData(photo, "JPG").size(), c.photoSize);
        if (c.photoSize.width() == 1200) {
            // The bound is 194560 bytes, a little below the size of the stored photo; a blob cut
            // at a smaller buffer would fall short of it.
            EXPECT_GT(photo.size(), 190 * 1024);
        }
        if (found) {
            // FF D9 is the end marker of a JPEG. A photo that lost its tail can still decode to
            // its full dimensions, so the size check alone would miss the loss.
            EXPECT_TRUE(photo.endsWith("\xFF\xD9")) << "the whole JPEG arrived";
        }
    }
}

TEST_F(OdbcDriverTest, ATurnstileNumberThatIsNoSmallIntFailsBeforeTheServerIsAsked)
{
    // The shared server keeps the calls of earlier tests, so the loop at the end starts from this
    // count.
    const auto callsBefore = server->calls().size();
    // 70000 is above 32767. It is changed after the window was created, so the scan has to use the
    // current setting and not the 7 written by SetUp.
    changeSetting(configIni(), QStringLiteral("Turnike"), QStringLiteral("ID"),
                  QStringLiteral("70000"));
    window->ProcessBarcode(ForeignTicket);

    EXPECT_EQ(window->lblErrInfo->text(),
              QStringLiteral("'70000' is out of the range of a 16-bit integer (-32768 to 32767)"));
    for (qsizetype i = callsBefore; i < server->calls().size(); ++i)
        EXPECT_FALSE(server->calls()[i].contains(QStringLiteral("readpass")));
}

TEST_F(OdbcDriverTest, AConnectionThatCannotBeMadeIsReportedAsAFailedConnection)
{
    // Declared outside the loop so that its port stays open while the table is used.
    const SilentListener silent;
    // The ';' forces the password to be quoted or braced, and the letter outside ASCII makes it
    // pass through the character conversion.
    const QString secret = QStringLiteral("Zq9-Gizli;Şifre");
    const QString login = QStringLiteral(";User ID=kiosk;Password=\"%1\"").arg(secret);
    struct Case
    {
        const char* name;
        QString stored;
    };
    // The four rows fail at different points: at the refused connect, while waiting for the login,
    // at loading the driver and before there is anything to connect to. All have to look the same
    // to the caller, in the prefix and in the kind. The third row names a Driver and so is already
    // in ODBC form, hence the braces around its password.
    const Case cases[] = {
        {"nothing listens on the port",
         QStringLiteral("Data Source=127.0.0.1,%1").arg(closedLoopbackPort()) + login},
        {"a server that never answers the login",
         QStringLiteral("Connect Timeout=1;Data Source=127.0.0.1,%1").arg(silent.port()) + login},
        {"a driver that is not installed",
         QStringLiteral("Driver=Zq9 Driver;Server=127.0.0.1;PWD={%1}").arg(secret)},
        {"no connection string", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdbcConnection connection;
        QElapsedTimer clock;
        clock.start();
        const QString message = failureOf([&] { connectTo(connection, c.stored); });

        EXPECT_TRUE(message.startsWith(ConnectionFailed)) << message.toStdString();
        EXPECT_GT(message.size(), ConnectionFailed.size()) << "the driver's own text follows";
        // A second attempt on the same object, since each helper returns just one part of the
        // error. The clock below therefore covers two attempts: about 2 s for the silent server,
        // while a single default time-out of 15 s would already break the limit.
        EXPECT_EQ(kindOf([&] { connectTo(connection, c.stored); }),
                  KioskError::Kind::ConnectFailed);
        EXPECT_FALSE(connection.connected());
        EXPECT_LT(clock.elapsed(), 10000) << "the short Connect Timeout, not the default 15 s";
        expectNoSecretIn(message, c.stored, secret);
    }
}

TEST_F(OdbcDriverTest, ALoginTheServerRefusesKeepsTheServersWords)
{
    OdbcConnection connection;
    const QString wrong = QStringLiteral("Zq9-Yanlış;Şifre");
    // The server's own string with another password, so the login reaches the server and is
    // refused there.
    const QString stored = server->oleDbString(wrong);
    const QString message = failureOf([&] { connectTo(connection, stored); });

    EXPECT_TRUE(message.contains(QStringLiteral("Login failed for user '/kelvora'.")))
        << message.toStdString();
    // The text and the kind are separate: the message keeps the server's words without the prefix,
    // yet the kind still says that no connection was made.
    EXPECT_FALSE(message.startsWith(ConnectionFailed));
    EXPECT_EQ(kindOf([&] { connectTo(connection, stored); }), KioskError::Kind::ConnectFailed);
    EXPECT_FALSE(connection.connected());
    expectNoSecretIn(message, stored, wrong);
}

TEST_F(OdbcDriverTest, ALinkTheServerDropsIsAFailedConnectionUntilReconnected)
{
    OdbcConnection connection;
    connectTo(connection, server->oleDbString());
    // Shows that the link works before it is dropped; otherwise the failure below could have
    // another cause.
    probe(connection);

    server->setControl({{"drop_connection", true}});
    const QString message = failureOf([&] { probe(connection); });

    EXPECT_EQ(message, ConnectionFailed +
                           QStringLiteral("[FreeTDS][SQL Server]Unexpected EOF from the server"));
    EXPECT_FALSE(connection.connected()) << "the driver says the link is dead";
    expectNoSecretIn(message, server->oleDbString(), TdsStandIn::Password);

    // Cleared before the reconnect, or the server would drop the new link as well.
    server->clearControl();
    connection.setConnected(false);
    connection.setConnected(true);
    probe(connection);

    // The failure is repeated to look at its kind. A link that was up and broke is ConnectionLost,
    // whereas one that could not be made is ConnectFailed.
    server->setControl({{"drop_connection", true}});
    EXPECT_EQ(kindOf([&] { probe(connection); }), KioskError::Kind::ConnectionLost);
    server->clearControl();
}

TEST_F(OdbcDriverTest, AfterTheServerStopsTheNextCallFailsAndAReconnectWorksOnceItIsBack)
{
    // A server of its own, because stopping the shared one would break the other tests.
    auto stopped = std::make_unique<TdsStandIn>();
    // Kept for later, since the connection string names this port and the new server has to listen
    // on the same one.
    const int port = stopped->port();
    OdbcConnection connection;
    connectTo(connection, stopped->oleDbString());
    probe(connection);

    stopped->stop();
    const QString message = failureOf([&] { probe(connection); });
    EXPECT_TRUE(message.startsWith(ConnectionFailed)) << message.toStdString();
    EXPECT_FALSE(connection.connected());
    // Both steps are inside the lambda, so an exception from either is caught. Closing the dead
    // link must not hide the failure to open a new one.
    EXPECT_TRUE(failureOf([&] {
                    connection.setConnected(false);
                    connection.setConnected(true);
                }).startsWith(ConnectionFailed))
        << "nothing listens while the server is down";

    // Destroys the old server before the new one takes over its port.
    stopped.reset();
    const TdsStandIn back(port);
    connection.setConnected(false);
    connection.setConnected(true);
    probe(connection);
    EXPECT_TRUE(connection.connected());
}

// The server closed the old link when it stopped; the first guest after the restart is answered
// over a new link, and the request reaches the procedure once.
TEST_F(OdbcDriverTest, AfterTheServerRestartsTheFirstScanIsAnsweredAndSentOnce)
{
    auto restarted = std::make_unique<TdsStandIn>();
    const int port = restarted->port();
    // SetUp wrote the address of the shared server. The test relies on the first scan connecting
    // with the string written here.
    writeDatabaseIni(QStringLiteral("[Sql Server Params]\r\nParam1=") +
                     TfMain::EnDeCrypt(restarted->oleDbString()) + QStringLiteral("\r\n"));
    // Makes the link that the first restart then breaks.
    window->ProcessBarcode(ForeignTicket);
    ASSERT_EQ(window->lblErrInfo->text(), QString());

    // Three rounds, because each restart breaks the link that the round before it made; a recovery
    // that works just once would fail in the second.
    for (int restart = 1; restart <= 3; ++restart) {
        SCOPED_TRACE(restart);
        // The old server has to be gone before make_unique runs. Assigning alone would build the
        // new server first, while the port is still in use.
        restarted.reset();
        restarted = std::make_unique<TdsStandIn>(port);

        window->ProcessBarcode(ForeignTicket);

        EXPECT_EQ(window->lblErrInfo->text(), QString());
        EXPECT_EQ(field("GUESTNAME"), QStringLiteral("İsmail"));
        // The new server starts with an empty list of calls, so no earlier count has to be
        // subtracted. The sum must be 1: 0 would mean a lost request, 2 a ticket presented twice.
        int readPasses = 0;
        for (const QJsonObject& call : restarted->calls())
            readPasses += call.contains(QStringLiteral("readpass")) ? 1 : 0;
        EXPECT_EQ(readPasses, 1);
    }
}

// The server took the request and dropped the link before answering: the procedure may have run
// and used the ticket up, so the request is not sent again, and the guest sees the failure.
TEST_F(OdbcDriverTest, ARequestThatMayHaveReachedTheProcedureIsNeverSentAgain)
{
    // Opens the link first, so that the drop below hits the request and not a login.
    window->ProcessBarcode(ForeignTicket);
    ASSERT_EQ(window->lblErrInfo->text(), QString());
    // Calls before this position belong to the scan above or to earlier tests.
    const qsizetype callsBefore = server->calls().size();

    server->setControl({{"drop_connection", true}});
    window->ProcessBarcode(ForeignTicket);
    server->clearControl();

    EXPECT_EQ(window->lblErrInfo->text(),
              ConnectionFailed +
                  QStringLiteral("[FreeTDS][SQL Server]Unexpected EOF from the server"));
    int sent = 0;
    const QList<QJsonObject> calls = server->calls();
    for (qsizetype i = callsBefore; i < calls.size(); ++i) {
        // The whole record is searched for the name of the procedure, so the request is counted
        // wherever in the record it appears.
        const QByteArray call = QJsonDocument(calls[i]).toJson();
        sent += call.contains("SP_PORTAL_TOUR_READPASS") ? 1 : 0;
    }
    EXPECT_EQ(sent, 1);
    EXPECT_TRUE(window->db->connected()) << "the lost link was made again at once";

    // The link made after the failure is usable: a new scan, started by the guest, goes through
    // without an error.
    window->ProcessBarcode(ForeignTicket);
    EXPECT_EQ(window->lblErrInfo->text(), QString());
}

// Each connect to a server that accepts and never answers holds the window for the login
// time-out (1 s here, 15 s by default); a read pays it once, not twice.
TEST_F(OdbcDriverTest, AServerThatNeverAnswersTheLoginIsAskedOncePerRead)
{
    // Appends a time-out of 1 s, so that the two failing reads below take seconds and not half a
    // minute.
    writeDatabaseIni(
        QStringLiteral("[Sql Server Params]\r\nParam1=") +
        TfMain::EnDeCrypt(server->oleDbString() + QStringLiteral(";Connect Timeout=1")) +
        QStringLiteral("\r\n"));
    // Counts the logins that the server accepted and left unanswered. Each one stands for a full
    // time-out during which the window does not react.
    const auto silentLogins = [] {
        int count = 0;
        for (const QJsonObject& call : server->calls())
            count += call.value(QStringLiteral("kind")) == QStringLiteral("silent_login") ? 1 : 0;
        return count;
    };
    server->setControl({{"silent_login", true}});
    const int before = silentLogins();

    window->ProcessBarcode(ForeignTicket);
    EXPECT_TRUE(window->lblErrInfo->text().startsWith(ConnectionFailed))
        << window->lblErrInfo->text().toStdString();
    // Two would mean that the read had tried to reconnect after its first login failed, doubling
    // the wait.
    EXPECT_EQ(silentLogins() - before, 1);

    readCard(ServiceCard);
    EXPECT_TRUE(window->lblErrInfo->text().startsWith(ConnectionFailed));
    EXPECT_EQ(silentLogins() - before, 2) << "the next read tries again, once";

    // With the control gone the same window recovers on its next read, without a restart of the
    // kiosk.
    server->clearControl();
    window->ProcessBarcode(ForeignTicket);
    EXPECT_EQ(window->lblErrInfo->text(), QString());
    EXPECT_EQ(field("GUESTNAME"), QStringLiteral("İsmail"));
}

TEST_F(OdbcDriverTest, ACardReadWhileTheServerIsDownIsReportedAndTheNextCardReadSucceeds)
{
    auto restarted = std::make_unique<TdsStandIn>();
    const int port = restarted->port();
    writeDatabaseIni(QStringLiteral("[Sql Server Params]\r\nParam1=") +
                     TfMain::EnDeCrypt(restarted->oleDbString()) + QStringLiteral("\r\n"));
    window->ProcessCard(ServiceCard);
    ASSERT_EQ(window->lblErrInfo->text(), QString());

    restarted.reset();
    // ProcessCard is used directly here, with an empty card in between, as when a guest lifts the
    // card and puts it down again. The readCard helper would skip that step.
    window->ProcessCard(QString()); // the card taken away
    window->ProcessCard(ServiceCard);
    EXPECT_TRUE(window->lblErrInfo->text().startsWith(ConnectionFailed))
        << window->lblErrInfo->text().toStdString();
    // The text alone is not enough: the label has to be visible for the guest to learn of the
    // failure.
    EXPECT_FALSE(window->lblErrInfo->isHidden());
    EXPECT_FALSE(window->db->connected()) << "nothing listens, so the reconnect failed";

    // The pointer is empty by now, so the port is free and can be taken again.
    restarted = std::make_unique<TdsStandIn>(port);
    window->ProcessCard(QString());
    window->ProcessCard(ServiceCard);
    EXPECT_EQ(window->lblErrInfo->text(), QString());
    EXPECT_EQ(field("GUESTNAME"), QStringLiteral("Ayşe"));
}

TEST_F(OdbcDriverTest, AStatementThatRunsTooLongIsCancelledAndOnlyADeadLinkIsAFailedConnection)
{
    OdbcConnection connection;
    // One second, well below the delays of 3 and 5 s set below, so the statement times out before
    // an answer can come.
    connection.setCommandTimeout(1);
    connectTo(connection, server->oleDbString());

    server->setControl({{"delay_seconds", 3}});
    const QString cancelled = failureOf([&] { probe(connection); });
    // No ConnectionFailed prefix: the statement was cancelled, but the server is still there.
    EXPECT_TRUE(cancelled.startsWith(QLatin1String("[FreeTDS][SQL Server]Timeout expired")))
        << cancelled.toStdString();
    EXPECT_TRUE(connection.connected()) << "the server acknowledged the cancel";
    server->clearControl();
    // The same link carries the next statement without a reconnect, so no remainder of the
    // cancelled answer is left on it.
    probe(connection);

    // Stopped while it delays its answer, the server can acknowledge nothing.
    server->setControl({{"delay_seconds", 5}});
    // Pausing stops the whole server, so it cannot even read the cancel. The delay alone, as
    // above, leaves it able to acknowledge.
    server->pause();
    const QString unanswered = failureOf([&] { probe(connection); });
    // The server has to run again before the reconnect below can get an answer to its login.
    server->resume();
    server->clearControl();
    EXPECT_TRUE(unanswered.startsWith(ConnectionFailed)) << unanswered.toStdString();
    EXPECT_FALSE(connection.connected()) << "a cancel that is never acknowledged kills the link";
    connection.setConnected(true);
    probe(connection);
}

// What the event loop's worst case counts for the database: against a server that has stopped
// answering, a login gives up once after its time-out, while a statement waits its time-out for
// the answer and then as long again for the acknowledgement of its cancel.
TEST_F(OdbcDriverTest, ASilentServerHoldsALoginOnceAndAStatementTwiceItsTimeOut)
{
    const SilentListener silent;
    OdbcConnection login;
    QElapsedTimer clock;
    clock.start();
    // The result is not used, as the test is about how long the failure takes.
    failureOf([&] {
        connectTo(login, QStringLiteral("Connect Timeout=3;Data Source=127.0.0.1,%1;User ID=k")
                             .arg(silent.port()));
    });
    const qint64 loginMs = clock.elapsed();
    // The bounds fit one time-out of 3 s: a little less for timer inaccuracy, and below the 6 s
    // that a second attempt would take.
    EXPECT_GE(loginMs, 2900);
    EXPECT_LT(loginMs, 5500) << "a login waits its time-out once";

    OdbcConnection connection;
    connection.setCommandTimeout(3);
    connectTo(connection, server->oleDbString());
    // Ten seconds is longer than both waits together, so no late answer can end the statement
    // early.
    server->setControl({{"delay_seconds", 10}});
    server->pause();
    // Restarted after the connect, so the login of this connection does not count towards the
    // statement.
    clock.restart();
    failureOf([&] { probe(connection); });
    const qint64 statementMs = clock.elapsed();
    server->resume();
    server->clearControl();
    // Two waits of 3 s make about 6 s; the upper bound lies below the 9 s of a third one.
    EXPECT_GE(statementMs, 5900) << "a statement waits again for its cancel";
    EXPECT_LT(statementMs, 8500);
}

} // namespace
