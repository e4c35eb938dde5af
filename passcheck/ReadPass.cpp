// The read-pass request: a ticket or card value from a reader becomes one call of the stored
// procedure, unless the reader repeated the value it gave last.
#include "app/MainForm.h"
#include "passcheck/TicketId.h"

#include "platform/Clock.h"
#include "platform/EventStep.h"
#include "platform/KioskError.h"
#include "platform/SqlConnection.h"
#include "platform/SqlDataset.h"
#include "screen/KioskLabel.h"

#include <QTimer>

// The reader gave the value it gave last: the same card still on the reader keeps the outcome
// on screen; an empty value while an outcome is shown arms the return to the attract screen.
void TfMain::repeatedValue(const QString& Value)
{
    if (!Value.isEmpty())
        stopReturnTimer();
    else if (!attractShown())
        armReturnTimer();
}

void TfMain::ProcessBarcode(const QString& Value)
{
    if (Value == FOkunanBarkod) {
        repeatedValue(Value);
        return;
    }
    if (Value.isEmpty()) {
        if (!attractShown()) {
            armReturnTimer();
            FOkunanBarkod.clear();
        }
        return;
    }
    // A return timer armed by the previous outcome would cut this one short.
    stopReturnTimer();
    resetIdleCount();
    hideAttractScreen();
    FOkunanBarkod = Value;
    laneReport.read(ReadKind::Ticket, Value);
    Label1->setText(QStringLiteral("Lütfen Bekleyiniz!"));
    paintChanges();
    platform.eventStep->step();
    runReadPass([this, &Value] {
        if (!db->connected())
            db->setConnected(true);
        Q->close();
        Q->setParameter(QStringLiteral("TICKETID"), normaliseTicketId(Value));
        Q->setParameter(QStringLiteral("CARDID"), QVariant());
        Q->open();
    });
    // The card box is left as it is: a keyboard reader may be typing the next guest's card.
    ProcessBarcode(QString());
}

void TfMain::ProcessCard(const QString& Value)
{
    if (Value == FOkunanKartNo) {
        // A keyboard reader's repeat is a second tap, not a card still lying on the reader: it
        // must not keep the last guest's outcome up for the next guest.
        if (!settings().FKartOkuyucuKeyboardEmulation || Value.isEmpty())
            repeatedValue(Value);
        return;
    }
    resetIdleCount();
    hideAttractScreen();
    FOkunanKartNo = Value;
    if (!Value.isEmpty()) {
        // A return timer armed by the previous outcome would cut this one short.
        stopReturnTimer();
        Label1->setText(QStringLiteral("Lütfen Bekleyiniz!"));
    }
    paintChanges();
    if (Value.isEmpty())
        return;
    laneReport.read(ReadKind::Card, Value);
    const bool answered = runReadPass([this, &Value] {
        Q->close();
        Q->setParameter(QStringLiteral("TICKETID"), QVariant());
        Q->setParameter(QStringLiteral("CARDID"), Value);
        Q->open();
    });
    // A card that got no answer is no repeat: the guest's next tap is asked for, as a ticket's
    // next scan is.
    if (!answered)
        FOkunanKartNo.clear();
    // A keyboard-emulating reader never sends an empty value, so nothing else would bring the
    // attract screen back and the guest's name and photo would stay up for the next guest.
    if (settings().FKartOkuyucuKeyboardEmulation)
        armReturnTimer();
}

// Runs one read-pass request and tells whether it was answered. Any failure goes on the error
// line, so the ticket is forgotten and the return timer armed as after every read, and the idle
// countdown runs again: the request's preparation stopped it, and the last outcome's light may
// still be on. A link that failed is rebuilt at once, so the kiosk recovers by itself when the
// database comes back; but a connect that has just failed is not repeated at once, since against
// a server that never answers each attempt holds the window for the whole login time-out. The
// next read, or the idle check, tries again. The pass ends here, either way.
bool TfMain::runReadPass(const std::function<void()>& request)
{
    tmrDbLink->start(DbLinkCheckMs); // the idle check comes a while after the last request
    QString failure;
    bool linkLost = false;
    bool connectFailed = false;
    try {
        request();
        laneReport.passEnded();
        return true;
    } catch (const KioskError& error) {
        failure = error.message();
        linkLost = error.kind() == KioskError::Kind::ConnectionLost;
        connectFailed = error.kind() == KioskError::Kind::ConnectFailed;
    } catch (...) {
        failure = errorMessage(std::current_exception());
    }
    laneReport.requestFailed(failure);
    if (linkLost || connectFailed)
        laneReport.linkDown(Link::Database, failure);
    ShowError(failure);
    restartIdleCountdown();
    if (linkLost)
        rebuildDatabaseLink();
    laneReport.passEnded();
    return false;
}

void TfMain::rebuildDatabaseLink()
{
    paintChanges(); // the guest reads why while the link is made again
    // A server still away refuses this connect too: that is the read's own failure again, shown
    // as it was, and the next read or the idle check tries once more.
    try {
        db->setConnected(false);
        db->setConnected(true);
        laneReport.linkUp(Link::Database);
    } catch (...) {
        ShowError(errorMessage(std::current_exception()));
    }
}

void TfMain::QBeforeOpen()
{
    if (!db->connected())
        db->setConnected(true);
    stopIdleCountdown();
    Label1->setText(QStringLiteral("HOŞGELDİNİZ"));
    hideError();
    paintChanges();
    Q->setParameter(QStringLiteral("DATE"), QDateTime(platform.clock->now().date(), QTime(0, 0)));
    Q->setParameter(QStringLiteral("TURNSTILENO"), settings().FTurnikeId);
    addTraceLine(QStringLiteral(" - before"));
}
