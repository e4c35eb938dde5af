#include "platform/CaseInsensitiveFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace CaseInsensitiveFile {

QString upperCase(const QString& name)
{
    QString upper = name;
    for (QChar& unit : upper) {
        // Half a surrogate pair is no letter by itself, so letters beyond U+FFFF keep their case.
        if (unit.isSurrogate())
            continue;
        const char32_t mapped = QChar::toUpper(char32_t(unit.unicode()));
        // For example, ı (U+0131) maps to I (U+0049), so it stays ı.
        const bool intoAscii = unit.unicode() >= 128 && mapped < 128;
        if (mapped <= 0xFFFF && !intoAscii)
            unit = QChar(char16_t(mapped));
    }
    return upper;
}

QString find(const QString& folder, const QString& name)
{
    const QString exact = folder + name;
    if (QFileInfo(exact).isFile())
        return exact;
    const QString found = fileNamesByUpperCase(folder).value(upperCase(name));
    return found.isEmpty() ? exact : folder + found;
}

QHash<QString, QString> fileNamesByUpperCase(const QString& folder)
{
    QHash<QString, QString> names;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        entries.next();
        const QString name = entries.fileName();
        QString& first = names[upperCase(name)];
        if (first.isEmpty() || name < first)
            first = name;
    }
    return names;
}

} // namespace CaseInsensitiveFile
