// The pass outcome: grant and refusal, the gate sequence with its writes, pauses and trace lines,
// the light code, and the closing step that always restarts the idle countdown.
#include "tests/passcheck/PaintLog.h"
#include "tests/passcheck/PassFixture.h"
#include "tests/support/KioskProbe.h"

#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QTimer>

namespace {

// One card serves the whole file, so a test that makes several passes clears FOkunanKartNo before
// each of them and no case inherits its value from the one before.
const QString Card = QStringLiteral("04A2B3C4D5E6F7");

class OutcomeTest : public PassFixture
{
protected:
    // The row carries a UID and an empty image. "With photo" in the tests below therefore means
    // that the photo query returned a row, not that the row held picture bytes.
    SqlAnswer photoRow() const
    {
        return FakeDatabase::photoAnswer(QByteArray(),
                                         QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"));
    }
};

TEST_F(OutcomeTest, AGrantReleasesTheArmThenHoldsThePhotoAndTheBadgesThenSetsTheLight)
{
    answer(grantRow(), photoRow());
    window->ProcessCard(Card);

    EXPECT_EQ(timeline(), grantWithPhotoAndGreenLight());
    // The count must be back at 15 and the timer running. Either one alone is not enough, since a
    // full count with a stopped timer would never run down.
    EXPECT_EQ(KioskProbe::FSay(*window), 15);
    EXPECT_TRUE(KioskProbe::tmrIdle(*window)->isActive());
}

struct HoldCase
{
    // The text exactly as it stands in the ini file, so that signs, overflowing values and the $
    // notation go through the program's own number parsing.
    const char* setting;
    bool photoRow;
    // Milliseconds in the order they are waited, without the gate's 15 ms pauses. An empty list
    // means that the pass does not hold at all.
    std::vector<int> holds;
};

// With a photo row the pass holds for the setting in seconds and then for half of it: "2" gives
// 2000 and 1000. Without the row only the half is left, so "5" gives 2500. Zero and negative
// settings give no hold.
TEST_F(OutcomeTest, HoldTimesFollowTheSettingAndThePhotoRow)
{
    // The last rows pin the upper limit, 2147483647 ms. 2147483 s is 2147483000 ms and just fits.
    // 2147484 s would be 2147484000 ms, so the first hold is capped, but the second is 1073742000,
    // half of the uncapped product; halving the capped value would give 1073741823. At 2147483647
    // s even the half exceeds the limit and both holds are capped. "$7FFFFFFF" is that same number
    // in hexadecimal and must be accepted too.
    const HoldCase cases[] = {
        {"2", true, {2000, 1000}},
        {"2", false, {1000}},
        {"0", true, {}},
        {"-3", true, {}},
        {"5", false, {2500}},
        {"2147483", true, {2147483000, 1073741500}},
        {"2147484", true, {2147483647, 1073742000}},
        {"2147483647", true, {2147483647, 2147483647}},
        {"$7FFFFFFF", false, {2147483647}},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + (c.photoRow ? " with photo" : " without photo"));
        changeSetting(databaseIni(), QStringLiteral("Turnike"),
                      QStringLiteral("Kartli Gecis Resim Blekleme Suresi(sn)"),
                      QString::fromLatin1(c.setting));
        KioskProbe::FOkunanKartNo(*window).clear();
        // The recorded pauses pile up from pass to pass. Without this the second case would count
        // eight gate pauses and find the first case's holds among its own.
        test.pause->pauses.clear();
        if (c.photoRow)
            answer(grantRow(), photoRow());
        else
            answer(grantRow());

        window->ProcessCard(Card);

        std::vector<int> holds;
        for (int pause : test.pause->pauses) {
            // The value alone tells the two kinds of pause apart, because no hold in the table is
            // 15 ms long.
            if (pause != 15)
                holds.push_back(pause);
        }
        EXPECT_EQ(holds, c.holds);
        // The gate's four pauses do not depend on the hold setting, so they must be there for
        // zero, negative and capped values alike.
        EXPECT_EQ(std::count(test.pause->pauses.begin(), test.pause->pauses.end(), 15), 4);
    }
}

// The setting is read only when the hold is due, after the arm's writes and after the photo came
// up. A bad value therefore breaks off the rest of the sequence in the middle of a grant, and the
// closing step has to run all the same.
TEST_F(OutcomeTest, AHoldTimeThatIsNotANumberEndsTheSequenceButTheCountdownStillStarts)
{
    changeSetting(databaseIni(), QStringLiteral("Turnike"),
                  QStringLiteral("Kartli Gecis Resim Blekleme Suresi(sn)"), QStringLiteral("x"));
    answer(grantRow(), photoRow());
    // The countdown is stopped and set to 3 first, so that the 15 and the running timer checked at
    // the end can only come from this pass.
    window->stopIdleCountdown();
    KioskProbe::FSay(*window) = 3;

    window->ProcessBarcode(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));

    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("'x' is not a valid integer value"));
    // These three checks mark the point of the break: the photo was shown, its hold failed, and
    // neither the badges nor the light were reached.
    EXPECT_TRUE(window->dbResim->isVisible()) << "the photo already shown stays";
    EXPECT_TRUE(window->imgYerliYabanci->isHidden()) << "no badge follows";
    EXPECT_FALSE(timeline().contains(QStringLiteral("trace - before light")));
    EXPECT_EQ(KioskProbe::FSay(*window), 15);
    EXPECT_TRUE(KioskProbe::tmrIdle(*window)->isActive());
}

// The text is put together from fixed separators around the row's values. With nothing known the
// separators remain, which is why that case expects three blanks and an empty pair of brackets
// after the line break.
TEST_F(OutcomeTest, TheWelcomeTextCarriesNameBirthDateAndOptionallyTheValidityDate)
{
    // A birth date with a time of day is printed with that time, and the day has no leading zero:
    // 2.01.1985 13:45:10. A plain date prints as 23.04.1990 alone.
    const QDateTime birthWithTime(QDate(1985, 1, 2), QTime(13, 45, 10));
    struct Case
    {
        const char* name;
        QVariantMap row;
        // "1" keeps the validity date out of the welcome text, "2" appends it after "SKT:". A NULL
        // date under "2" leaves the bare "SKT:" at the end.
        const char* datePosition;
        QString expected;
    };
    // Dates and times in the Turkish regional formats the suite runs with.
    const Case cases[] = {
        {"name and birth date", grantRow(), "1",
         QStringLiteral("GEÇEBİLİRSİNİZ\r Ayşe Çağlayan (23.04.1990)")},
        {"nothing known",
         {{QStringLiteral("MESSAGEID"), 1}},
         "1",
         QStringLiteral("GEÇEBİLİRSİNİZ\r   ()")},
        {"validity date in the text", grantRow(), "2",
         QStringLiteral("GEÇEBİLİRSİNİZ\r Ayşe Çağlayan (23.04.1990) SKT:31.12.2026")},
        {"no validity date", grantRow({{QStringLiteral("VALIDTO"), QVariant()}}), "2",
         QStringLiteral("GEÇEBİLİRSİNİZ\r Ayşe Çağlayan (23.04.1990) SKT:")},
        {"a birth date with a time of day",
         grantRow({{QStringLiteral("BIRTHDATE"), birthWithTime}}), "1",
         QStringLiteral("GEÇEBİLİRSİNİZ\r Ayşe Çağlayan (2.01.1985 13:45:10)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changeSetting(databaseIni(), QStringLiteral("Turnike"),
                      QStringLiteral("SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2)"),
                      QString::fromLatin1(c.datePosition));
        KioskProbe::FOkunanKartNo(*window).clear();
        answer(c.row);
        window->ProcessCard(Card);
        EXPECT_EQ(window->Label1->text(), c.expected);
    }
}

struct LightCase
{
    const char* name;
    QVariantMap row;
    // The pass's complete list of writes in order, so an extra write fails the case as much as a
    // missing one. A refusal never moves the gate, so its list holds the light's write alone.
    QStringList writes;
};

// A grant switches the light its code names, none for a code outside 0 to 2. A refused guest
// never sees green: red, or blue when the code says so; any other code, NULL included, is red.
TEST_F(OutcomeTest, TheLightCodeSwitchesOneLightAndARefusalNeverGreen)
{
    // The five writes of a grant before its light: 0 to 3 in turn with a last argument of 0, then
    // 3 again with a last argument of 3. A grant with light code 3 or -1 ends here; codes 0 to 2
    // add a sixth write.
    const QStringList grantWrites = {
        QStringLiteral("DO_Writes 1 1 0 1 0"), QStringLiteral("DO_Writes 1 1 1 1 0"),
        QStringLiteral("DO_Writes 1 1 2 1 0"), QStringLiteral("DO_Writes 1 1 3 1 0"),
        QStringLiteral("DO_Writes 1 1 3 1 3")};
    // The write for light code 1. It is also what a refusal must fall back to for codes 0, 3 and
    // -1 and for a missing code.
    const QStringList red = {QStringLiteral("DO_Writes 1 1 1 1 3")};
    // This row has no LIGHTCODE entry at all and must end red. The grant with a NULL LIGHTCODE
    // further down ends with light 0 instead, so the same missing value has a different result on
    // each side.
    const QVariantMap refusalWithoutLightCode = {{QStringLiteral("MESSAGEID"), 2},
                                                 {QStringLiteral("MESSAGE"), QStringLiteral("x")}};
    const LightCase cases[] = {
        {"refusal, red", refusalRow(QStringLiteral("Geçersiz bilet!"), 1), red},
        {"refusal, blue",
         refusalRow(QStringLiteral("x"), 2),
         {QStringLiteral("DO_Writes 1 1 2 1 3")}},
        {"refusal, green", refusalRow(QStringLiteral("x"), 0), red},
        {"refusal, NULL", refusalWithoutLightCode, red},
        {"refusal, 3", refusalRow(QStringLiteral("x"), 3), red},
        {"refusal, -1", refusalRow(QStringLiteral("x"), -1), red},
        {"grant, blue", grantRow({{QStringLiteral("LIGHTCODE"), 2}}),
         grantWrites + QStringList{QStringLiteral("DO_Writes 1 1 2 1 3")}},
        {"grant, NULL", grantRow({{QStringLiteral("LIGHTCODE"), QVariant()}}),
         grantWrites + QStringList{QStringLiteral("DO_Writes 1 1 0 1 3")}},
        {"grant, 3", grantRow({{QStringLiteral("LIGHTCODE"), 3}}), grantWrites},
        {"grant, -1", grantRow({{QStringLiteral("LIGHTCODE"), -1}}), grantWrites},
    };
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The timeline is kept in a file that outlasts a pass. Left in place, it would hand the
        // earlier cases' writes and light traces to the next case.
        QFile::remove(timelineFile());
        KioskProbe::FOkunanKartNo(*window).clear();
        answer(c.row);
        window->ProcessCard(Card);
        EXPECT_EQ(writes(), c.writes);
        // The traces before and after the light's write come as a pair or not at all. The || binds
        // tighter than the ?:, so 0 is expected when the writes are just the gate's five, and 2
        // otherwise.
        EXPECT_EQ(timeline().filter(QStringLiteral("light")).size(),
                  c.writes.isEmpty() || c.writes == grantWrites ? 0 : 2);
    }
}

// The module unreachable: every write fails. The guest must not read the welcome as if the arm
// had opened with nothing else said, and the trace list must not look like a good pass.
TEST_F(OutcomeTest, FailedWritesShowOnTheErrorLineAndInTheTraceList)
{
    // The variable sets the result of each write. It belongs to the whole process, so it is
    // removed right after the pass; otherwise the tests that follow would see failing writes too.
    qputenv("KELVORA_MXIO_WRITES", "3");
    answer(grantRow(), photoRow());
    window->ProcessCard(Card);
    qunsetenv("KELVORA_MXIO_WRITES");

    // A failed write does not cut the pass short. Each failure is traced directly after its own
    // write and before the pause that follows, and all five gate writes, both holds and the light
    // are still attempted, as in a good pass.
    const QStringList expected = {
        QStringLiteral("trace - before"),
        QStringLiteral("trace - after"),
        QStringLiteral("MXEIO_CheckConnection 1 5000 0"),
        QStringLiteral("DO_Writes 1 1 0 1 0"),
        QStringLiteral("trace - DO_Writes 0 failed"),
        QStringLiteral("pause 15"),
        QStringLiteral("DO_Writes 1 1 1 1 0"),
        QStringLiteral("trace - DO_Writes 1 failed"),
        QStringLiteral("pause 15"),
        QStringLiteral("DO_Writes 1 1 2 1 0"),
        QStringLiteral("trace - DO_Writes 2 failed"),
        QStringLiteral("pause 15"),
        QStringLiteral("DO_Writes 1 1 3 1 0"),
        QStringLiteral("trace - DO_Writes 3 failed"),
        QStringLiteral("trace - before tunike open"),
        QStringLiteral("pause 15"),
        QStringLiteral("DO_Writes 1 1 3 1 3"),
        QStringLiteral("trace - DO_Writes 3 failed"),
        QStringLiteral("trace - after tunike open"),
        QStringLiteral("pause 2000"),
        QStringLiteral("pause 1000"),
        QStringLiteral("trace - before light"),
        QStringLiteral("DO_Writes 1 1 0 1 3"),
        QStringLiteral("trace - DO_Writes 0 failed"),
        QStringLiteral("trace - after light"),
    };
    EXPECT_EQ(timeline(), expected);
    EXPECT_TRUE(window->lblErrInfo->isVisible());
    // On a grant nothing else claims the error line, so it carries the same text as the module's
    // status label. This result counts as unreachable, so the text names the module's address and
    // not an output.
    EXPECT_EQ(window->lblErrInfo->text(),
              QStringLiteral("Turnikeye bağlanamadı! IP:192.168.1.100"));
    EXPECT_EQ(window->lblDllInfo->text(),
              QStringLiteral("Turnikeye bağlanamadı! IP:192.168.1.100"));
    EXPECT_TRUE(KioskProbe::tmrIdle(*window)->isActive());
}

// The refusal is the same in all cases; only the result of its single light write changes, and
// with it the text of the status label.
struct FailedLightCase
{
    const char* name;
    const char* result; // what the I/O library returns for each write
    QString status;     // the module's status label afterwards
};

// A refused guest must read why: a light write that fails never replaces the refusal on the
// error line. The module's failure goes to its status label, the trace list and the journal, and
// only a module that cannot be reached is called unreachable.
TEST_F(OutcomeTest, ARefusalWhoseLightWriteFailsKeepsItsMessage)
{
    const QString unreachable = QStringLiteral("Turnikeye bağlanamadı! IP:192.168.1.100");
    // The message ends in the output that was not written. A refusal with light code 1 writes
    // output 1 only, hence the 1 here.
    const QString notTaken = QStringLiteral("Turnike çıkışı yazılamadı! Çıkış:1");
    // Results 3 and 2 mean that the module could not be reached. With 4 and 1 the connection is
    // not to blame, and the label must name the output instead.
    const FailedLightCase cases[] = {
        {"no answer", "3", unreachable},
        {"not connected", "2", unreachable},
        {"the module refused the coil", "4", notTaken},
        {"a bad argument", "1", notTaken},
    };
    for (const FailedLightCase& c : cases) {
        SCOPED_TRACE(c.name);
        KioskProbe::FOkunanKartNo(*window).clear();
        answer(refusalRow(QStringLiteral("Bilet kullanılmış"), 1));
        qputenv("KELVORA_MXIO_WRITES", c.result);
        window->ProcessCard(Card);
        qunsetenv("KELVORA_MXIO_WRITES");

        EXPECT_TRUE(window->lblErrInfo->isVisible());
        EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("Bilet kullanılmış"));
        EXPECT_TRUE(window->imgClosed->isVisible());
        EXPECT_EQ(window->lblDllInfo->text(), c.status);
        // Trace lines in the memo begin with an eight-character prefix that the test cannot know
        // beforehand. It is taken from the last line, so that the whole line can be compared.
        EXPECT_TRUE(memoLines().contains(memoLines().last().left(8) +
                                         QStringLiteral(" - DO_Writes 1 failed")));
    }
}

// On a grant the error line is free, so a write the module refused is shown there, in the
// module's own words.
TEST_F(OutcomeTest, AWriteTheModuleRefusedIsNotCalledAnUnreachableModule)
{
    answer(grantRow());
    qputenv("KELVORA_MXIO_WRITES", "4");
    window->ProcessCard(Card);
    qunsetenv("KELVORA_MXIO_WRITES");

    EXPECT_TRUE(window->lblErrInfo->isVisible());
    // All writes of this pass fail. The gate's first write and the closing light write both go to
    // output 0, which is the number the message ends in.
    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("Turnike çıkışı yazılamadı! Çıkış:0"));
    EXPECT_EQ(window->lblDllInfo->text(), QStringLiteral("Turnike çıkışı yazılamadı! Çıkış:0"));
}

TEST_F(OutcomeTest, ARefusalShowsTheClosedSignAndTheMessage)
{
    answer(refusalRow(QStringLiteral("Bu turnike için geçersiz"), 1));
    window->ProcessCard(Card);

    // The welcome text must be empty on a refusal, so that the guest never reads it next to the
    // closed sign.
    EXPECT_EQ(window->Label1->text(), QString());
    EXPECT_TRUE(window->imgClosed->isVisible());
    EXPECT_TRUE(window->lblErrInfo->isVisible());
    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("Bu turnike için geçersiz"));
    EXPECT_TRUE(KioskProbe::tmrIdle(*window)->isActive());
}

TEST_F(OutcomeTest, AnAnswerWithoutARowIsARefusalWithAnEmptyMessage)
{
    // The answer keeps its column list and loses only its row. That sets it apart from an answer
    // that lacks a column, which fails the request instead of refusing the guest.
    test.database->answer = [](const DatasetCall&) {
        SqlAnswer empty = FakeDatabase::readPassAnswer({});
        empty.firstRow.reset();
        return empty;
    };
    window->ProcessCard(Card);

    EXPECT_TRUE(window->imgClosed->isVisible());
    EXPECT_TRUE(window->lblErrInfo->isVisible());
    // The error line is visible although it has no text: showing it depends on the refusal, not on
    // there being a message.
    EXPECT_EQ(window->lblErrInfo->text(), QString());
    EXPECT_EQ(writes(), QStringList{QStringLiteral("DO_Writes 1 1 1 1 3")})
        << "no row reads as light code 0, and a refusal is never green";
}

// The request's preparation stopped the idle countdown; a request that fails starts it again, so
// a light of an earlier outcome cannot stay on.
TEST_F(OutcomeTest, AnAnswerMissingAColumnFailsBeforeTheOutcome)
{
    // Here the row is present but one column is taken out of the answer, so looking up the field
    // fails before any grant or refusal is decided.
    test.database->answer = [](const DatasetCall&) {
        SqlAnswer answer = FakeDatabase::readPassAnswer({});
        answer.columns.removeAll(QStringLiteral("MARKETID"));
        return answer;
    };
    window->ProcessBarcode(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));

    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("Q: Field 'MARKETID' not found"));
    // The list is searched for this exact line, so "trace - after light" would not count as a
    // match. Its absence shows that the request broke off before the outcome began.
    EXPECT_FALSE(timeline().contains(QStringLiteral("trace - after")));
    EXPECT_TRUE(KioskProbe::tmrIdle(*window)->isActive());
}

struct PaintedWaitsCase
{
    const char* name;
    QVariantMap row;
    bool photoRow;
    QStringList seen; // what is on screen at each wait, in order
};

// GoogleTest finds this overload through the parameter's namespace and prints the case's name in
// its messages. Without it the struct would be shown as raw bytes.
void PrintTo(const PaintedWaitsCase& c, std::ostream* out)
{
    *out << c.name;
}

// Written as the paint log reports a label: the element's name, then its text in quotes. Elements
// on screen at the same time are joined by " | ".
const QString Welcome = QStringLiteral("Label1 \"GEÇEBİLİRSİNİZ\r Ayşe Çağlayan (23.04.1990)\"");
const QString Date = QStringLiteral("dbeSKTarihi \"31.12.2026\"");

// The four entries are equal because nothing on the screen changes between the gate's writes: the
// welcome is painted before the first pause, photo and badges only after the last.
QStringList gatePauses(const QString& shown)
{
    return QStringList(4, QStringLiteral("pause 15: ") + shown);
}

// The first hold shows the photo with the date. In the second the badges lie over the photo, hence
// "in part", and by the light's write the photo is gone while badges and date stay. Without a
// photo row the date box never appears. A refusal runs no photo query and no pauses, so its only
// entry is the light. The table uses Welcome and Date and must stay below them, since objects in
// one file are initialised in order of definition.
const PaintedWaitsCase paintedWaitsCases[] = {
    {"GrantWithPhoto", grantRow({{QStringLiteral("TTYPEIMGURL"), QStringLiteral("cocuk.png")}}),
     true,
     gatePauses(Welcome) +
         QStringList{
             QStringLiteral("photo query: ") + Welcome,
             QStringLiteral("pause 2000: ") + Welcome + QStringLiteral(" | dbResim | ") + Date,
             QStringLiteral("pause 1000: ") + Welcome +
                 QStringLiteral(" | dbResim (in part) | imgYerliYabanci | imgTicketType | ") + Date,
             QStringLiteral("light: ") + Welcome +
                 QStringLiteral(" | imgYerliYabanci | imgTicketType | ") + Date,
         }},
    {"GrantWithoutPhoto", grantRow({{QStringLiteral("TTYPEIMGURL"), QStringLiteral("cocuk.png")}}),
     false,
     gatePauses(Welcome) +
         QStringList{
             QStringLiteral("photo query: ") + Welcome,
             QStringLiteral("pause 1000: ") + Welcome +
                 QStringLiteral(" | imgYerliYabanci | imgTicketType"),
             QStringLiteral("light: ") + Welcome +
                 QStringLiteral(" | imgYerliYabanci | imgTicketType"),
         }},
    {"Refusal",
     refusalRow(QStringLiteral("Geçersiz bilet!"), 1),
     true,
     {QStringLiteral("light: Label1 \"\" | lblErrInfo \"Geçersiz bilet!\" | imgClosed")}},
};

// The parameter interface is added here and not to OutcomeTest, so that the plain tests can go on
// using that fixture without a parameter.
class PaintedWaitsTest : public OutcomeTest, public ::testing::WithParamInterface<PaintedWaitsCase>
{
};

// Every wait of the outcome blocks the thread: the pauses between the gate's writes, the photo
// query, the two holds and the light's write. What the guest sees during each is what was
// painted before it, and nothing that was painted lies covered by what came after it.
TEST_P(PaintedWaitsTest, EachWaitShowsWhatTheGuestMustSee)
{
    const PaintedWaitsCase& c = GetParam();
    // The row's TTYPEIMGURL names this file. If it did not exist, imgTicketType would stay hidden
    // and an error text would appear on the error line at the later waits.
    QImage(30, 20, QImage::Format_RGB32)
        .save(appDir() + QStringLiteral("BiletTipiResim/cocuk.png"));
    answer(c.row, c.photoRow ? std::optional<SqlAnswer>(photoRow()) : std::nullopt);
    PaintLog paints(*window);
    // Qt paints a window only while it is exposed. Without this check a window that never came up
    // would look like a pass that painted nothing.
    ASSERT_TRUE(paints.exposed());
    QStringList seen;
    test.pause->onPause = [&](int ms) {
        seen << QStringLiteral("pause %1: ").arg(ms) + paints.onScreen();
    };
    // The answers set up above are copied before the function is replaced. The new function passes
    // each call on to the copy; calling the member itself would recurse without end.
    const auto answerOf = test.database->answer;
    test.database->answer = [&](const DatasetCall& call) {
        if (call.dataset == QLatin1String("qResim"))
            seen << QStringLiteral("photo query: ") + paints.onScreen();
        return answerOf(call);
    };
    // The light's write offers no hook here, so its moment is caught through the trace line that
    // comes directly before it. The signal fires for other memo changes as well, hence the check
    // of the last line.
    QObject::connect(window->Memo1, &QPlainTextEdit::textChanged, window.get(), [&] {
        if (memoLines().last().endsWith(QLatin1String(" - before light")))
            seen << QStringLiteral("light: ") + paints.onScreen();
    });

    window->ProcessCard(Card);

    EXPECT_EQ(seen, c.seen);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, PaintedWaitsTest, ::testing::ValuesIn(paintedWaitsCases),
                         [](const ::testing::TestParamInfo<PaintedWaitsCase>& info) {
                             // The case's name becomes part of the test's name, where GoogleTest
                             // accepts no blanks. That is why these cases are called
                             // "GrantWithPhoto" and not "grant, with photo".
                             return info.param.name;
                         });

} // namespace
