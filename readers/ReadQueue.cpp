// Reads are handled one at a time, in the order they arrive. A ticket's read lets the event loop
// step before its request, and what a reader delivers there (the USB reader's poll, a keyboard
// reader's Enter) must not run a whole second read inside the first: the second guest would be
// asked for and let through before the first. It waits here until the running read has ended.
#include "app/MainForm.h"

#include "platform/KioskError.h"

void TfMain::takeReads(ReadKind kind, const QStringList& values)
{
    for (const QString& value : values)
        m_waitingReads.push_back({kind, value});
    if (m_readRunning)
        return;
    m_readRunning = true;
    while (!m_waitingReads.empty()) {
        const WaitingRead read = m_waitingReads.front();
        m_waitingReads.pop_front();
        handleRead(read);
    }
    m_readRunning = false;
}

// An error that escapes a read goes on the error line, whichever reader delivered it: nobody at
// an unattended gate would close a message box, and the reads behind it still run.
void TfMain::handleRead(const WaitingRead& read)
{
    try {
        if (read.kind == ReadKind::Ticket)
            ProcessBarcode(read.value);
        else
            ProcessCard(read.value);
    } catch (...) {
        ShowError(errorMessage(std::current_exception()));
    }
}
