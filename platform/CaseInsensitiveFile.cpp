/*
 * An exact hit avoids listing the folder; after a miss, the wanted name and each entry go through
 * the same upper-casing before they are compared.
 */
#include "platform/CaseInsensitiveFile.h"

#include <QDir>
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
    const QString wanted = upperCase(name);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (upperCase(entry.fileName()) == wanted)
            return folder + entry.fileName();
    }
    return exact;
}

} // namespace CaseInsensitiveFile
