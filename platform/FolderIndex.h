// A folder's files found by their names as Windows matches them (CaseInsensitiveFile), without
// listing the folder for every name: its names are kept, upper-cased, for as long as the
// folder's modification time says that nothing was added, removed or renamed in it. A file
// watcher would spare even that one look at the folder, but the photo folder is often a network
// share, where a watcher does not hear of a file another machine wrote.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

class FolderIndex
{
public:
    // A listing made this soon after the folder's last change may have missed a change made
    // within the same tick of the file system's clock, which leaves the modification time as it
    // was (FAT counts in steps of 2 s; Qt gives the time to the millisecond), so the next look
    // lists the folder again. A share whose server's clock runs ahead only makes that happen
    // longer; one whose clock is more than this behind trusts a listing a little early.
    static constexpr qint64 SettleMilliseconds = 2000;

    // The path of the named file in the folder (which ends with a separator), as
    // CaseInsensitiveFile::find gives it.
    QString find(const QString& folder, const QString& name);

private:
    void list(const QString& folder, const QDateTime& modified);

    QString m_folder;
    QDateTime m_modified; // the folder's modification time when it was listed
    bool m_settled = false;
    QHash<QString, QString> m_names; // by CaseInsensitiveFile::fileNamesByUpperCase
};
