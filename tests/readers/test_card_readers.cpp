// The card readers in-process: the keyboard-emulating reader through the hidden edit's real key
// events, and the USB reader through the recording card-reader library.
#include "tests/readers/ReaderFixture.h"
#include "tests/support/KioskProbe.h"

#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <stdexcept>

namespace {

// Feeds card numbers to the kiosk window by two routes and checks the requests that reach the fake
// database, the reader's status label and the error line. The keyboard route sends key events to
// txtKartId. The USB route sets environment variables that steer the recording library, then
// mostly calls tmrKartOkuyucuTimer directly, so a tick happens exactly when a test wants it.
// Libraries and Config.ini have to be in place before the window is created, and ReaderFixture
// clears the variables afterwards because they belong to the whole process.
const QString Card = QStringLiteral("04A2B3C4D5E6F7");
const QString Opened = QStringLiteral("Kart okuyucuya bağlandı!");
// Ends at the colon so that a test can append its port; with an empty port this is the complete
// text.
const QString NotOpened = QStringLiteral("Kart okyucuya bağlanılamadı! Port:");

class KeyboardReaderTest : public ReaderFixture
{
protected:
    void SetUp() override
    {
        ReaderFixture::SetUp();
        // Installed although this configuration does not use it: with a working library at hand,
        // an unwanted call would leave a line in the log.
        installLibrary(QStringLiteral("tests/fakes/usb14m/full/USB14MLib.so"));
        writeReaderConfig(QStringLiteral("KeyboardEmulation=1\r\n"), QStringLiteral("COM4"),
                          QStringLiteral("[Genel]\r\nAdminMode=1\r\n"));
        // Created and shown in two steps, unlike start() in the USB polling tests, so that the
        // label's text can be taken before showKiosk changes it.
        create();
        statusBefore = window->lblCardReaderInfo->text();
        window->showKiosk();
    }

    // What a keyboard-emulating reader does: types the number, then Enter.
    void typeCard(const QString& number)
    {
        QTest::keyClicks(window->txtKartId, number);
        // Only the release is sent, and that is enough to trigger the request: the kiosk acts when
        // Enter comes up.
        QTest::keyRelease(window->txtKartId, Qt::Key_Return);
    }

    QString statusBefore;
};

TEST_F(KeyboardReaderTest, ATypedNumberAndEnterMakeOneRequest)
{
    typeCard(Card);

    EXPECT_EQ(readPassValues(QStringLiteral("CARDID")), QStringList{Card});
    // A request carries both parameters, and the one that does not apply is NULL.
    EXPECT_EQ(readPassValues(QStringLiteral("TICKETID")), QStringList{QStringLiteral("<NULL>")});
    // The box has to be empty again, or the next card's digits would be added to this number.
    EXPECT_TRUE(window->txtKartId->text().isEmpty());
}

TEST_F(KeyboardReaderTest, OtherKeysOnlyCollectTheNumber)
{
    QTest::keyClicks(window->txtKartId, QStringLiteral("123"));
    // Releases alone type nothing, because a line edit inserts text on the press; Key_A therefore
    // leaves 123 as it is.
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_A, Qt::Key_Escape, Qt::Key_Space})
        QTest::keyRelease(window->txtKartId, key);

    EXPECT_TRUE(test.database->calls.empty());
    EXPECT_EQ(window->txtKartId->text(), QStringLiteral("123"));
}

TEST_F(KeyboardReaderTest, EnterOnAnEmptyBoxPassesAnEmptyValue)
{
    // A card is read first so that there is a remembered number to forget; its own request is then
    // cleared, so the final check covers the lone Enter only.
    typeCard(Card);
    test.database->calls.clear();
    // Shown by hand, since hiding it is one of the effects being checked.
    window->imgSlider->show();

    QTest::keyRelease(window->txtKartId, Qt::Key_Return);

    // An empty value after a card forgets it and leaves the attract screen, without a query.
    EXPECT_TRUE(KioskProbe::FOkunanKartNo(*window).isEmpty());
    EXPECT_FALSE(window->imgSlider->isVisible());
    EXPECT_TRUE(test.database->calls.empty());
}

TEST_F(KeyboardReaderTest, TheUsbLibraryIsLeftAloneAndTheTimerRuns)
{
    EXPECT_EQ(KioskProbe::OkuyucuLibHandle(*window), nullptr);
    EXPECT_TRUE(usbCalls().isEmpty());
    EXPECT_EQ(statusBefore, QStringLiteral("lblCardReaderInfo"));
    EXPECT_EQ(window->lblCardReaderInfo->text(), QString()) << "nothing in the reader's place";
    EXPECT_EQ(window->lblCardReaderInfo->width(), 0);
    EXPECT_TRUE(window->cardReaderOpen());
    EXPECT_EQ(KioskProbe::tmrKartOkuyucu(*window)->interval(), 1000);
    EXPECT_FALSE(window->lblErrInfo->isVisible());
}

TEST_F(KeyboardReaderTest, TheHiddenEditTakesTheFocusBackWithinASecond)
{
    // A widget gets the keyboard focus only in an active window, so the window is activated before
    // Edit1 asks for it.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(window->Edit1->isVisible());
    window->Edit1->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->Edit1->hasFocus(); }));

    // The real timer's tick; the wait is generous, the timer's interval is one second.
    EXPECT_TRUE(QTest::qWaitFor([this] { return window->txtKartId->hasFocus(); }, 5000));
    EXPECT_EQ(QApplication::focusWidget(), window->txtKartId);
}

// Whatever took the keyboard (another program's window) gives it back at the next tick.
TEST_F(KeyboardReaderTest, TheWindowTakesTheKeyboardBack)
{
    // A second top-level window of this process stands in for the other program's.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(window->isActiveWindow());

    // Called directly instead of waiting for the timer; activation is up to the window system,
    // hence the wait that follows.
    window->tmrKartOkuyucuTimer();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
}

TEST_F(KeyboardReaderTest, ANumberLongerThanTwentyCharactersGetsTheDatabasesAnswer)
{
    // A refusal: MESSAGEID 2 puts the message on the error line and shows imgClosed.
    test.database->answer = [](const DatasetCall&) {
        return FakeDatabase::readPassAnswer(
            {{QStringLiteral("MESSAGEID"), 2},
             {QStringLiteral("MESSAGE"), QStringLiteral("Geçersiz kart")}});
    };
    // 25 characters. The number has to arrive uncut, and the database's answer decides about it,
    // not a length check in the kiosk.
    const QString longNumber = QStringLiteral("0123456789012345678901234");

    typeCard(longNumber);

    EXPECT_EQ(readPassValues(QStringLiteral("CARDID")), QStringList{longNumber});
    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("Geçersiz kart"));
    EXPECT_TRUE(window->imgClosed->isVisible());
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

// One start-up of the USB reader and what the screen, the library's log and the timer show
// afterwards. A null pointer in a column means that the thing is absent or not expected.
struct UsbStartCase
{
    const char* name;
    const char* variant; // the recording library's build, or none
    const char* port;
    // Handed to the recording library through KELVORA_USB14M_OPEN: "1" accepts the port, "0"
    // refuses it.
    const char* openResult;
    const char* errorLine; // shown on the error line, or none
    QString status;        // empty: lblCardReaderInfo keeps its text
    const char* openCall;  // the recording library's one call, or none
    bool polling;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UsbStartCase; without it a failing case would be printed as raw bytes.
void PrintTo(const UsbStartCase& c, std::ostream* out)
{
    *out << c.name;
}

// Only the parameter interface is added, because ReaderFixture already brings the test base class;
// TestWithParam would bring a second one.
class UsbReaderStartTest : public ReaderFixture, public ::testing::WithParamInterface<UsbStartCase>
{
};

// Each case in a fresh installation: a library, once loaded, stays loaded in this process.
TEST_P(UsbReaderStartTest, ReportsTheReadersState)
{
    const UsbStartCase& c = GetParam();
    if (c.variant)
        installLibrary(QStringLiteral("tests/fakes/usb14m/%1/USB14MLib.so").arg(c.variant));
    qputenv("KELVORA_USB14M_OPEN", c.openResult);
    writeReaderConfig(QStringLiteral("KeyboardEmulation=0\r\nPort=%1\r\n").arg(c.port));
    create();
    const QString statusBefore = window->lblCardReaderInfo->text();

    window->showKiosk();

    EXPECT_EQ(window->lblErrInfo->isVisible(), c.errorLine != nullptr);
    if (c.errorLine) {
        EXPECT_EQ(window->lblErrInfo->text(), QString::fromUtf8(c.errorLine));
    }
    EXPECT_EQ(window->lblCardReaderInfo->text(), c.status.isEmpty() ? statusBefore : c.status);
    EXPECT_EQ(usbCalls(),
              c.openCall ? QStringList{QString::fromLatin1(c.openCall)} : QStringList());
    EXPECT_EQ(window->cardReaderOpen(), c.polling);
}

// Each case gets one step further. Without a library the error line speaks and the status stays;
// without the open function the status names no port; an empty port stops before any call; COM7 is
// then refused or accepted, and only acceptance starts the polling.
const UsbStartCase usbStartCases[] = {
    {"NoLibrary", nullptr, "COM7", "1", "Okuyucu için \"USB14MLib.dll\" yüklenemedi!", QString(),
     nullptr, false},
    {"NoOpenEntryPoint", "noopen", "COM7", "1", nullptr,
     QStringLiteral("Kart okyucuya bağlanılamadı!"), nullptr, false},
    {"EmptyPort", "full", "", "1", nullptr, NotOpened, nullptr, false},
    {"OpenRefused", "full", "COM7", "0", nullptr, NotOpened + QStringLiteral("COM7"),
     "USB14M_CommOpen COM7", false},
    {"Opened", "full", "COM7", "1", nullptr, Opened, "USB14M_CommOpen COM7", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, UsbReaderStartTest, ::testing::ValuesIn(usbStartCases),
                         [](const ::testing::TestParamInfo<UsbStartCase>& info) {
                             // The name becomes part of the test's name, where GoogleTest takes
                             // only letters, digits and underscores; that is why this table's
                             // names have no spaces.
                             return info.param.name;
                         });

class UsbReaderPollTest : public ReaderFixture
{
protected:
    void startWith(const char* variant)
    {
        installLibrary(QStringLiteral("tests/fakes/usb14m/%1/USB14MLib.so").arg(variant));
        writeReaderConfig(QStringLiteral("KeyboardEmulation=0\r\nPort=COM7\r\n"));
        start();
        // Granted passes, so the error line stays hidden unless something fails.
        test.database->answer = [](const DatasetCall& call) {
            if (call.dataset == QLatin1String("Q"))
                return FakeDatabase::readPassAnswer({{QStringLiteral("MESSAGEID"), 1}});
            return FakeDatabase::noRow(
                {QStringLiteral("ID"), QStringLiteral("PHOTO"), QStringLiteral("UID")});
        };
        ASSERT_EQ(window->lblCardReaderInfo->text(), Opened);
        ASSERT_TRUE(window->cardReaderOpen());
    }

    // The reader as the next poll finds it.
    static void reader(const char* connected, const char* card)
    {
        qputenv("KELVORA_USB14M_CONNECTED", connected);
        // Unsetting the variable means no card in the field. That differs from the text "(null)",
        // which the tick table uses for its null-pointer row.
        if (card)
            qputenv("KELVORA_USB14M_CARD", card);
        else
            qunsetenv("KELVORA_USB14M_CARD");
    }
};

struct TickCase
{
    const char* name;
    const char* connected;
    const char* card;  // none: no card in the field
    QStringList asked; // CARDIDs of this tick's requests
    const char* remembered;
    bool reportsNotOpened; // otherwise the tick reports the reader connected
};

// One reader's life, tick by tick.
TEST_F(UsbReaderPollTest, EachTickHandsTheReadersAnswerOn)
{
    startWith("full");
    const QString untouched = QStringLiteral("as before the tick");
    const TickCase ticks[] = {
        {"no card", "1", nullptr, {}, "", false},
        {"a card", "1", "04A2B3C4D5E6F7", {Card}, "04A2B3C4D5E6F7", false},
        {"the same card again", "1", "04A2B3C4D5E6F7", {}, "04A2B3C4D5E6F7", false},
        {"a null pointer", "1", "(null)", {}, "", false},
        {"disconnected", "0", "05B1", {}, "", true},
        {"still disconnected", "0", "05B1", {}, "", true},
        {"connected again", "1", "05B1", {QStringLiteral("05B1")}, "05B1", false},
    };
    for (const TickCase& tick : ticks) {
        SCOPED_TRACE(tick.name);
        reader(tick.connected, tick.card);
        test.database->calls.clear();
        QFile::remove(usbLog());
        window->lblCardReaderInfo->setText(untouched);

        window->tmrKartOkuyucuTimer();

        EXPECT_EQ(readPassValues(QStringLiteral("CARDID")), tick.asked);
        EXPECT_EQ(KioskProbe::FOkunanKartNo(*window), QString::fromLatin1(tick.remembered));
        EXPECT_EQ(window->lblCardReaderInfo->text(),
                  tick.reportsNotOpened ? NotOpened + QStringLiteral("COM7") : Opened);
        EXPECT_FALSE(window->lblErrInfo->isVisible());
        EXPECT_TRUE(test.messages->texts.isEmpty());
        const bool connected = QByteArray(tick.connected) == "1";
        EXPECT_EQ(usbCalls().contains(QStringLiteral("USB14M_SelectCardWithOutCheck")), connected);
        EXPECT_FALSE(usbCalls().contains(QStringLiteral("USB14M_CommOpen COM7")))
            << "the reader is never opened again";
    }
    EXPECT_TRUE(window->cardReaderOpen());
}

TEST_F(UsbReaderPollTest, ALibraryWithoutSelectEndsEachTickSilently)
{
    startWith("noselect");
    // Both states are tried because with "0" a full library makes the tick report NotOpened; here
    // the label has to stay at Opened.
    for (const char* connected : {"1", "0"}) {
        SCOPED_TRACE(connected);
        reader(connected, "04A2B3C4D5E6F7");

        window->tmrKartOkuyucuTimer();

        EXPECT_TRUE(test.database->calls.empty());
        EXPECT_EQ(window->lblCardReaderInfo->text(), Opened);
        EXPECT_FALSE(window->lblErrInfo->isVisible());
        EXPECT_TRUE(test.messages->texts.isEmpty());
    }
}

// Whatever fails inside the card's request is shown on the error line, as on the ticket path,
// and the tick ends without a message box; the next tick starts afresh.
TEST_F(UsbReaderPollTest, AnErrorInTheCardsRequestIsShownAndTheNextTickStartsAfresh)
{
    startWith("full");
    // The granted pass leads to a pause after the database was asked, so the request is already
    // recorded when this error is thrown.
    test.pause->onPause = [](int) { throw std::runtime_error("the gate sequence broke down"); };
    reader("1", "04A2B3C4D5E6F7");

    window->tmrKartOkuyucuTimer();

    EXPECT_EQ(readPassValues(QStringLiteral("CARDID")), QStringList{Card});
    EXPECT_TRUE(test.messages->texts.isEmpty());
    EXPECT_TRUE(window->lblErrInfo->isVisible());
    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("the gate sequence broke down"));

    // The hook would throw again on the next tick, so it goes first. The next card has another
    // number because one still remembered would not be asked about.
    test.pause->onPause = nullptr;
    reader("1", "05B1");
    window->tmrKartOkuyucuTimer();
    EXPECT_EQ(readPassValues(QStringLiteral("CARDID")), (QStringList{Card, QStringLiteral("05B1")}))
        << "the next tick starts afresh";
}

TEST_F(UsbReaderPollTest, AReaderThatReturnsGarbageGetsTheDatabasesAnswer)
{
    startWith("full");
    test.database->answer = [](const DatasetCall&) {
        return FakeDatabase::readPassAnswer(
            {{QStringLiteral("MESSAGEID"), 2},
             {QStringLiteral("MESSAGE"), QStringLiteral("Geçersiz kart")}});
    };
    // FE, FF and 80 are each invalid in UTF-8 and become three replacement characters; 01 and 7F
    // are plain ASCII and stay.
    const QByteArray garbage("\x01\xfe\xff\x80 kart \x7f");
    // A5 is a continuation byte with nothing before it, so 1000 bytes give 1000 replacement
    // characters and the length shows that nothing was cut.
    const QByteArray longGarbage(1000, '\xa5');

    for (const QByteArray& card : {garbage, longGarbage}) {
        // Neither value contains a NUL byte, so both pass through the environment variable whole.
        // They also differ from each other, so the second is not taken for the card already
        // remembered.
        reader("1", card.constData());
        window->tmrKartOkuyucuTimer();
    }

    const QStringList asked = readPassValues(QStringLiteral("CARDID"));
    ASSERT_EQ(asked.size(), 2);
    // Read as the locale's UTF-8: each byte that is no UTF-8 becomes one replacement character,
    // everything else is passed on as the reader gave it.
    EXPECT_EQ(asked[0], QStringLiteral("\x01\uFFFD\uFFFD\uFFFD kart \x7f"));
    EXPECT_EQ(asked[1], QString(1000, QChar(0xFFFD)));
    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("Geçersiz kart"));
    EXPECT_TRUE(window->imgClosed->isVisible());
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

} // namespace
