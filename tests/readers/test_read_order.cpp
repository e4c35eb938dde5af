// Reads are handled one at a time, in the order they arrive: a read that arrives while another is
// handled (in the ticket path's step of the event loop, or in one batch from the scanner) waits
// until that one has ended, and nothing of it runs inside the first.
#include "screen/KioskLabel.h"
#include "tests/readers/ReaderFixture.h"
#include "tests/support/KioskProbe.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

namespace {

const QString Ticket1 = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
const QString Ticket2 = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff");
const QString Ticket3 = QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
const QString Ticket4 = QStringLiteral("9a7b1c2d-3e4f-5a6b-7c8d-9e0f1a2b3c4d");
const QString Id1 = QStringLiteral("ticket {3F2504E0-4F89-11D3-9A0C-0305E82C3301}");
const QString Id2 = QStringLiteral("ticket {6F9619FF-8B86-D011-B42D-00C04FC964FF}");
const QString Id3 = QStringLiteral("ticket {1B4E28BA-2FA1-11D2-883F-0016D3CCA427}");
const QString Id4 = QStringLiteral("ticket {9A7B1C2D-3E4F-5A6B-7C8D-9E0F1A2B3C4D}");
const QString Card = QStringLiteral("04A2B3C4D5E6F7");

class ReadOrderTest : public ReaderFixture
{
protected:
    void startWith(const QString& cardReader)
    {
        installLibrary(QStringLiteral("tests/fakes/usb14m/full/USB14MLib.so"));
        writeReaderConfig(cardReader);
        start();
        // Every request is granted; each notes what the kiosk was doing when it was asked.
        test.database->answer = [this](const DatasetCall& call) {
            if (call.dataset != QLatin1String("Q"))
                return FakeDatabase::noRow(
                    {QStringLiteral("ID"), QStringLiteral("PHOTO"), QStringLiteral("UID")});
            asked << requestName(call);
            returnTimerOnAtRequest << KioskProbe::tmrImage(*window)->isActive();
            return FakeDatabase::readPassAnswer(
                {{QStringLiteral("MESSAGEID"), 1}, {QStringLiteral("LIGHTCODE"), 0}});
        };
    }

    static QString requestName(const DatasetCall& call)
    {
        const QVariant ticket = call.parameter(QStringLiteral("TICKETID"));
        return ticket.isNull()
                   ? QStringLiteral("card ") + call.parameter(QStringLiteral("CARDID")).toString()
                   : QStringLiteral("ticket ") + ticket.toString();
    }

    void typeCard(const QString& number)
    {
        QTest::keyClicks(window->txtKartId, number);
        QTest::keyRelease(window->txtKartId, Qt::Key_Return);
    }

    void scan(const QString& codes) { test.serialPort->receive(codes.toLatin1()); }

    // Runs `arrival` once, in the next step of the event loop, and notes whether anything was
    // asked of the database while it ran.
    void arriveInTheNextStep(std::function<void()> arrival)
    {
        pending = std::move(arrival);
        test.eventStep->onStep = [this] {
            if (!pending)
                return;
            const std::function<void()> arrival = std::move(pending);
            pending = nullptr;
            const qsizetype before = asked.size();
            arrival();
            askedInsideTheStep = asked.size() - before;
        };
    }

    std::function<void()> pending;
    QStringList asked;
    QList<bool> returnTimerOnAtRequest;
    qsizetype askedInsideTheStep = -1;
};

// A card read during a ticket's step was once run whole inside the ticket's read: the second
// guest was asked for and let through before the first, and the card's outcome armed the return
// timer that then cut the ticket's outcome short.
TEST_F(ReadOrderTest, ACardThatArrivesDuringATicketsStepIsHandledAfterTheTicket)
{
    struct Case
    {
        const char* name;
        const char* cardReader;
        bool usb;
    };
    for (const Case& c : {Case{"keyboard reader", "KeyboardEmulation=1\r\n", false},
                          Case{"USB reader", "KeyboardEmulation=0\r\nPort=COM7\r\n", true}}) {
        SCOPED_TRACE(c.name);
        window.reset();
        asked.clear();
        returnTimerOnAtRequest.clear();
        startWith(QString::fromLatin1(c.cardReader));
        qputenv("KELVORA_USB14M_CARD", Card.toLatin1());
        arriveInTheNextStep([this, &c] {
            if (c.usb)
                window->tmrKartOkuyucuTimer();
            else
                typeCard(Card);
        });

        scan(Ticket1 + u'\r');

        EXPECT_EQ(askedInsideTheStep, 0) << "nothing of the card ran inside the ticket's read";
        EXPECT_EQ(asked, (QStringList{Id1, QStringLiteral("card ") + Card}));
        EXPECT_EQ(returnTimerOnAtRequest, (QList<bool>{false, false}));
        EXPECT_EQ(KioskProbe::tmrImage(*window)->isActive(), !c.usb)
            << "a keyboard card's outcome returns to the attract screen; a USB card's, when the "
               "poll finds the card gone";
        EXPECT_TRUE(test.messages->texts.isEmpty());
    }
}

// A queue at the gate: scans made while a guest's pass was held reach the port as one batch.
// Every complete code is asked for, in order; an incomplete tail waits for the rest.
TEST_F(ReadOrderTest, EveryCodeOfABatchIsAskedForInOrder)
{
    startWith(QStringLiteral("KeyboardEmulation=1\r\n"));

    scan(Ticket1 + u'\r' + Ticket2 + u'\r' + Ticket3 + u'\r');
    EXPECT_EQ(asked, (QStringList{Id1, Id2, Id3}));

    asked.clear();
    scan(Ticket1 + u'\r' + Ticket2 + u'\r' + Ticket3 + u'\r' + Ticket4.left(20));
    EXPECT_EQ(asked, (QStringList{Id1, Id2, Id3}));
    scan(Ticket4.mid(20) + u'\r');
    EXPECT_EQ(asked, (QStringList{Id1, Id2, Id3, Id4}));
    EXPECT_EQ(window->Memo1->toPlainText().count(Ticket4), 1) << "one frame, not a glued one";
    EXPECT_FALSE(window->lblErrInfo->isVisible()) << window->lblErrInfo->text().toStdString();
}

// A ticket scanned while a keyboard reader types a card: the keys typed during the ticket's step
// land in the card box, and nothing of the ticket's read empties it.
TEST_F(ReadOrderTest, ACardBeingTypedIsNotCutByATicket)
{
    startWith(QStringLiteral("KeyboardEmulation=1\r\n"));
    QTest::keyClicks(window->txtKartId, Card.left(7));
    arriveInTheNextStep([this] { QTest::keyClicks(window->txtKartId, Card.mid(7, 4)); });

    scan(Ticket1 + u'\r');
    typeCard(Card.mid(11));

    EXPECT_EQ(asked, (QStringList{Id1, QStringLiteral("card ") + Card}));
    EXPECT_TRUE(window->txtKartId->text().isEmpty());
}

} // namespace
