// The rules every dataset keeps, whatever driver runs it: ":NAME" markers, parameters converted
// to their declared types, the order of the open's steps, and how fields read.
#include "platform/KioskError.h"
#include "tests/support/FakeDatabase.h"

#include <QDateTime>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// Runs datasets against an in-memory database to check what happens between setting a parameter
// and reading a field. bindMarkers is tested alone first; the other tests share the DatasetTest
// fixture, whose dataset sends its command through a fake connection to a FakeDatabase. That
// database records each command in calls and gets its reply from the answer callback. A test sets
// parameters and a reply, opens the dataset, then looks at the recorded call, the error text or
// the fields. Opening an open dataset does nothing, so a test that opens again with new data has
// to close first.
struct MarkerCase
{
    const char* commandText;
    const char* statement;
    // One name for each question mark, in the same order. A marker used twice is listed twice,
    // because a "?" is filled by position and not by name.
    QStringList names;
};

TEST(DatasetRulesTest, MarkersBecomeQuestionMarksInTheOrderTheyStand)
{
    // Text inside quotes is left alone, and a doubled quote does not end it: in 'it''s :X' the :X
    // is still inside the literal. A name starts with a letter and runs as far as letters, digits
    // and underscores go, so :ALAN is one marker and not :A followed by LAN, while :1 is no marker
    // at all.
    const MarkerCase cases[] = {
        {"exec P @A = :A, @B=:B_2", "exec P @A = ?, @B=?", {"A", "B_2"}},
        {"select ':NOT' + x from t where y = :Y", "select ':NOT' + x from t where y = ?", {"Y"}},
        {"select 'it''s :X' where a=:A and b=':B'",
         "select 'it''s :X' where a=? and b=':B'",
         {"A"}},
        {"select :A, :A", "select ?, ?", {"A", "A"}},
        {"select 1 where t = '10:30' and u = :1", "select 1 where t = '10:30' and u = :1", {}},
        {"where a=:ALAN", "where a=?", {"ALAN"}},
    };
    for (const MarkerCase& c : cases) {
        SCOPED_TRACE(c.commandText);
        const BoundStatement bound = bindMarkers(QString::fromLatin1(c.commandText));
        EXPECT_EQ(bound.statement, QString::fromLatin1(c.statement));
        EXPECT_EQ(bound.markerNames, c.names);
    }
}

// One dataset on a fake connection, declared like the kiosk's read-pass request.
class DatasetTest : public ::testing::Test
{
protected:
    // The parameters are declared in another order than their markers stand in the command: DATE
    // comes first here, CARDID first there. That difference lets a test tell marker order from
    // declaration order.
    DatasetTest()
    {
        dataset.setCommandText(
            QStringLiteral("exec P @CARDID = :CARDID, @DATE = :DATE, @NO = :TURNSTILENO, "
                           "@TICKETID = :TICKETID"));
        dataset.addParameter(QStringLiteral("DATE"), ParamType::DateTime);
        dataset.addParameter(QStringLiteral("TURNSTILENO"), ParamType::SmallInt);
        dataset.addParameter(QStringLiteral("TICKETID"), ParamType::Guid);
        dataset.addParameter(QStringLiteral("CARDID"), ParamType::AnsiString, 20);
        dataset.addField(QStringLiteral("MESSAGEID"), FieldType::Word);
        dataset.addField(QStringLiteral("MESSAGE"), FieldType::Text);
        dataset.addField(QStringLiteral("BIRTHDATE"), FieldType::DateTime);
        dataset.addField(QStringLiteral("ISLOCAL"), FieldType::Boolean);
        dataset.addField(QStringLiteral("UID"), FieldType::Guid);
        dataset.addField(QStringLiteral("PHOTO"), FieldType::Bytes);
        dataset.addField(QStringLiteral("LIGHTCODE"), FieldType::Integer);
        // Gives every test a working reply from the start: one row in which each column is NULL.
        answerWith({});
    }

    // Sets the reply to one row that holds the given values. Columns left out of the map are still
    // listed in the answer, so they read as NULL and do not count as missing.
    void answerWith(const QVariantMap& row)
    {
        // The row is copied into the callback because the argument is often a temporary that is
        // gone by the time open asks for it. The column list is read through this at the moment of
        // the call.
        database.answer = [this, row](const DatasetCall&) {
            SqlAnswer answer;
            answer.columns = columns;
            answer.firstRow = row;
            return answer;
        };
    }

    // Fills all four parameters but varies just two: the date is fixed and the card is null. A
    // test that needs a card sets it after this call, or it would be overwritten.
    void setParameters(const QVariant& turnstile, const QVariant& ticket)
    {
        dataset.setParameter(QStringLiteral("DATE"), QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
        dataset.setParameter(QStringLiteral("TURNSTILENO"), turnstile);
        dataset.setParameter(QStringLiteral("TICKETID"), ticket);
        dataset.setParameter(QStringLiteral("CARDID"), QVariant());
    }

    // Opens the dataset and turns a KioskError into its text; an empty result means that the open
    // succeeded. An exception of another type passes through and fails the test.
    QString openError()
    {
        try {
            dataset.open();
        } catch (const KioskError& error) {
            return error.message();
        }
        return {};
    }

    // The order matters to the test that lists column types, because those types are matched to
    // these names by position.
    QStringList columns{QStringLiteral("MESSAGEID"), QStringLiteral("MESSAGE"),
                        QStringLiteral("BIRTHDATE"), QStringLiteral("ISLOCAL"),
                        QStringLiteral("UID"),       QStringLiteral("PHOTO"),
                        QStringLiteral("LIGHTCODE")};
    // Members are built in the order they are declared and destroyed in reverse. The connection
    // refers to the database, and the dataset to both, so the database has to stay first and the
    // dataset last.
    FakeDatabase database;
    FakeConnection connection{database};
    FakeDataset dataset{QStringLiteral("Q"), connection, database};
};

TEST_F(DatasetTest, ParametersGoInMarkerOrderConvertedToTheirDeclaredTypes)
{
    // The number goes in as text and the ticket in lower case without braces, so the checks below
    // can see that both were converted.
    setParameters(QStringLiteral("7"), QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    dataset.setParameter(QStringLiteral("CARDID"), QStringLiteral("04'A2"));
    dataset.open();

    // An assertion, because the next line takes element 0 and would read past the end of an empty
    // list.
    ASSERT_EQ(database.calls.size(), 1u);
    const DatasetCall& call = database.calls[0];
    EXPECT_EQ(call.statement, QStringLiteral("exec P @CARDID = ?, @DATE = ?, @NO = ?, "
                                             "@TICKETID = ?"));
    QStringList names;
    for (const SqlParameter& p : call.parameters)
        names << p.name;
    EXPECT_EQ(names, (QStringList{"CARDID", "DATE", "TURNSTILENO", "TICKETID"}));
    EXPECT_EQ(call.parameter(QStringLiteral("CARDID")), QVariant(QStringLiteral("04'A2")));
    EXPECT_EQ(call.parameter(QStringLiteral("DATE")),
              QVariant(QDateTime(QDate(2026, 3, 1), QTime(0, 0))));
    // The type is checked apart from the value: toInt() also gives 7 for the text "7", so the
    // value alone would not prove the conversion to a 16-bit number.
    EXPECT_EQ(call.parameter(QStringLiteral("TURNSTILENO")).metaType(),
              QMetaType::fromType<short>());
    EXPECT_EQ(call.parameter(QStringLiteral("TURNSTILENO")).toInt(), 7);
    // A GUID travels as text, in braces and upper case, whichever form was set.
    EXPECT_EQ(call.parameter(QStringLiteral("TICKETID")),
              QVariant(QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}")));
}

TEST_F(DatasetTest, ANullParameterStaysNullWithItsDeclaredType)
{
    // An empty QVariant carries no type, so the types expected below can come from nowhere but the
    // addParameter calls in the fixture.
    dataset.setParameter(QStringLiteral("DATE"), QVariant());
    dataset.setParameter(QStringLiteral("TURNSTILENO"), QVariant());
    dataset.setParameter(QStringLiteral("TICKETID"), QVariant());
    dataset.setParameter(QStringLiteral("CARDID"), QVariant());
    dataset.open();

    const DatasetCall& call = database.calls.at(0);
    // A GUID parameter is sent as text, so its null is a QString null, just like that of the
    // narrow text parameter.
    const std::pair<const char*, QMetaType> expected[] = {
        {"DATE", QMetaType::fromType<QDateTime>()},
        {"TURNSTILENO", QMetaType::fromType<short>()},
        {"TICKETID", QMetaType::fromType<QString>()},
        {"CARDID", QMetaType::fromType<QString>()},
    };
    for (const auto& [name, type] : expected) {
        SCOPED_TRACE(name);
        const QVariant value = call.parameter(QString::fromLatin1(name));
        EXPECT_TRUE(value.isNull());
        EXPECT_EQ(value.metaType(), type);
    }
}

struct ConversionCase
{
    QVariant turnstile;
    QVariant ticket;
    QString error; // empty: the command runs
};

TEST_F(DatasetTest, AValueThatDoesNotFitItsTypeFailsTheOpenBeforeTheCommandRuns)
{
    // Each failing row has one bad value, so its message does not depend on which parameter is
    // converted first. The limits are tested from both sides: 32768 and -32769 are one step
    // outside, -32768 is still accepted. The first bad GUID is one digit short, the second has '+'
    // where a dash belongs. The last row shows that a QUuid is taken as well as text.
    const ConversionCase cases[] = {
        {QStringLiteral("abc"), QVariant(), QStringLiteral("'abc' is not a valid integer value")},
        {QStringLiteral(""), QVariant(), QStringLiteral("'' is not a valid integer value")},
        {QStringLiteral("32768"), QVariant(),
         QStringLiteral("'32768' is out of the range of a 16-bit integer (-32768 to 32767)")},
        {QStringLiteral("-32769"), QVariant(),
         QStringLiteral("'-32769' is out of the range of a 16-bit integer (-32768 to 32767)")},
        {QStringLiteral("-32768"), QVariant(), QString()},
        {QStringLiteral("7"), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C330"),
         QStringLiteral("'3F2504E0-4F89-11D3-9A0C-0305E82C330' is not a valid GUID value")},
        {QStringLiteral("7"), QStringLiteral("{3F2504E0+4F89-11D3-9A0C-0305E82C3301}"),
         QStringLiteral("'{3F2504E0+4F89-11D3-9A0C-0305E82C3301}' is not a valid GUID value")},
        {QStringLiteral("7"), QVariant::fromValue(QUuid::createUuid()), QString()},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.turnstile.toString().toStdString() + " " +
                     c.ticket.toString().toStdString());
        // Emptied for each row, so the count at the end of the loop belongs to this open alone.
        database.calls.clear();
        // A row that succeeded leaves the dataset open, and the next open would then return
        // without converting anything.
        dataset.close();
        setParameters(c.turnstile, c.ticket);
        EXPECT_EQ(openError(), c.error);
        // No call may be recorded after a failed conversion: the command must not reach the
        // database with some of its values wrong.
        EXPECT_EQ(database.calls.size(), c.error.isEmpty() ? 1u : 0u);
    }
}

TEST_F(DatasetTest, OpenRunsBeforeOpenThenConnectsThenRunsThenAfterOpenAndOnlyOnce)
{
    // The hooks write to this list as they run, so it holds their real order.
    QStringList steps;
    dataset.beforeOpen = [&] { steps << QStringLiteral("before open"); };
    connection.beforeConnect = [&] { steps << QStringLiteral("before connect"); };
    dataset.afterOpen = [&] {
        // Counting the calls inside the hook shows that the command had already run: "1 call"
        // would be "0 call" if the hook came first.
        steps << QStringLiteral("after open: %1 call").arg(database.calls.size());
    };

    dataset.open();
    // The second open must add no step and send no second command.
    dataset.open();

    EXPECT_EQ(steps, (QStringList{"before open", "before connect", "after open: 1 call"}));
    // The test does not connect by itself; opening the dataset did it.
    EXPECT_TRUE(connection.connected());
}

TEST_F(DatasetTest, NullAndNoRowReadAsZeroAndEmptyText)
{
    answerWith({});
    dataset.open();
    // The same expectations serve for a row of NULLs and for no row. Qt treats a null and an empty
    // QString as equal, so either passes for text.
    const auto expectEmpty = [this] {
        EXPECT_EQ(dataset.fieldInt(QStringLiteral("MESSAGEID")), 0);
        EXPECT_EQ(dataset.fieldInt(QStringLiteral("ISLOCAL")), 0);
        EXPECT_EQ(dataset.fieldText(QStringLiteral("MESSAGE")), QString());
        EXPECT_EQ(dataset.fieldText(QStringLiteral("BIRTHDATE")), QString());
        EXPECT_EQ(dataset.fieldText(QStringLiteral("UID")), QString());
        EXPECT_TRUE(dataset.fieldBytes(QStringLiteral("PHOTO")).isEmpty());
        // Tells a NULL from a stored 0, which fieldInt alone cannot do.
        EXPECT_TRUE(dataset.fieldIsNull(QStringLiteral("MESSAGEID")));
    };
    {
        SCOPED_TRACE("NULL in every column");
        EXPECT_TRUE(dataset.hasRow());
        expectEmpty();
    }
    dataset.close();
    // The answer still lists the columns, because the open checks them even when no row came;
    // without them this would fail as a missing field.
    database.answer = [this](const DatasetCall&) { return FakeDatabase::noRow(columns); };
    dataset.open();
    {
        SCOPED_TRACE("no row");
        EXPECT_FALSE(dataset.hasRow());
        expectEmpty();
    }
}

// In the Turkish regional formats the suite runs with.
TEST_F(DatasetTest, DateTimesReadAsRegionalTextWithTheTimeOnlyWhenNotMidnight)
{
    const QDate date(1979, 11, 2);
    // The third row is one second past midnight and still shows its time, so the choice rests on
    // the exact time and not on hours and minutes.
    const struct
    {
        QTime time;
        QString text;
    } cases[] = {
        {QTime(0, 0), QStringLiteral("2.11.1979")},
        {QTime(14, 30), QStringLiteral("2.11.1979 14:30:00")},
        {QTime(0, 0, 1), QStringLiteral("2.11.1979 00:00:01")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time.toString().toStdString());
        dataset.close();
        answerWith({{QStringLiteral("BIRTHDATE"), QDateTime(date, c.time)}});
        dataset.open();
        EXPECT_EQ(dataset.fieldText(QStringLiteral("BIRTHDATE")), c.text);
        // fieldDateText leaves the time out in every row, also where fieldText shows it.
        EXPECT_EQ(dataset.fieldDateText(QStringLiteral("BIRTHDATE")), QStringLiteral("2.11.1979"));
    }
}

TEST_F(DatasetTest, AGuidReadsAsBracedUpperCaseText)
{
    // Two spellings of one GUID, as a driver might return it; both have to read as the same text,
    // so that they compare equal as strings.
    const QString cases[] = {
        QStringLiteral("b916abc1-3c79-4fdd-a582-cee91eb263dd"),
        QStringLiteral("{B916ABC1-3C79-4FDD-A582-CEE91EB263DD}"),
    };
    for (const QString& stored : cases) {
        SCOPED_TRACE(stored.toStdString());
        dataset.close();
        answerWith({{QStringLiteral("UID"), stored}});
        dataset.open();
        EXPECT_EQ(dataset.fieldText(QStringLiteral("UID")),
                  QStringLiteral("{B916ABC1-3C79-4FDD-A582-CEE91EB263DD}"));
    }
}

TEST_F(DatasetTest, AMissingOrMistypedColumnFailsTheOpenBeforeAfterOpen)
{
    bool afterOpenRan = false;
    dataset.afterOpen = [&] { afterOpenRan = true; };
    struct Case
    {
        const char* name;
        SqlAnswer answer;
        QString error;
    };
    // Each of the four answers differs from an acceptable one in a single point or in none, so the
    // error can be traced to that point.
    SqlAnswer missing = FakeDatabase::noRow(columns);
    missing.columns.removeAll(QStringLiteral("BIRTHDATE"));
    // The text "1" could be read as a number, yet it is refused. No column types are given here,
    // so the type of the value itself decides.
    SqlAnswer textInIntegerColumn;
    textInIntegerColumn.columns = columns;
    textInIntegerColumn.firstRow = QVariantMap{{QStringLiteral("MESSAGEID"), QStringLiteral("1")}};
    // With no row there is no value to inspect, so the declared column types are all that the
    // check can go by. The third entry, BIRTHDATE, is text where a date-time is expected.
    SqlAnswer typedColumnsWithoutRow = FakeDatabase::noRow(columns);
    typedColumnsWithoutRow.columnTypes = {
        QMetaType::fromType<short>(),   QMetaType::fromType<QString>(),
        QMetaType::fromType<QString>(), QMetaType::fromType<uint>(),
        QMetaType::fromType<QString>(), QMetaType::fromType<QByteArray>(),
        QMetaType::fromType<int>()};
    // The same answer with BIRTHDATE corrected now opens, which shows that the earlier refusal
    // came from that column. It also shows what is accepted for the others: short for a Word, uint
    // for a Boolean and text for a Guid.
    SqlAnswer driverTypes = typedColumnsWithoutRow;
    driverTypes.columnTypes[2] = QMetaType::fromType<QDateTime>();
    const Case cases[] = {
        {"missing", missing, QStringLiteral("Q: Field 'BIRTHDATE' not found")},
        {"value of another type", textInIntegerColumn,
         QStringLiteral("Q: Type mismatch for field 'MESSAGEID', expecting: Word actual: "
                        "String")},
        {"column type without a row", typedColumnsWithoutRow,
         QStringLiteral("Q: Type mismatch for field 'BIRTHDATE', expecting: DateTime actual: "
                        "String")},
        {"the driver's types for smallint, bit, GUID and blob", driverTypes, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook captures this flag by reference, so a true left by an earlier row would count
        // for this one.
        afterOpenRan = false;
        dataset.close();
        // The callback owns a copy of the answer and can be called for as long as the database
        // keeps it.
        database.answer = [answer = c.answer](const DatasetCall&) { return answer; };
        EXPECT_EQ(openError(), c.error);
        EXPECT_EQ(afterOpenRan, c.error.isEmpty());
        // A failed check must leave the dataset closed, or its fields could be read as though the
        // answer had been good.
        EXPECT_EQ(dataset.isOpen(), c.error.isEmpty());
    }
}

// A number that does not fit its field would be cut to another one (4294967297 to 1), and a bit
// is no number at all: either fails the open, so the outcome never sees it.
TEST_F(DatasetTest, AnIntegerFieldTakesOnlyAWholeNumberThatFitsIt)
{
    bool afterOpenRan = false;
    dataset.afterOpen = [&] { afterOpenRan = true; };
    struct Case
    {
        const char* column;
        QVariant value;
        QString error;
    };
    // Rows sit on both sides of each limit: 65535 fits a Word, 65536 does not, and cut to 16 bits
    // it would read as 0. The largest unsigned 64-bit number would be -1 if taken as signed, so
    // the range check has to respect the sign of the source type. 1.0 is refused although it is
    // whole, because its type is double. A bit is accepted where the field is Boolean.
    const Case cases[] = {
        {"MESSAGEID", QVariant::fromValue(qlonglong(4294967297)),
         QStringLiteral("Q: Value 4294967297 of field 'MESSAGEID' is out of range (0 to 65535)")},
        {"MESSAGEID", QVariant(true),
         QStringLiteral("Q: Type mismatch for field 'MESSAGEID', expecting: Word actual: "
                        "Boolean")},
        {"MESSAGEID", QVariant(-1),
         QStringLiteral("Q: Value -1 of field 'MESSAGEID' is out of range (0 to 65535)")},
        {"MESSAGEID", QVariant(65536),
         QStringLiteral("Q: Value 65536 of field 'MESSAGEID' is out of range (0 to 65535)")},
        {"MESSAGEID", QVariant(1.0),
         QStringLiteral("Q: Type mismatch for field 'MESSAGEID', expecting: Word actual: "
                        "double")},
        {"MESSAGEID", QVariant::fromValue(qlonglong(1)), QString()},
        {"MESSAGEID", QVariant(65535u), QString()},
        {"LIGHTCODE", QVariant::fromValue(qlonglong(2147483648)),
         QStringLiteral("Q: Value 2147483648 of field 'LIGHTCODE' is out of range "
                        "(-2147483648 to 2147483647)")},
        {"LIGHTCODE", QVariant::fromValue(qulonglong(18446744073709551615ULL)),
         QStringLiteral("Q: Value 18446744073709551615 of field 'LIGHTCODE' is out of range "
                        "(-2147483648 to 2147483647)")},
        {"LIGHTCODE", QVariant(false),
         QStringLiteral("Q: Type mismatch for field 'LIGHTCODE', expecting: Integer actual: "
                        "Boolean")},
        {"LIGHTCODE", QVariant::fromValue(qlonglong(-2147483648LL)), QString()},
        {"ISLOCAL", QVariant(true), QString()},
    };
    for (const Case& c : cases) {
        const QString column = QString::fromLatin1(c.column);
        SCOPED_TRACE(column.toStdString() + " " + c.value.toString().toStdString());
        afterOpenRan = false;
        dataset.close();
        answerWith({{column, c.value}});
        EXPECT_EQ(openError(), c.error);
        EXPECT_EQ(afterOpenRan, c.error.isEmpty());
        if (c.error.isEmpty()) {
            // An accepted value must come back unchanged, whatever width it arrived in; a true bit
            // reads as 1.
            EXPECT_EQ(dataset.fieldInt(column), c.value.toLongLong());
        }
    }
}

} // namespace
