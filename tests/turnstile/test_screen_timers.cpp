// The screen's timers: the idle countdown that ends with the all-off, the one-shot return to the
// attract state, and the clock. Ticks are driven by calling the handlers, except where the
// timing itself is what a test checks. ctest runs this with LC_TIME=en_US.UTF-8, so the clock's
// regional format is a 12-hour one.
#include "tests/support/KioskProbe.h"
#include "tests/turnstile/RecordedTurnstile.h"

#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

const QStringList AllOff = {QStringLiteral("DO_Writes 1 1 0 1 0"),
                            QStringLiteral("DO_Writes 1 1 1 1 0"),
                            QStringLiteral("DO_Writes 1 1 2 1 0")};

// Longer than the 5% by which Qt may move a coarse timer's 2 s time-out, so a restarted timer
// cannot be mistaken for one that kept running.
const int WaitBetweenArmings = 250;

QStringList countdownTexts()
{
    QStringList texts;
    for (int left = 14; left >= 0; --left)
        texts << QString::number(left);
    return texts << QStringLiteral("15");
}

class ScreenTimersTest : public RecordedTurnstileTest
{
protected:
    ScreenTimersTest() { writeTurnstileConfig(); }

    qsizetype writes() const { return calls().filter(QStringLiteral("DO_Writes")).size(); }

    QStringList widgetOrder() const
    {
        QStringList order;
        for (QObject* child : window->children()) {
            if (child->isWidgetType())
                order << child->objectName();
        }
        return order;
    }
};

TEST_F(ScreenTimersTest, OnlyTheClockRunsOnceTheWindowIsBuilt)
{
    struct Case
    {
        const char* timer;
        int interval;
        bool active;
    };
    const Case cases[] = {
        {"tmrIdle", 1000, false},
        {"tmrImage", 2000, false},
        {"tmrSaat", 1000, true},
        {"tmrKartOkuyucu", 1000, false},
    };
    create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer);
        const QTimer* timer = element<QTimer>(c.timer);
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->interval(), c.interval);
        EXPECT_EQ(timer->isActive(), c.active);
    }
}

TEST_F(ScreenTimersTest, TheCountdownShowsFourteenToZeroAndRunsTheAllOffOnTheSixteenthTick)
{
    struct Case
    {
        const char* status; // what the connection check reports
        QStringList callsAtLastTick;
    };
    const QString check = QStringLiteral("MXEIO_CheckConnection 1 1500 0");
    const Case cases[] = {
        {"0", QStringList{check} + AllOff},
        // The reconnect's "Turnikeye bağlandı!" is replaced by the count at once.
        {"1", QStringList{check, QStringLiteral("MXEIO_Init"),
                          QStringLiteral("MXEIO_Connect 10.1.2.3 5020 1500")} +
                  AllOff},
    };
    startWith("full");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status);
        answer("STATUS", c.status);
        ASSERT_EQ(KioskProbe::FSay(*window), 15);
        window->ShowError(QStringLiteral("Bilet geçersiz"));
        window->startIdleCountdown();
        forgetCalls();
        test.pause->pauses.clear();

        QStringList texts;
        for (int tick = 1; tick <= 15; ++tick) {
            window->tmrIdleTimer();
            texts << window->lblDllInfo->text();
        }
        EXPECT_TRUE(calls().isEmpty());
        EXPECT_TRUE(KioskProbe::tmrIdle(*window)->isActive());
        EXPECT_TRUE(window->lblErrInfo->isVisible());

        window->tmrIdleTimer();
        texts << window->lblDllInfo->text();
        EXPECT_EQ(texts, countdownTexts());
        EXPECT_EQ(calls(), c.callsAtLastTick);
        EXPECT_EQ(test.pause->pauses, (std::vector<int>{100, 100, 100}));
        EXPECT_TRUE(window->lblErrInfo->isHidden());
        EXPECT_FALSE(KioskProbe::tmrIdle(*window)->isActive());
        EXPECT_EQ(KioskProbe::FSay(*window), 15);
    }
}

// A light the all-off could not switch off (the module is away) is still on: the countdown
// goes on and tries again at its next end, until the lights are off.
TEST_F(ScreenTimersTest, ACountdownWhoseAllOffFailedRunsAgain)
{
    startWith("full");
    window->startIdleCountdown();
    qputenv("KELVORA_MXIO_WRITES", "3");
    for (int tick = 1; tick <= 16; ++tick)
        window->tmrIdleTimer();
    qunsetenv("KELVORA_MXIO_WRITES");
    EXPECT_TRUE(KioskProbe::tmrIdle(*window)->isActive());
    EXPECT_EQ(KioskProbe::FSay(*window), 15);
    EXPECT_EQ(writes(), 3);

    for (int tick = 1; tick <= 16; ++tick)
        window->tmrIdleTimer();
    EXPECT_FALSE(KioskProbe::tmrIdle(*window)->isActive());
    EXPECT_EQ(writes(), 6);
}

TEST_F(ScreenTimersTest, ANewCountWhileTheCountdownRunsKeepsItsIntervalGoing)
{
    startWith("full");
    window->btnRed->click();
    ASSERT_TRUE(KioskProbe::tmrIdle(*window)->isActive());
    for (int tick = 1; tick <= 5; ++tick)
        window->tmrIdleTimer();
    ASSERT_EQ(window->lblDllInfo->text(), QStringLiteral("10"));
    const int remainingBefore = KioskProbe::tmrIdle(*window)->remainingTime();
    QThread::msleep(WaitBetweenArmings);

    // A new read sets the count back; a service button pressed again switches the timer on.
    KioskProbe::FSay(*window) = 15;
    window->btnRed->click();

    EXPECT_TRUE(KioskProbe::tmrIdle(*window)->isActive());
    EXPECT_LE(KioskProbe::tmrIdle(*window)->remainingTime(),
              remainingBefore - WaitBetweenArmings + 5);
    EXPECT_EQ(KioskProbe::FSay(*window), 15);
    window->tmrIdleTimer();
    EXPECT_EQ(window->lblDllInfo->text(), QStringLiteral("14"));
}

TEST_F(ScreenTimersTest, TheReturnTimerCountsFromItsFirstArmingAndFiresOnce)
{
    startWith("full");
    window->armReturnTimer();
    const int remainingAtFirstArming = KioskProbe::tmrImage(*window)->remainingTime();
    EXPECT_GT(remainingAtFirstArming, 1800);
    QThread::msleep(WaitBetweenArmings);
    window->armReturnTimer();
    EXPECT_LE(KioskProbe::tmrImage(*window)->remainingTime(),
              remainingAtFirstArming - WaitBetweenArmings + 5);

    // With a short interval, the event loop shows that it fires once and goes off.
    window->stopReturnTimer();
    KioskProbe::tmrImage(*window)->setInterval(20);
    window->imgSlider->hide();
    QSignalSpy fired(KioskProbe::tmrImage(*window), &QTimer::timeout);
    window->armReturnTimer();
    QTest::qWait(200);
    EXPECT_EQ(fired.count(), 1);
    EXPECT_FALSE(KioskProbe::tmrImage(*window)->isActive());
    EXPECT_TRUE(window->imgSlider->isVisible());
}

TEST_F(ScreenTimersTest, TheReturnRestoresTheAttractElementsAndTouchesNothingElse)
{
    startWith("full");
    // A refusal's screen, with the photo of a service photo test in front.
    window->imgSlider->hide();
    window->cxLabel2->hide();
    for (QWidget* shown : std::initializer_list<QWidget*>{
             window->imgClosed, window->dbResim, window->imgYerliYabanci, window->imgTicketType,
             window->dbeSKTarihi})
        shown->show();
    window->bringToFront(window->dbResim);
    window->Label1->setText(QStringLiteral("Geçersiz bilet"));
    window->ShowError(QStringLiteral("Bilet bulunamadı"));
    window->lblDllInfo->setText(QStringLiteral("7"));
    const QStringList order = widgetOrder();
    window->armReturnTimer();
    forgetCalls();

    window->tmrImageTimer();

    EXPECT_FALSE(KioskProbe::tmrImage(*window)->isActive());
    EXPECT_TRUE(window->imgSlider->isVisible());
    EXPECT_TRUE(window->cxLabel2->isVisible());
    for (QWidget* hidden :
         std::initializer_list<QWidget*>{window->imgClosed, window->imgYerliYabanci,
                                         window->imgTicketType, window->dbeSKTarihi})
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
    EXPECT_EQ(window->Label1->text(), QStringLiteral("HOŞGELDİNİZ"));
    EXPECT_TRUE(window->dbResim->isVisible());
    EXPECT_TRUE(window->lblErrInfo->isVisible());
    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("Bilet bulunamadı"));
    EXPECT_EQ(window->lblDllInfo->text(), QStringLiteral("7"));
    EXPECT_EQ(widgetOrder(), order) << "nothing is brought to the front";
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(ScreenTimersTest, TheClockWritesTheRegionalLongTimeAndComesToTheFront)
{
    startWith("full");
    EXPECT_EQ(window->lblSaat->text(), QStringLiteral("Saat"));
    test.clock->time = QDateTime(QDate(2026, 12, 15), QTime(15, 4, 5));

    window->tmrSaatTimer();

    EXPECT_EQ(window->lblSaat->text(), QStringLiteral("3:04:05 PM"));
    EXPECT_EQ(pictureLayerOrder(*window).last(), QStringLiteral("lblSaat"));
}

// The one countdown on the real event loop, its interval shortened: one step per tick, and the
// timer stays off after the all-off.
TEST_F(ScreenTimersTest, OnTheEventLoopTheCountdownTicksSixteenTimesThenStops)
{
    const int interval = 50;
    startWith("full");
    KioskProbe::tmrIdle(*window)->setInterval(interval);
    QStringList texts;
    std::vector<qsizetype> writesAfterTick;
    // Connected after the window's own handler, so it sees what each tick left.
    QObject::connect(KioskProbe::tmrIdle(*window), &QTimer::timeout, window.get(), [&] {
        texts << window->lblDllInfo->text();
        writesAfterTick.push_back(writes());
    });
    forgetCalls();
    QElapsedTimer elapsed;
    elapsed.start();

    window->startIdleCountdown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !KioskProbe::tmrIdle(*window)->isActive(); }, 10000));
    const qint64 countdownMs = elapsed.elapsed();
    QTest::qWait(4 * interval);

    EXPECT_EQ(texts, countdownTexts());
    std::vector<qsizetype> expectedWrites(16, 0);
    expectedWrites.back() = 3;
    EXPECT_EQ(writesAfterTick, expectedWrites);
    // Coarse timers may fire up to 5% early; never a whole tick early.
    EXPECT_GE(countdownMs, 15 * interval);
}

} // namespace
