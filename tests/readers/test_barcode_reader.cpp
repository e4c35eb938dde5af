// The ticket scanner's port in-process: how received batches are framed at the carriage return,
// what each frame leads to, how the port's state is reported, and what bad input does.
#include "tests/readers/ReaderFixture.h"
#include "tests/support/KioskProbe.h"

#include "platform/KioskError.h"
#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>

namespace {

const QString Ticket = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
const QString TicketId = QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");
const QString Marker = QStringLiteral("-- marker --");

QString notAGuid(const QString& frame)
{
    return QStringLiteral("'{%1}' is not a valid GUID value").arg(frame);
}

class BarcodeReaderTest : public ReaderFixture
{
protected:
    void SetUp() override
    {
        ReaderFixture::SetUp();
        writeReaderConfig(QStringLiteral("KeyboardEmulation=1\r\n"));
        start();
        ASSERT_FALSE(window->lblErrInfo->isVisible()) << window->lblErrInfo->text().toStdString();
        // What ProcessBarcode was handed, seen where it lets the event loop step before asking
        // the database; by then the frame must already stand in the trace list.
        test.eventStep->onStep = [this] {
            const QString frame = KioskProbe::FOkunanBarkod(*window);
            framesAtStep << frame;
            traceAtStep << (memoLinesAfterMarker().contains(frame) ? frame
                                                                   : QStringLiteral("<no line>"));
        };
    }

    // Clears what the last case left, so each case starts from the same screen.
    void beginCase(const QString& held)
    {
        KioskProbe::FBarkodReadTmp(*window) = held;
        KioskProbe::FOkunanBarkod(*window) = QStringLiteral("earlier ticket");
        window->imgSlider->hide();
        window->lblErrInfo->clear();
        window->Memo1->setPlainText(Marker);
        test.pause->pauses.clear();
        test.database->calls.clear();
        framesAtStep.clear();
        traceAtStep.clear();
    }

    // The trace lines added since beginCase, as Memo1 holds them.
    QStringList memoLinesAfterMarker() const
    {
        QStringList lines;
        bool afterMarker = false;
        for (QTextBlock block = window->Memo1->document()->begin(); block.isValid();
             block = block.next()) {
            if (afterMarker)
                lines << block.text();
            afterMarker = afterMarker || block.text() == Marker;
        }
        return lines;
    }

    void receive(const QByteArray& bytes) { test.serialPort->receive(bytes); }

    QStringList framesAtStep;
    QStringList traceAtStep;
};

struct FramingCase
{
    const char* name;
    QString heldBefore;
    QList<QByteArray> batches;
    QStringList frames; // what reaches ProcessBarcode, in order
    QString heldAfter;
};

QByteArray bytes128To255()
{
    QByteArray bytes;
    for (int value = 128; value <= 255; ++value)
        bytes.append(static_cast<char>(value));
    return bytes;
}

QString charactersU0080ToU00FF()
{
    QString text;
    for (char16_t code = 0x80; code <= 0xFF; ++code)
        text.append(QChar(code));
    return text;
}

// Every complete code of a batch is a frame: scans made while a guest's pass was held reach the
// port together, and none of them may be lost or glued onto the next.
TEST_F(BarcodeReaderTest, BatchesAreFramedAtTheCarriageReturn)
{
    const FramingCase cases[] = {
        {"one batch with a code and CR", "", {"CODE1\r"}, {"CODE1"}, ""},
        {"held beginning then the rest with CR", "CO", {"DE1\r"}, {"CODE1"}, ""},
        {"AB, then CD+CR", "", {"AB", "CD\r"}, {"ABCD"}, ""},
        {"AB, CD, EF+CR: CD replaces AB", "", {"AB", "CD", "EF\r"}, {"CDEF"}, ""},
        {"X CR Y CR: two frames", "H", {"X\rY\r"}, {"HX", "Y"}, ""},
        {"X CR Y CR Z: two frames, Z is held", "H", {"X\rY\rZ"}, {"HX", "Y"}, "Z"},
        {"four codes", "", {"A\rB\rC\rD\r"}, {"A", "B", "C", "D"}, ""},
        {"X CR LF: the LF ends the line with the CR", "", {"X\r\n"}, {"X"}, ""},
        {"X CR LF Y CR LF: two frames", "", {"X\r\nY\r\n"}, {"X", "Y"}, ""},
        {"X+CR, then only LF: LF is held", "", {"X\r", "\n"}, {"X"}, "\n"},
        {"only CR: the held text is the frame", "H", {"\r"}, {"H"}, ""},
        {"only CR, nothing held: an empty frame", "", {"\r"}, {""}, ""},
        {"two CRs: two empty frames", "", {"\r\r"}, {"", ""}, ""},
        {"a batch without CR replaces the held text", "H", {"AB"}, {}, "AB"},
        {"an empty read empties the held text", "H", {""}, {}, ""},
        {"bytes 128-255", "", {bytes128To255() + '\r'}, {charactersU0080ToU00FF()}, ""},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        beginCase(c.heldBefore);

        for (const QByteArray& batch : c.batches)
            receive(batch);

        QStringList nonEmptyFrames = c.frames;
        nonEmptyFrames.removeAll(QString());
        EXPECT_EQ(memoLinesAfterMarker(), c.frames);
        EXPECT_EQ(framesAtStep, nonEmptyFrames);
        EXPECT_EQ(traceAtStep, framesAtStep) << "each frame is traced before its request";
        EXPECT_EQ(window->lblErrInfo->text(),
                  nonEmptyFrames.isEmpty() ? QString() : notAGuid(nonEmptyFrames.last()));
        // The closing call of a read, or an empty frame, forgets the remembered ticket.
        EXPECT_EQ(KioskProbe::FOkunanBarkod(*window),
                  c.frames.isEmpty() ? QStringLiteral("earlier ticket") : QString());
        EXPECT_TRUE(test.database->calls.empty());
        EXPECT_EQ(KioskProbe::FBarkodReadTmp(*window), c.heldAfter);
        const auto nonEmptyBatches = std::count_if(
            c.batches.begin(), c.batches.end(), [](const QByteArray& b) { return !b.isEmpty(); });
        EXPECT_EQ(test.pause->pauses, std::vector<int>(nonEmptyBatches, 100));
    }
}

TEST_F(BarcodeReaderTest, ATicketSplitOverTwoBatchesAsksTheDatabaseOnce)
{
    beginCase(QString());
    receive(Ticket.left(10).toLatin1());
    receive(Ticket.mid(10).toLatin1() + '\r');

    EXPECT_EQ(readPassValues(QStringLiteral("TICKETID")), QStringList{TicketId});
    EXPECT_EQ(readPassValues(QStringLiteral("CARDID")), QStringList{QStringLiteral("<NULL>")});
    EXPECT_EQ(memoLinesAfterMarker().value(0), Ticket);
    EXPECT_TRUE(memoLinesAfterMarker().value(1).endsWith(QStringLiteral(" - before")));
}

struct FailureCase
{
    const char* name;
    std::function<void()> fail;
};

// An error that escapes ProcessBarcode (raised here in its one step of the event loop) is the
// event boundary's to report, once for each read it ends; the held text still moves on, and the
// batch's other frames and later ones are read.
TEST_F(BarcodeReaderTest, TheHeldTextMovesOnWhenTheRequestFails)
{
    const FailureCase cases[] = {
        {"the kiosk's own error", [] { throw KioskError(QStringLiteral("request failed")); }},
        {"any other error", [] { throw std::runtime_error("request failed"); }},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        beginCase(QStringLiteral("H"));
        test.eventStep->onStep = c.fail;

        receive("X\rY\rZ");

        EXPECT_EQ(KioskProbe::FBarkodReadTmp(*window), QStringLiteral("Z"));
        EXPECT_EQ(test.messages->texts,
                  (QStringList{QStringLiteral("request failed"), QStringLiteral("request failed")}))
            << "one for X, one for Y";
        test.messages->texts.clear();

        test.eventStep->onStep = nullptr;
        KioskProbe::FOkunanBarkod(*window).clear();
        receive("W\r");
        EXPECT_EQ(memoLinesAfterMarker(),
                  (QStringList{QStringLiteral("HX"), QStringLiteral("Y"), QStringLiteral("ZW")}));
        EXPECT_EQ(window->lblErrInfo->text(), notAGuid(QStringLiteral("ZW")));
    }
}

class BarcodePortTest : public ReaderFixture
{
protected:
    void SetUp() override
    {
        ReaderFixture::SetUp();
        writeReaderConfig(QStringLiteral("KeyboardEmulation=1\r\n"), QStringLiteral("COM4"));
        create();
    }
};

TEST_F(BarcodePortTest, AnOpenedPortIsReported)
{
    window->showKiosk();

    EXPECT_EQ(test.serialPort->portName, QStringLiteral("COM4"));
    EXPECT_EQ(test.serialPort->opens, 1);
    EXPECT_EQ(window->lblBarkodInfo->text(), QStringLiteral("Barkod okuyucu bağlandı!"));
    EXPECT_FALSE(window->lblErrInfo->isVisible());
}

TEST_F(BarcodePortTest, APortThatDoesNotOpenIsReportedWithoutShowingTheErrorLine)
{
    test.serialPort->failOpen = true;
    window->showKiosk();

    EXPECT_EQ(window->lblBarkodInfo->text(),
              QStringLiteral("Barkod okuyucu bağlanamadı! Port:COM4"));
    EXPECT_EQ(window->lblErrInfo->text(),
              QStringLiteral("Unable to open com port: No such file or directory"));
    EXPECT_FALSE(window->lblErrInfo->isVisible());
    EXPECT_TRUE(test.messages->texts.isEmpty()) << "start-up goes on";
    EXPECT_TRUE(window->cardReaderOpen());
}

// A line error sets the hidden error line's text; a refusal that a guest is reading there stays.
TEST_F(BarcodePortTest, LineErrorsSetTheErrorTextAndBytesStillCount)
{
    window->showKiosk();
    const QString refusal = QStringLiteral("Bilet kullanılmış");
    for (const bool shownBefore : {false, true}) {
        SCOPED_TRACE(shownBefore ? "error line shown" : "error line hidden");
        window->lblErrInfo->setText(refusal);
        window->lblErrInfo->setVisible(shownBefore);
        KioskProbe::FBarkodReadTmp(*window) = QStringLiteral("AB");

        test.serialPort->onError();

        EXPECT_EQ(window->lblErrInfo->text(), shownBefore ? refusal : QStringLiteral("Errors"));
        EXPECT_EQ(window->lblErrInfo->isVisible(), shownBefore);
        test.serialPort->receive("CD\r");
        EXPECT_EQ(window->lblErrInfo->text(), notAGuid(QStringLiteral("ABCD")));
    }
}

// Bad input ends in a frame that the normalisation refuses on the error line, or in nothing; the
// kiosk then still reads a good ticket.
TEST_F(BarcodeReaderTest, RandomBytesNeverReachTheDatabaseAndTicketsStillRead)
{
    beginCase(QString());
    std::mt19937 random(20261215);
    int nonEmptyBatches = 0;
    for (int batch = 0; batch < 300; ++batch) {
        QByteArray bytes(static_cast<int>(random() % 64), '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random() % 256);
        nonEmptyBatches += bytes.isEmpty() ? 0 : 1;
        receive(bytes);
    }

    EXPECT_TRUE(test.database->calls.empty());
    EXPECT_TRUE(test.messages->texts.isEmpty());
    ASSERT_FALSE(framesAtStep.isEmpty());
    EXPECT_EQ(window->lblErrInfo->text(), notAGuid(framesAtStep.last()));
    EXPECT_FALSE(KioskProbe::FBarkodReadTmp(*window).contains(u'\r'));
    EXPECT_EQ(test.pause->pauses, std::vector<int>(nonEmptyBatches, 100));

    receive("\r");
    receive(Ticket.toLatin1() + '\r');
    EXPECT_EQ(readPassValues(QStringLiteral("TICKETID")), QStringList{TicketId});
}

TEST_F(BarcodeReaderTest, NulBytesArePassedThroughIntoTheFrame)
{
    beginCase(QString());
    receive(QByteArray("\0AB\0", 4));
    EXPECT_EQ(KioskProbe::FBarkodReadTmp(*window), QString::fromLatin1(QByteArray("\0AB\0", 4)));

    receive(QByteArray("\0\r", 2));
    const QString frame = QString::fromLatin1(QByteArray("\0AB\0\0", 5));
    EXPECT_EQ(framesAtStep, QStringList{frame});
    EXPECT_EQ(window->lblErrInfo->text(), notAGuid(frame));
    EXPECT_TRUE(window->lblErrInfo->isVisible());
    EXPECT_TRUE(test.database->calls.empty());

    receive(Ticket.left(18).toLatin1() + '\0' + Ticket.mid(18).toLatin1() + '\r');
    EXPECT_TRUE(test.database->calls.empty()) << "a NUL inside a ticket spoils it";
}

TEST_F(BarcodeReaderTest, A64KilobyteBurstWithoutCarriageReturnIsHeldAndRefusedAsOneFrame)
{
    beginCase(QString());
    const QByteArray burst(64 * 1024, '7');

    receive(burst);
    EXPECT_EQ(KioskProbe::FBarkodReadTmp(*window).size(), burst.size());
    EXPECT_EQ(test.pause->pauses, std::vector<int>{100});
    EXPECT_TRUE(framesAtStep.isEmpty());

    receive("\r");
    EXPECT_EQ(framesAtStep, QStringList{QString::fromLatin1(burst)});
    // The message is cut for the screen, which could never show 64 KB on one line.
    EXPECT_TRUE(window->lblErrInfo->text().startsWith(QStringLiteral("'{777777")));
    EXPECT_TRUE(notAGuid(QString::fromLatin1(burst)).startsWith(window->lblErrInfo->text()));
    EXPECT_LT(window->lblErrInfo->text().size(), 4096);
    EXPECT_TRUE(test.database->calls.empty());

    receive(Ticket.toLatin1() + '\r');
    EXPECT_EQ(readPassValues(QStringLiteral("TICKETID")), QStringList{TicketId});
}

} // namespace
