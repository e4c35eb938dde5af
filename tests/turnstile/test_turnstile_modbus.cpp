// The turnstile link through Kelvora's own MXIO.so to the Modbus/TCP I/O module of
// tools/modbus_server.py on a free loopback port: the coils are read back from the module.
#include "tests/support/KioskProbe.h"
#include "tests/turnstile/RecordedTurnstile.h"

#include "LoopbackPeer.h"
#include "screen/KioskLabel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

const QString Connected = QStringLiteral("Turnikeye bağlandı!");

// Runs the kiosk with the real library, so the tests judge by the module's coils and the screen
// rather than by recorded calls.
class ModbusTurnstileTest : public KioskFixture
{
protected:
    // The configuration and the library must both be in place before start(), since connecting is
    // part of the start-up.
    void startAgainst(int port, const QString& timeOut = QStringLiteral("1000"))
    {
        writeConfig(turnstileConfig(QStringLiteral("127.0.0.1"), QString::number(port), timeOut));
        installLibrary(QStringLiteral("MXIO.so"));
        start();
    }

    void startWithModule()
    {
        // The module comes first because its port is known only once it runs, and the
        // configuration needs that port.
        module = std::make_unique<ModbusModule>();
        startAgainst(module->port());
        ASSERT_EQ(window->lblDllInfo->text(), Connected);
    }

    void click(const QString& caption)
    {
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->text() == caption) {
                button->click();
                // Leaves after the first match, so one call presses one button, and the list is
                // not used again after the click.
                return;
            }
        }
        ADD_FAILURE() << "no button captioned " << caption.toStdString();
    }

    // Goes through the "Uygula" controls, which write without connecting. The write therefore uses
    // the handle already stored, and the last two tests that call this depend on it.
    void apply(int channel, bool on)
    {
        window->Edit1->setText(QString::number(channel));
        window->CheckBox1->setChecked(on);
        click(QStringLiteral("Uygula"));
    }

    // Owns the module: resetting the pointer is how a test takes the module off the network.
    std::unique_ptr<ModbusModule> module;
};

TEST_F(ModbusTurnstileTest, ServiceButtonsAndTheAllOffSwitchTheModulesCoils)
{
    startWithModule();
    struct Step
    {
        const char* caption; // null: "Uygula" with the channel and state below
        int channel;
        bool on;
        unsigned coilsAfter;
    };
    // Bit n of coilsAfter is channel n. The steps build on each other, so their order matters: red
    // gives 0010, green adds bit 0 for 0011, the arm adds bit 3 for 1011 and channel 2 makes 1111.
    // The all-off then clears bits 0 to 2 and leaves 1000.
    const Step steps[] = {
        {"Kırmızı (1)", 0, false, 0b0010}, {"Yeşil (0)", 0, false, 0b0011},
        {"Kolu Aç", 0, false, 0b1011},     {nullptr, 2, true, 0b1111},
        {"Tümü İptal", 0, false, 0b1000},  {nullptr, 3, false, 0b0000},
        {"Mavi (2)", 0, false, 0b1000},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.caption ? step.caption : "Uygula");
        if (step.caption)
            click(QString::fromUtf8(step.caption));
        else
            apply(step.channel, step.on);
        EXPECT_EQ(readCoils(module->port()), step.coilsAfter);
    }
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

// Before the countdown the coils read 1010, the arm on bit 3 and the red light on bit 1. At its
// end only bit 1 is cleared.
TEST_F(ModbusTurnstileTest, TheCountdownsEndSwitchesTheLightsOffAndLeavesTheArmReleased)
{
    startWithModule();
    click(QStringLiteral("Kolu Aç"));
    click(QStringLiteral("Kırmızı (1)"));
    ASSERT_EQ(readCoils(module->port()), 0b1010u);
    const int32_t handle = KioskProbe::IoHandle(*window);

    // The timer's handler is called directly, so the test need not wait for real time to pass.
    // Sixteen ticks take the countdown to its end, with 15 as the last count shown.
    for (int tick = 1; tick <= 16; ++tick)
        window->tmrIdleTimer();

    EXPECT_EQ(readCoils(module->port()), 0b1000u);
    EXPECT_EQ(KioskProbe::IoHandle(*window), handle)
        << "the link held, so the check did not reconnect";
    EXPECT_EQ(window->lblDllInfo->text(), QStringLiteral("15"));
    EXPECT_FALSE(KioskProbe::tmrIdle(*window)->isActive());
}

TEST_F(ModbusTurnstileTest, AModuleRestartedOnItsPortIsReconnectedByTheNextCheck)
{
    startWithModule();
    // Kept for the restart: the kiosk goes on using the configured port, so the new module must
    // listen on the same one.
    const int port = module->port();
    const int32_t firstHandle = KioskProbe::IoHandle(*window);
    window->CheckTurnstileConnection();
    EXPECT_EQ(KioskProbe::IoHandle(*window), firstHandle) << "a link that holds is kept";

    // The old module has to be gone before the new one can take over its port.
    module.reset();
    module = std::make_unique<ModbusModule>(port);
    // Cleared because the label already shows the connected message, which would otherwise pass
    // for the result of the reconnect.
    window->lblDllInfo->setText(QString());
    window->CheckTurnstileConnection();

    // A higher handle shows that a new connection was made and that it succeeded, as failures give
    // 0 or less.
    EXPECT_GT(KioskProbe::IoHandle(*window), firstHandle);
    EXPECT_EQ(window->lblDllInfo->text(), Connected);
    apply(1, true);
    EXPECT_EQ(readCoils(port), 0b0010u) << "the new handle reaches the restarted module";
}

TEST_F(ModbusTurnstileTest, AModuleThatNeverAnswersShowsTheFailureWhenTheConnectGivesUp)
{
    const SilentListener listener;
    // A shorter time-out than the usual 1000, because start() has to sit through all of it before
    // the failure is shown.
    startAgainst(listener.port(), QStringLiteral("300"));

    EXPECT_EQ(window->lblDllInfo->text(), QStringLiteral("Turnikeye bağlanamadı! IP:127.0.0.1"));
    EXPECT_LE(KioskProbe::IoHandle(*window), 0);
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

// The stored handle still looks valid after the module has gone, and "Uygula" makes no connect, so
// the write itself has to discover the loss. The failure goes to the error label and the log, not
// to a message box.
TEST_F(ModbusTurnstileTest, AWriteToAModuleThatWentAwayShowsTheFailure)
{
    startWithModule();
    module.reset();

    apply(3, true);

    EXPECT_TRUE(window->lblErrInfo->isVisible());
    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("Turnikeye bağlanamadı! IP:127.0.0.1"));
    // Only the end of the line is compared, as other text comes before the dash. The 3 is the
    // channel.
    EXPECT_TRUE(memoLines().last().endsWith(QStringLiteral(" - DO_Writes 3 failed")))
        << memoLines().last().toStdString();
    EXPECT_TRUE(test.messages->texts.isEmpty());
}

} // namespace
