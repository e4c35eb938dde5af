// Files that the database or a Windows site names (ticket-type pictures, guest photos): found
// by their exact name first, then by a name in the same folder that differs only in letter
// case, matched the way Windows' file system matches names.
#pragma once

#include <QHash>
#include <QString>

namespace CaseInsensitiveFile {

// The path of the named file in the folder (which ends with a separator): the exact name when
// that file exists; else the first file, in name order, whose name differs only in letter case;
// else the exact name, which then names no file.
QString find(const QString& folder, const QString& name);

// The folder's files by their names in upper case: for each, the name of the first file in name
// order that has it. Empty for a folder that cannot be read.
QHash<QString, QString> fileNamesByUpperCase(const QString& folder);

// The name as Windows' file system compares it: each UTF-16 code unit turned to upper case on
// its own, by the simple case mapping, except that no letter beyond ASCII becomes an ASCII one.
// So "i" matches "I", but the Turkish dotless "ı" and dotted "İ" match neither.
QString upperCase(const QString& name);

} // namespace CaseInsensitiveFile
