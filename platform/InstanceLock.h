// One kiosk per settings folder. Two kiosks on the same settings would fight over the scanner's
// port and the I/O module's outputs and rewrite each other's files, so the first start holds an
// advisory lock on the folder for as long as it runs; the system drops the lock when the process
// ends, however it ends, so no stale lock is ever left behind.
#pragma once

#include <QString>

class InstanceLock
{
public:
    explicit InstanceLock(QString folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Outcome
    {
        Held,          // this process is the one kiosk for the folder
        HeldByAnother, // another kiosk runs on the same folder
        NotPossible,   // the folder cannot be made or opened; start-up reports that itself
    };
    // Makes the folder when it is missing, as start-up would, and takes the lock without waiting.
    Outcome acquire();

    const QString& folder() const { return m_folder; }

private:
    QString m_folder;
    int m_descriptor = -1;
};
