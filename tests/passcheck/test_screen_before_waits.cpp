// What the screen holds while a pass blocks is the whole window drawn anew, pixel for pixel: the
// pass paints only what changed before each wait, and nothing it changed may be missing from
// that paint, nor anything that lay beneath or above it. Reads follow each other as at a busy
// lane, each while the last outcome is still shown, where little changes between two screens.
#include "tests/passcheck/PassFixture.h"

#include "platform/KioskError.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace {

const QString Ticket = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
const QString Card = QStringLiteral("04A2B3C4D5E6F7");

QImage picture(QSize size, const QColor& colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setBrush(Qt::yellow);
    painter.drawEllipse(image.rect().adjusted(10, 10, -10, -10));
    return image;
}

QByteArray jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

class ScreenBeforeWaitsTest : public PassFixture
{
protected:
    QString config() const override
    {
        return QStringLiteral("[KartOkuyucu]\r\nKeyboardEmulation=1\r\n[Turnike]\r\nID=7\r\n"
                              "[Genel]\r\nAdminMode=1\r\n");
    }

    void SetUp() override
    {
        PassFixture::SetUp();
        QDir().mkpath(photoDir());
        picture(QSize(300, 400), Qt::darkCyan)
            .save(photoDir() + QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301.jpg"));
        picture(QSize(120, 90), Qt::magenta)
            .save(appDir() + QStringLiteral("BiletTipiResim/cocuk.png"));
        test.eventStep->onStep = [this] { compare(QStringLiteral("step")); };
        test.database->onConnect = [this] { compare(QStringLiteral("connect")); };
        test.pause->onPause = [this](int ms) { compare(QStringLiteral("pause %1").arg(ms)); };
        // Whatever is pending is painted, as the event loop would before the first guest.
        QCoreApplication::processEvents();
    }

    // Answers the next read-pass request with this row; photo queries find the guest's row.
    void answerNext(const QVariantMap& row)
    {
        test.database->answer = [this, row](const DatasetCall& call) {
            compare(QStringLiteral("query ") + call.dataset);
            if (call.dataset == QLatin1String("Q"))
                return FakeDatabase::readPassAnswer(row);
            return FakeDatabase::photoAnswer(
                jpeg(picture(QSize(200, 150), Qt::darkBlue)),
                QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"));
        };
    }

    // What the screen shows of the window against the whole window drawn now. The trace list
    // gains its lines right after the paints, as the kiosk has always added them; it is the
    // service staff's, not the guest's, and is left out.
    void compare(const QString& wait)
    {
        waits << wait;
        const QImage onScreen =
            withoutTraceList(QGuiApplication::primaryScreen()->grabWindow(window->winId()));
        const QImage drawnAnew = withoutTraceList(window->grab());
        if (onScreen != drawnAnew)
            differing << wait;
    }

    QImage withoutTraceList(const QPixmap& shot) const
    {
        QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
        QPainter(&image).fillRect(window->Memo1->geometry(), Qt::black);
        return image;
    }

    QStringList waits;
    QStringList differing;
};

TEST_F(ScreenBeforeWaitsTest, EachWaitOfReadsOneAfterAnotherShowsTheWholeScreen)
{
    const QVariantMap granted =
        grantRow({{QStringLiteral("TTYPEIMGURL"), QStringLiteral("cocuk.png")},
                  {QStringLiteral("MARKETID"), 1453}});
    const QVariantMap refused = refusalRow(QStringLiteral("Geçersiz bilet!"), 1);

    answerNext(granted);
    window->ProcessBarcode(Ticket);
    answerNext(refused);
    window->ProcessBarcode(QStringLiteral("9a8b7c6d-1e2f-4a3b-8c9d-0e1f2a3b4c5d"));
    answerNext(granted);
    window->ProcessCard(Card);
    window->ProcessCard(QString()); // the card taken away
    answerNext(refused);
    window->ProcessCard(QStringLiteral("0455AA33BB22CC"));
    test.database->failNextRun = QStringLiteral("Bağlantı başarısız oldu");
    test.database->failNextRunKind = KioskError::Kind::ConnectionLost;
    window->ProcessBarcode(Ticket);

    EXPECT_EQ(waits.size(), 23) << waits.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(differing, QStringList());
}

} // namespace
