// The one boundary every event's handler runs behind: whatever a handler lets escape, the kiosk's
// own error or any other, is journalled and shown in a message box captioned with the program's
// title, and the kiosk goes on with the next event.
#include "ops/Journal.h"
#include "tests/support/KioskFixture.h"
#include "tests/support/KioskProbe.h"

#include <QPushButton>
#include <QTimer>
#include <functional>
#include <stdexcept>
#include <utility>

namespace {

const QString Title = QStringLiteral("DRUVEX TURNİKE -2018 ");
const QString BoxLine = QStringLiteral("<3>kelvora.service: error shown in a message box: ");
const QString Ticket = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
const QString SecondTicket = QStringLiteral("9a0c0305-e82c-3301-3f25-04e04f8911d3");
const QString ThirdTicket = QStringLiteral("11d39a0c-0305-e82c-3301-3f2504e04f89");

QStringList journalled;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    journalled += QString::fromUtf8(Journal::line(type, context.category, text)).chopped(1);
}

class EventBoundaryTest : public KioskFixture
{
protected:
    EventBoundaryTest() { m_previous = qInstallMessageHandler(capture); }
    ~EventBoundaryTest() override
    {
        window.reset();
        qInstallMessageHandler(m_previous);
    }

    void SetUp() override
    {
        writeConfig(QStringLiteral("[KartOkuyucu]\r\nKeyboardEmulation=1\r\n[Turnike]\r\nID=7\r\n"
                                   "[Genel]\r\nAdminMode=1\r\n"));
        start();
        forgetReports();
    }

    void forgetReports()
    {
        test.messages->texts.clear();
        test.messages->captions.clear();
        journalled.clear();
    }

    QStringList boxesJournalled() const { return journalled.filter(BoxLine); }

    // The tickets the read-pass request was asked about, in order.
    QStringList ticketsAsked() const
    {
        QStringList asked;
        for (const DatasetCall& call : test.database->calls) {
            if (call.dataset == QLatin1String("Q"))
                asked << call.parameter(QStringLiteral("TICKETID")).toString();
        }
        return asked;
    }

    void scan(const QString& codes) { test.serialPort->receive(codes.toLatin1()); }

private:
    QtMessageHandler m_previous = nullptr;
};

struct BoundaryCase
{
    const char* event;
    std::function<void()> arrange; // brings the kiosk to where the event does its work
    std::function<void()> fault;   // makes that work throw
    QString message;
    std::function<void()> deliver;
    std::function<bool()> didItsWork; // without the fault, to its end
};

} // namespace

// Each event comes the way Qt delivers it: the button's click signal, the timer's timeout, the
// serial port's receive event, a read that waited in the read queue.
TEST_F(EventBoundaryTest, AnyErrorOutOfAHandlerIsReportedAndTheNextEventIsHandled)
{
    RecordingPause& pause = *test.pause;
    RecordingEventStep& step = *test.eventStep;
    QTimer* idle = KioskProbe::tmrIdle(*window);
    const BoundaryCase cases[] = {
        {"a click of \"Tümü İptal\"", [&pause] { pause.pauses.clear(); },
         [&pause] { pause.onPause = [](int) { throw std::runtime_error("Duraklatma bozuldu"); }; },
         QStringLiteral("Duraklatma bozuldu"), [this] { window->btnCancel->click(); },
         [&pause] {
             return pause.pauses == std::vector<int>{100, 100, 100};
         }},
        {"the idle countdown's last tick",
         [this, idle] {
             KioskProbe::FSay(*window) = 0;
             idle->start();
         },
         [&pause] { pause.onPause = [](int) { throw 42; }; }, QStringLiteral("Unknown error"),
         [idle] { QMetaObject::invokeMethod(idle, "timeout"); },
         [this] { return KioskProbe::FSay(*window) == 15; }},
        {"a batch from the scanner", [this] { KioskProbe::FBarkodReadTmp(*window).clear(); },
         [&pause] { pause.onPause = [](int) { throw std::logic_error("Port bozuldu"); }; },
         QStringLiteral("Port bozuldu"), [this] { scan(QStringLiteral("3f25")); },
         [this] { return KioskProbe::FBarkodReadTmp(*window) == QLatin1String("3f25"); }},
        {"a ticket's read from the read queue",
         [this] {
             KioskProbe::FOkunanBarkod(*window).clear();
             test.database->calls.clear();
         },
         [&step] { step.onStep = [] { throw std::out_of_range("Adım bozuldu"); }; },
         QStringLiteral("Adım bozuldu"), [this] { scan(Ticket + u'\r'); },
         [this] { return ticketsAsked().size() == 1; }},
    };
    for (const BoundaryCase& c : cases) {
        SCOPED_TRACE(c.event);
        forgetReports();
        c.arrange();
        c.fault();

        EXPECT_NO_THROW(c.deliver());

        EXPECT_EQ(test.messages->texts, QStringList{c.message});
        EXPECT_EQ(test.messages->captions, QStringList{Title});
        EXPECT_EQ(boxesJournalled(), QStringList{BoxLine + c.message});

        pause.onPause = nullptr;
        step.onStep = nullptr;
        c.arrange();
        EXPECT_NO_THROW(c.deliver());
        EXPECT_TRUE(c.didItsWork()) << "the same event once more";
        EXPECT_EQ(test.messages->texts, QStringList{c.message}) << "and nothing more to report";
    }
}

// A read that ends with an error is over when its box comes up: scans made while the box waits
// for the staff are read at once, after the one that waited behind the failed read.
TEST_F(EventBoundaryTest, TheGateGoesOnReadingWhileTheBoxWaitsForTheStaff)
{
    bool failed = false;
    test.eventStep->onStep = [&failed] {
        if (!std::exchange(failed, true))
            throw std::runtime_error("Adım bozuldu");
    };
    QStringList askedWhileTheBoxWaits;
    test.messages->onShow = [&] {
        scan(ThirdTicket + u'\r');
        askedWhileTheBoxWaits = ticketsAsked();
    };

    scan(Ticket + u'\r' + SecondTicket + u'\r');

    EXPECT_EQ(askedWhileTheBoxWaits,
              (QStringList{QStringLiteral("{9A0C0305-E82C-3301-3F25-04E04F8911D3}"),
                           QStringLiteral("{11D39A0C-0305-E82C-3301-3F2504E04F89}")}));
    EXPECT_EQ(test.messages->texts, QStringList{QStringLiteral("Adım bozuldu")});
    EXPECT_EQ(ticketsAsked().size(), 2);
}
