// The turnstile I/O link against the recording MXIO.so: which entry points the kiosk calls, in
// which order and with which arguments, and what the screen shows for each answer.
#include "tests/support/KioskProbe.h"
#include "tests/turnstile/RecordedTurnstile.h"

#include "screen/KioskLabel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// These texts must match the kiosk's Turkish wording exactly. NotConnected ends with the
// configured address, the same one ConnectCall expects, so the two change together.
const QString Connected = QStringLiteral("Turnikeye bağlandı!");
const QString NotConnected = QStringLiteral("Turnikeye bağlanamadı! IP:10.1.2.3");
const QString InitCall = QStringLiteral("MXEIO_Init");
// The recorder notes the address, the port and then the time-out. writeTurnstileConfig() takes the
// last two the other way round, time-out before port.
const QString ConnectCall = QStringLiteral("MXEIO_Connect 10.1.2.3 5020 1500");
const QString VersionCall = QStringLiteral("MXIO_GetDllVersion");
const QString Version100 = QStringLiteral("MXIO version =100");

// The element on top of the pictures and labels, beneath the controls.
QString topmostPicture(const TfMain& window)
{
    // The list runs from back to front, so its last entry is the one on top. last() needs a list
    // that is not empty.
    return pictureLayerOrder(window).last();
}

// The constructor writes a valid configuration before the test body runs. A test that needs other
// settings writes them again before it starts the kiosk.
class TurnstileLinkTest : public RecordedTurnstileTest
{
protected:
    TurnstileLinkTest() { writeTurnstileConfig(); }

    // Takes the first button whose caption matches exactly, so a test presses what the operator
    // sees and needs no member name. The window must already exist. A miss is recorded as a test
    // failure and gives null.
    QPushButton* buttonCaptioned(const QString& caption) const
    {
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->text() == caption)
                return button;
        }
        ADD_FAILURE() << "no button captioned " << caption.toStdString();
        return nullptr;
    }
};

// Takes a snapshot from inside the port's open hook and compares it with the state after
// showKiosk(). Both are needed: the final list of calls alone would not show that the version
// appears before the port opens and that the connect comes after it.
TEST_F(TurnstileLinkTest, StartUpShowsTheVersionEarlyAndConnectsAsItsLastStep)
{
    struct Case
    {
        const char* variant;
        const char* version; // what MXIO_GetDllVersion returns; null for the default 100
        QStringList callsAtPortOpen;
        QString statusAtPortOpen;
        bool statusLineOnTop;
        QStringList calls;
        QString status;
    };
    // The version is asked first. Without that entry point the list starts at MXEIO_Init; without
    // the connect entry point the version call is the only one left.
    const QStringList connectedAtStart = {VersionCall, InitCall, ConnectCall};
    // The library's 2147483748 does not fit a signed 32-bit number: 2147483748 - 4294967296 =
    // -2147483548.
    const QString topBitVersion = QStringLiteral("MXIO version =-2147483548");
    // With "noversion" the line shows "--" and is already on top when the port opens. In the other
    // cases it comes to the top only later in the start-up.
    const Case cases[] = {
        {"full", nullptr, {VersionCall}, Version100, false, connectedAtStart, Connected},
        // 0x80000064: a version with its top bit set reads as a negative number.
        {"full", "2147483748", {VersionCall}, topBitVersion, false, connectedAtStart, Connected},
        {"noversion", nullptr, {}, QStringLiteral("--"), true, {InitCall, ConnectCall}, Connected},
        {"noconnect", nullptr, {VersionCall}, Version100, false, {VersionCall}, Version100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.variant << " " << (c.version ? c.version : ""));
        // Set before the kiosk starts, because the version is asked only once, during start-up.
        if (c.version)
            answer("VERSION", c.version);
        installRecorder(c.variant);
        // create() is used in place of startWith() so that the hook below can be put in before
        // showKiosk() opens the port.
        create();
        // The barcode port opens after the library has loaded and before the connect.
        QStringList callsAtPortOpen;
        QString statusAtPortOpen;
        bool statusLineOnTop = false;
        // The hook that was there is kept and called at the end of the new one, so the port still
        // behaves as the fixture set it up.
        const auto afterOpen = test.serialPort->onAfterOpen;
        test.serialPort->onAfterOpen = [&] {
            callsAtPortOpen = calls();
            statusAtPortOpen = window->lblDllInfo->text();
            statusLineOnTop = topmostPicture(*window) == QLatin1String("lblDllInfo");
            afterOpen();
        };
        window->showKiosk();

        EXPECT_EQ(callsAtPortOpen, c.callsAtPortOpen);
        EXPECT_EQ(statusAtPortOpen, c.statusAtPortOpen);
        EXPECT_EQ(statusLineOnTop, c.statusLineOnTop);
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(window->lblDllInfo->text(), c.status);
        // The status line ends on top in every case, even in "noconnect", where no connect is
        // made.
        EXPECT_EQ(topmostPicture(*window), QStringLiteral("lblDllInfo"));
        EXPECT_TRUE(window->lblErrInfo->isHidden());
        EXPECT_TRUE(test.messages->texts.isEmpty());

        window.reset();
        // Without this the "noconnect" case would inherit 2147483748 from the second case and show
        // the negative version, not the expected 100.
        qunsetenv("KELVORA_MXIO_VERSION");
        forgetCalls();
    }
}

// No library is installed before start(). The error label must report that, while the rest of the
// start-up, the barcode port included, goes on.
TEST_F(TurnstileLinkTest, WithoutTheLibraryStartUpGoesOnAndShowsTheLoadMessage)
{
    start();

    EXPECT_TRUE(window->lblErrInfo->isVisible());
    EXPECT_EQ(window->lblErrInfo->text(),
              QStringLiteral("Turnikeye için \"MXIO.dll\" yüklenemedi!"));
    // The label still holds its own name as text, so neither a version nor a connect outcome was
    // written to it.
    EXPECT_EQ(window->lblDllInfo->text(), QStringLiteral("lblDllInfo"));
    EXPECT_EQ(test.serialPort->opens, 1);
    EXPECT_TRUE(window->btnRed->isVisible());
    EXPECT_TRUE(test.messages->texts.isEmpty());

    // The buttons stay usable without the library: a press reaches no entry point, opens no
    // message box and leaves the handle at 0.
    window->btnRed->click();
    window->btnCancel->click();
    EXPECT_EQ(KioskProbe::IoHandle(*window), 0);
    EXPECT_EQ(window->lblDllInfo->text(), QStringLiteral("lblDllInfo"));
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

// Only a handle above 0 counts as connected. 0 and -3 are stored as they come, but the screen
// reports a failure for both.
TEST_F(TurnstileLinkTest, EachConnectStoresTheNewHandleAndShowsTheOutcome)
{
    startWith("full");
    struct Case
    {
        const char* handle;
        int32_t stored;
        QString status;
    };
    // Failures and successes alternate, so each expected status differs from the one before it and
    // a label that was not updated would be noticed.
    const Case cases[] = {
        {"0", 0, NotConnected},
        {"5", 5, Connected},
        {"-3", -3, NotConnected},
        {"1", 1, Connected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        answer("HANDLE", c.handle);
        forgetCalls();
        buttonCaptioned(QStringLiteral("Bağlan"))->click();
        // The earlier handle is neither checked nor closed first; a connect is just these two
        // calls.
        EXPECT_EQ(calls(), (QStringList{InitCall, ConnectCall}));
        EXPECT_EQ(KioskProbe::IoHandle(*window), c.stored);
        EXPECT_EQ(window->lblDllInfo->text(), c.status);
    }
}

TEST_F(TurnstileLinkTest, WithoutTheConnectEntryPointAConnectOnlyBringsTheStatusLineToTheFront)
{
    startWith("noconnect");
    forgetCalls();
    // Another label is put on top first; otherwise the last expectation would hold from start-up
    // on, whether or not the click did anything.
    window->bringToFront(window->lblSaat);

    buttonCaptioned(QStringLiteral("Bağlan"))->click();

    EXPECT_TRUE(calls().isEmpty()) << "MXEIO_Init is not called either";
    EXPECT_EQ(KioskProbe::IoHandle(*window), 0);
    EXPECT_EQ(window->lblDllInfo->text(), Version100);
    EXPECT_EQ(topmostPicture(*window), QStringLiteral("lblDllInfo"));
}

// Any status other than 0 means the link is lost: 1 and 255 both lead to a reconnect. Without the
// check entry point nothing is called, even though the status is set to 1.
TEST_F(TurnstileLinkTest, TheCheckReconnectsOnlyWhenTheLibraryReportsTheLinkLost)
{
    struct Case
    {
        const char* variant;
        const char* status;
        QStringList calls;
    };
    // The status byte goes to the library as 0, so "none" (nothing written back) reads as held.
    const QString check = QStringLiteral("MXEIO_CheckConnection 42 1500 0");
    const QString reconnect = QStringLiteral("MXEIO_Connect 10.1.2.3 5020 1500");
    const Case cases[] = {
        {"full", "0", {check}},
        {"full", "1", {check, InitCall, reconnect}},
        {"full", "255", {check, InitCall, reconnect}},
        {"full", "none", {check}},
        {"nocheck", "1", {}},
    };
    // Must come before startWith(), because the connect during start-up is what stores 42 as the
    // handle.
    answer("HANDLE", "42");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.variant << " status " << c.status);
        startWith(c.variant);
        answer("STATUS", c.status);
        // A marker text. Start-up has already written the connected message, so without the marker
        // a reconnect could not be told from a check that left the label alone.
        window->lblDllInfo->setText(QStringLiteral("before the check"));
        forgetCalls();

        window->CheckTurnstileConnection();

        EXPECT_EQ(calls(), c.calls);
        // More than one expected call means that a reconnect followed the check, and only then is
        // the label rewritten.
        EXPECT_EQ(window->lblDllInfo->text(),
                  c.calls.size() > 1 ? Connected : QStringLiteral("before the check"));
        window.reset();
    }
}

// Channels 0, 1 and 2 are written in that order, each with value 0. Channel 3 releases the arm, so
// it is not touched.
TEST_F(TurnstileLinkTest, TheAllOffSwitchesTheThreeLightsOffWithAPauseAfterEachWrite)
{
    answer("HANDLE", "42");
    startWith("full");
    // Puts up an error for the button to hide. The countdown is then stopped, so that the last
    // expectation shows whether the click itself starts one.
    window->ShowError(QStringLiteral("Bilet geçersiz"));
    window->stopIdleCountdown();
    forgetCalls();
    std::vector<qsizetype> writesBeforePause;
    // Notes how many calls were made by the time of each pause. 1, 2, 3 proves that each write
    // comes before its own pause; three writes followed by three pauses would give 3, 3, 3.
    test.pause->onPause = [&](int) { writesBeforePause.push_back(calls().size()); };

    buttonCaptioned(QStringLiteral("Tümü İptal"))->click();

    EXPECT_EQ(calls(), (QStringList{QStringLiteral("DO_Writes 42 1 0 1 0"),
                                    QStringLiteral("DO_Writes 42 1 1 1 0"),
                                    QStringLiteral("DO_Writes 42 1 2 1 0")}))
        << "no connect, no check, and channel 3 is left as it is";
    EXPECT_EQ(test.pause->pauses, (std::vector<int>{100, 100, 100}));
    EXPECT_EQ(writesBeforePause, (std::vector<qsizetype>{1, 2, 3}));
    EXPECT_TRUE(window->lblErrInfo->isHidden());
    EXPECT_FALSE(KioskProbe::tmrIdle(*window)->isActive());
}

// Every service button repeats the full connect before its write, and the write uses the handle
// from that connect. "Bağlan" stops after the connect and so starts no countdown.
TEST_F(TurnstileLinkTest, ServiceButtonsConnectAfreshThenSwitchTheirOutputOn)
{
    struct Case
    {
        const char* caption;
        QStringList writes;
        bool startsCountdown;
    };
    // The third number of a write is the channel and the last the value: 3 switches an output on,
    // 0 switches it off.
    const Case cases[] = {
        {"Bağlan", {}, false},
        {"Kırmızı (1)", {QStringLiteral("DO_Writes 42 1 1 1 3")}, true},
        {"Yeşil (0)", {QStringLiteral("DO_Writes 42 1 0 1 3")}, true},
        // Both release the arm: "Mavi (2)" does not reach the blue light.
        {"Mavi (2)", {QStringLiteral("DO_Writes 42 1 3 1 3")}, true},
        {"Kolu Aç", {QStringLiteral("DO_Writes 42 1 3 1 3")}, true},
    };
    answer("HANDLE", "42");
    startWith("full");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // The previous case may have left the countdown running, which would hide a button that
        // fails to start it.
        window->stopIdleCountdown();
        // A value that stands out, so that a button which reset or advanced the count would be
        // caught.
        KioskProbe::FSay(*window) = 9;
        forgetCalls();

        buttonCaptioned(QString::fromUtf8(c.caption))->click();

        EXPECT_EQ(calls(), QStringList({InitCall, ConnectCall}) + c.writes);
        EXPECT_EQ(window->lblDllInfo->text(), Connected);
        EXPECT_EQ(KioskProbe::tmrIdle(*window)->isActive(), c.startsCountdown);
        EXPECT_EQ(KioskProbe::FSay(*window), 9) << "the buttons leave the count as it is";
    }
    EXPECT_TRUE(test.pause->pauses.empty());
}

// "Uygula" writes whatever the edit holds, without connecting; a light it switches on starts the
// idle countdown as the light buttons do, so no light stays on with nothing to switch it off.
TEST_F(TurnstileLinkTest, UygulaWritesTheEditsNumberAsItIsWithoutConnecting)
{
    struct Case
    {
        const char* number;
        bool checked;
        QStringList calls;
        QStringList messages;
        bool startsCountdown;
    };
    // The handle is 1 here because the test sets no other answer. 9 and -1 go to the library
    // without a range check, and only text that is no integer is stopped, by a message box before
    // any write. Switching channel 3 on starts no countdown, unlike the "Kolu Aç" button.
    const Case cases[] = {
        {"2", false, {QStringLiteral("DO_Writes 1 1 2 1 0")}, {}, false},
        {"1", true, {QStringLiteral("DO_Writes 1 1 1 1 3")}, {}, true},
        {"3", true, {QStringLiteral("DO_Writes 1 1 3 1 3")}, {}, false},
        {"9", true, {QStringLiteral("DO_Writes 1 1 9 1 3")}, {}, false},
        {"-1", true, {QStringLiteral("DO_Writes 1 1 -1 1 3")}, {}, false},
        {"abc", true, {}, {QStringLiteral("'abc' is not a valid integer value")}, false},
    };
    startWith("full");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        window->stopIdleCountdown();
        window->Edit1->setText(QString::fromLatin1(c.number));
        window->CheckBox1->setChecked(c.checked);
        forgetCalls();
        // Only the texts are cleared. The captions stay, so the check after the loop can still
        // read the one from the "abc" case.
        test.messages->texts.clear();

        buttonCaptioned(QStringLiteral("Uygula"))->click();

        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(test.messages->texts, c.messages);
        EXPECT_EQ(KioskProbe::tmrIdle(*window)->isActive(), c.startsCountdown);
    }
    // value(0) gives an empty string if no box was shown, so the comparison fails in the normal
    // way and does not read past the end.
    EXPECT_EQ(test.messages->captions.value(0), QStringLiteral("DRUVEX TURNİKE -2018 "));
}

// The settings are converted after MXEIO_Init and before MXEIO_Connect, so a bad one leaves the
// Init call in the record and the version on the screen. An empty setting is refused like any
// other text and not taken as 0.
TEST_F(TurnstileLinkTest, ASettingThatIsNotANumberStopsTheConnectAfterInit)
{
    struct Case
    {
        const char* timeOut;
        const char* port;
        QString message;
    };
    const Case cases[] = {
        {"abc", "5020", QStringLiteral("'abc' is not a valid integer value")},
        {"1500", "50x", QStringLiteral("'50x' is not a valid integer value")},
        {"", "5020", QStringLiteral("'' is not a valid integer value")},
        // The time-out is converted first.
        {"t", "p", QStringLiteral("'t' is not a valid integer value")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "TimeOut=" << c.timeOut << " Port=" << c.port);
        // Replaces the valid configuration from the constructor, and has to be in place before the
        // start-up connect reads it.
        writeTurnstileConfig(QString::fromLatin1(c.timeOut), QString::fromLatin1(c.port));
        startWith("full");
        EXPECT_EQ(calls(), (QStringList{VersionCall, InitCall}));
        EXPECT_EQ(test.messages->texts, QStringList{c.message});
        EXPECT_EQ(window->lblDllInfo->text(), Version100);

        // A service button stops at the same place: nothing is written, no countdown starts.
        forgetCalls();
        buttonCaptioned(QStringLiteral("Kırmızı (1)"))->click();
        EXPECT_EQ(calls(), QStringList{InitCall});
        // The first message is from start-up and the second from the click: each attempt reports
        // the bad setting again.
        EXPECT_EQ(test.messages->texts, (QStringList{c.message, c.message}));
        EXPECT_FALSE(KioskProbe::tmrIdle(*window)->isActive());

        window.reset();
        // The recorded messages outlive the window; left in place, they would break the next
        // case's expectation of exactly one.
        test.messages->texts.clear();
        forgetCalls();
    }
}

TEST_F(TurnstileLinkTest, DestroyingTheWindowReleasesTheLibraryWithoutFurtherCalls)
{
    const QString library = buildDir() + QStringLiteral("/tests/fakes/mxio/full/MXIO.so");
    // A precondition: if the library were still loaded from elsewhere, its staying mapped at the
    // end would say nothing about this window.
    ASSERT_FALSE(isMapped(library)) << "an earlier window kept it loaded";
    startWith("full");
    EXPECT_TRUE(isMapped(library));
    forgetCalls();

    // The window holds the last reference to the library, so destroying it must unmap the file.
    window.reset();

    EXPECT_FALSE(isMapped(library));
    EXPECT_TRUE(calls().isEmpty()) << "no disconnect and no output at shutdown";
}

} // namespace
