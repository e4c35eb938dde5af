// The database link's idle check: a server that restarted or went away is found between guests,
// not by the next guest, and the link is made again before anyone needs it.
#include "app/MainForm.h"

#include "platform/KioskError.h"
#include "platform/SqlConnection.h"
#include "platform/SqlDataset.h"

#include <QTimer>
#include <algorithm>

// From the attract screen of the start on: the site sees the link's state half a minute after a
// start, not only when the first guest comes.
void TfMain::watchDatabaseLink()
{
    tmrDbLink->start(DbLinkCheckMs);
}

// Runs while the attract screen is up, some 30 s after the start or the last request and every 30 s
// after that while the server answers; never during a pass, whose screen hides the attract picture.
// A link found lost is made again at the next check (the check that found it has already held the
// window as long as a connect may), and a connect that failed earlier is tried again, once per
// check. Nothing of it is a guest's business, so what went wrong goes to the trace list only.
void TfMain::tmrDbLinkTimer()
{
    if (!attractShown())
        return;
    try {
        if (db->connected()) {
            runLinkCheck();
            if (db->connected())
                return;
            addTraceLine(QStringLiteral(" - database link lost"));
            laneReport.linkDown(Link::Database, QStringLiteral("no answer to the idle check"));
            return;
        }
        db->setConnected(true);
        laneReport.linkUp(Link::Database);
        tmrDbLink->setInterval(DbLinkCheckMs);
    } catch (...) {
        addTraceLine(QStringLiteral(" - database connect failed"));
        laneReport.linkDown(Link::Database, errorMessage(std::current_exception()));
        waitLongerForTheNextCheck();
    }
}

// A server that accepts and never answers holds the window for the whole login time-out at
// each check, so while connects keep failing the checks come ever less often (twice the wait
// each time, five minutes at most). A guest's request starts the short interval again.
void TfMain::waitLongerForTheNextCheck()
{
    tmrDbLink->setInterval(std::min(tmrDbLink->interval() * 2, DbLinkCheckLongestMs));
}

// Asks the server for the cheapest statement there is. Any answer, an error included, proves
// the link; a link found dead leaves the connection closed. Only a connect that failed on the
// way (the link had been closed by the server) is passed on. A server that has stopped
// answering holds the window no longer than a connect to it would: the statement, its cancel
// included, is given the login time-out.
void TfMain::runLinkCheck()
{
    qLinkCheck->setTimeLimit(db->loginTimeoutSeconds());
    try {
        qLinkCheck->close();
        qLinkCheck->open();
        qLinkCheck->close();
    } catch (const KioskError& error) {
        if (error.kind() == KioskError::Kind::ConnectFailed)
            throw;
    }
}
