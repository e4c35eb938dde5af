#include "platform/FolderIndex.h"

#include "platform/CaseInsensitiveFile.h"

#include <QFileInfo>

QString FolderIndex::find(const QString& folder, const QString& name)
{
    const QString exact = folder + name;
    if (QFileInfo(exact).isFile())
        return exact;
    const QDateTime modified = QFileInfo(folder).lastModified();
    if (!modified.isValid()) {
        // Gone or out of reach: listed afresh once it is back.
        m_folder.clear();
        return exact;
    }
    if (folder != m_folder || modified != m_modified || !m_settled)
        list(folder, modified);
    const QString found = m_names.value(CaseInsensitiveFile::upperCase(name));
    return found.isEmpty() ? exact : folder + found;
}

// The modification time was read before the listing: a change made while the folder is listed
// gives it a later time, and the next look lists the folder again.
void FolderIndex::list(const QString& folder, const QDateTime& modified)
{
    const QDateTime listedAt = QDateTime::currentDateTime();
    m_names = CaseInsensitiveFile::fileNamesByUpperCase(folder);
    m_folder = folder;
    m_modified = modified;
    m_settled = modified.msecsTo(listedAt) >= SettleMilliseconds;
}
