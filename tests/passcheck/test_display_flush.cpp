// What a pass paints before it blocks is sent to the display before the wait starts. Qt's Wayland
// client only queues a painted frame in the display connection; the event loop sends it, and a
// pass blocks the loop. So the window flushes the connection after every paint (DisplayFlush),
// and no wait of a pass (the event loop's step, the connect, the query, the holds, the pauses
// between output writes) may find a paint that was not flushed since.
#include "tests/passcheck/PassFixture.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

const QString Card = QStringLiteral("04A2B3C4D5E6F7");
const QString Ticket = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

// Watches every paint of the kiosk window's elements and every flush of the display.
class SentPaints : public QObject
{
public:
    SentPaints(QWidget& window, RecordingDisplayFlush& flush) : m_window(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
        flush.onFlush = [this] { m_unsent = false; };
        // Whatever was pending before the test acts is painted and sent now.
        QCoreApplication::processEvents();
        m_unsent = false;
    }

    ~SentPaints() override { QCoreApplication::instance()->removeEventFilter(this); }

    // Notes a wait; a wait that a painted and unsent frame precedes is named in unsentAt.
    void wait(const QString& what)
    {
        waits << what;
        if (m_unsent)
            unsentAt << what;
    }

    int paints = 0;
    QStringList waits;
    QStringList unsentAt;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget && widget->window() == &m_window) {
            ++paints;
            m_unsent = true;
        }
        return false;
    }

private:
    QWidget& m_window;
    bool m_unsent = false;
};

class DisplayFlushTest : public PassFixture
{
protected:
    void watchWaits(SentPaints& sent)
    {
        test.pause->onPause = [&sent](int ms) { sent.wait(QStringLiteral("pause %1").arg(ms)); };
        test.eventStep->onStep = [&sent] { sent.wait(QStringLiteral("step")); };
        test.database->onConnect = [&sent] { sent.wait(QStringLiteral("connect")); };
    }
};

TEST_F(DisplayFlushTest, AGrantedCardSendsEachScreenBeforeItsWait)
{
    SentPaints sent(*window, *test.displayFlush);
    watchWaits(sent);
    window->db->setConnected(false);
    test.database->answer = [&sent](const DatasetCall& call) {
        sent.wait(QStringLiteral("query ") + call.dataset);
        if (call.dataset == QLatin1String("Q"))
            return FakeDatabase::readPassAnswer(grantRow());
        return FakeDatabase::photoAnswer(QByteArray(),
                                         QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"));
    };

    window->ProcessCard(Card);

    EXPECT_EQ(sent.waits, (QStringList{QStringLiteral("connect"), QStringLiteral("query Q"),
                                       QStringLiteral("pause 15"), QStringLiteral("pause 15"),
                                       QStringLiteral("pause 15"), QStringLiteral("pause 15"),
                                       QStringLiteral("query qResim"), QStringLiteral("pause 2000"),
                                       QStringLiteral("pause 1000")}));
    EXPECT_GT(sent.paints, 0);
    EXPECT_EQ(sent.unsentAt, QStringList());
}

TEST_F(DisplayFlushTest, ATicketSendsTheWaitingTextBeforeTheEventLoopsStep)
{
    SentPaints sent(*window, *test.displayFlush);
    watchWaits(sent);
    test.database->answer = [&sent](const DatasetCall&) {
        sent.wait(QStringLiteral("query"));
        return FakeDatabase::readPassAnswer(refusalRow(QStringLiteral("Geçersiz bilet!"), 1));
    };

    window->ProcessBarcode(Ticket);

    EXPECT_EQ(sent.waits, (QStringList{QStringLiteral("step"), QStringLiteral("connect"),
                                       QStringLiteral("query")}));
    EXPECT_GT(sent.paints, 0);
    EXPECT_EQ(sent.unsentAt, QStringList());
}

} // namespace
