// Reads are handled one at a time, in the order they arrive. A ticket's read lets the event loop
// step before its request, and what a reader delivers there (the USB reader's poll, a keyboard
// reader's Enter) must not run a whole second read inside the first: the second guest would be
// asked for and let through before the first. It waits here until the running read has ended.
#include "app/MainForm.h"

#include <QScopedValueRollback>

void TfMain::takeReads(ReadKind kind, const QStringList& values)
{
    for (const QString& value : values)
        m_waitingReads.push_back({kind, value});
    if (m_readRunning)
        return;
    while (!m_waitingReads.empty()) {
        const WaitingRead read = m_waitingReads.front();
        m_waitingReads.pop_front();
        runGuarded([this, &read] { handleRead(read); });
    }
}

// Each read is an event of its own behind the boundary, and it runs only until it ends, by an
// error too: while the boundary's message box waits for the staff, the gate goes on reading, the
// reads that waited behind this one first.
void TfMain::handleRead(const WaitingRead& read)
{
    const QScopedValueRollback<bool> running(m_readRunning, true);
    if (read.kind == ReadKind::Ticket)
        ProcessBarcode(read.value);
    else
        ProcessCard(read.value);
}
