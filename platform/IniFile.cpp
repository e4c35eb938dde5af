#include "platform/IniFile.h"

#include "platform/IniText.h"
#include "platform/KioskError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <filesystem>
#include <optional>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// A value is handed back with at most this many characters, as by a 2048-character buffer.
constexpr qsizetype maxValueLength = 2047;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// One line of the text: [begin, contentEnd) is what it says, [contentEnd, end) its line break.
struct Line
{
    qsizetype begin;
    qsizetype contentEnd;
    qsizetype end;
};

Line lineAt(QStringView text, qsizetype begin)
{
    const qsizetype newline = text.indexOf(u'\n', begin);
    if (newline < 0)
        return {begin, text.size(), text.size()};
    const bool crlf = newline > begin && text[newline - 1] == u'\r';
    return {begin, crlf ? newline - 1 : newline, newline + 1};
}

QStringView contentOf(QStringView text, const Line& line)
{
    return text.sliced(line.begin, line.contentEnd - line.begin);
}

std::optional<QStringView> sectionName(QStringView content)
{
    const QStringView trimmed = trimBlanks(content);
    if (!trimmed.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return trimBlanks(trimmed.sliced(1, close - 1));
}

bool isComment(QStringView content)
{
    return trimBlanks(content).startsWith(u';');
}

// The lines after a section's header up to the next header. A new key goes after the last line
// that holds anything but blanks or a comment, so the blank lines that set the next section
// apart stay at the section's end.
struct Section
{
    qsizetype bodyBegin;
    qsizetype bodyEnd;
    qsizetype lastEntryEnd;
};

Section sectionAfter(QStringView text, const Line& header)
{
    Section section{header.end, text.size(), header.end};
    for (qsizetype pos = header.end; pos < text.size();) {
        const Line line = lineAt(text, pos);
        const QStringView content = contentOf(text, line);
        if (sectionName(content)) {
            section.bodyEnd = line.begin;
            break;
        }
        if (!trimBlanks(content).isEmpty() && !isComment(content))
            section.lastEntryEnd = line.end;
        pos = line.end;
    }
    return section;
}

// Only the first section of the name counts, as with the Windows functions.
std::optional<Section> findSection(QStringView text, QStringView name)
{
    for (qsizetype pos = 0; pos < text.size();) {
        const Line line = lineAt(text, pos);
        const std::optional<QStringView> header = sectionName(contentOf(text, line));
        if (header && sameName(*header, name))
            return sectionAfter(text, line);
        pos = line.end;
    }
    return std::nullopt;
}

// Where a key's value lies in the text: everything after the first '=' of its line.
struct ValueSpan
{
    qsizetype begin;
    qsizetype end;
};

std::optional<ValueSpan> findValue(QStringView text, const Section& section, QStringView key)
{
    for (qsizetype pos = section.bodyBegin; pos < section.bodyEnd;) {
        const Line line = lineAt(text, pos);
        pos = line.end;
        const QStringView content = contentOf(text, line);
        const qsizetype equals = content.indexOf(u'=');
        if (equals < 0 || isComment(content))
            continue;
        if (sameName(trimBlanks(content.first(equals)), key))
            return ValueSpan{line.begin + equals + 1, line.contentEnd};
    }
    return std::nullopt;
}

QString valueAsRead(QStringView raw)
{
    QStringView value = trimBlanks(raw);
    const bool quoted = value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                        value.back() == value.front();
    if (quoted)
        value = value.sliced(1, value.size() - 2);
    if (value.size() > maxValueLength) {
        value.truncate(maxValueLength);
        if (value.back().isHighSurrogate())
            value.chop(1);
    }
    return value.toString();
}

// New lines take the file's own line break; a file that has none yet gets the Windows one.
QString lineBreakOf(QStringView text)
{
    const qsizetype newline = text.indexOf(u'\n');
    const bool bareLineFeed = newline == 0 || (newline > 0 && text[newline - 1] != u'\r');
    return bareLineFeed ? QStringLiteral("\n") : QStringLiteral("\r\n");
}

bool endsWithBlankLine(QStringView text)
{
    const QStringView withoutLastBreak = text.first(text.size() - 1);
    const qsizetype lastLineBegin = withoutLastBreak.lastIndexOf(u'\n') + 1;
    return trimBlanks(withoutLastBreak.sliced(lastLineBegin)).isEmpty();
}

// A file whose last line has no line break keeps ending without one.
void insertLine(QString& text, qsizetype position, const QString& line, const QString& lineBreak)
{
    if (position == text.size() && !text.isEmpty() && !text.endsWith(u'\n'))
        text.append(lineBreak).append(line);
    else
        text.insert(position, line + lineBreak);
}

void appendSection(QString& text, const QString& section, const QString& key, const QString& value,
                   const QString& lineBreak)
{
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text.append(lineBreak);
    if (!text.isEmpty() && !endsWithBlankLine(text))
        text.append(lineBreak);
    text.append(u'[' + section + u']').append(lineBreak);
    text.append(key + u'=' + value).append(lineBreak);
}

// Only the value changes in an existing line; the blanks after '=' stay, so a line written as
// "Port = COM1" keeps its look.
void setValue(QString& text, const QString& section, const QString& key, const QString& value)
{
    const QString lineBreak = lineBreakOf(text);
    const std::optional<Section> found = findSection(text, section);
    if (!found) {
        appendSection(text, section, key, value, lineBreak);
        return;
    }
    const std::optional<ValueSpan> span = findValue(text, *found, key);
    if (!span) {
        insertLine(text, found->lastEntryEnd, key + u'=' + value, lineBreak);
        return;
    }
    qsizetype begin = span->begin;
    while (begin < span->end && isBlank(text[begin]))
        ++begin;
    text.replace(begin, span->end - begin, value);
}

// Reads what the file holds now and never more, so a growing file cannot run the read on.
std::optional<QByteArray> readFileBytes(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(file.size());
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// Root may write anything, so the write permission bits are checked besides access(): a file
// or folder without any of them is read-only, as with the read-only attribute on Windows.
bool isWritable(const QFileInfo& info)
{
    const QFileDevice::Permissions writeBits =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return info.isWritable() && info.permissions().testAnyFlags(writeBits);
}

// Empty when the file can be replaced, else the path that cannot be written.
QString unwritablePart(const QString& path)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir() || !isWritable(folder))
        return folder.absoluteFilePath();
    if (file.exists() && !(file.isFile() && isWritable(file)))
        return path;
    return {};
}

// A symbolic link is followed to the file it finally names, and that file is replaced: the link
// stays, so settings kept in a writable folder can be linked in beside a read-only executable.
// Null for a chain of links that does not end.
std::optional<QString> writeTarget(const QString& path)
{
    constexpr int maxLinks = 40;
    QFileInfo file(path);
    for (int links = 0; file.isSymLink(); ++links) {
        if (links == maxLinks)
            return std::nullopt;
        file.setFile(file.symLinkTarget());
    }
    return file.absoluteFilePath();
}

// The temporary files of a write carry the kiosk's own mark after the file's name, so that one
// an interrupted write left behind is known for what it is, and no other file is taken for one.
const QString TemporaryMark = QStringLiteral(".kelvora-tmp-");

QString temporaryPathFor(const QString& path)
{
    return path + TemporaryMark +
           QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, u'0');
}

// A write that was killed or lost its power on the way leaves its temporary file behind; the
// next write of the same file removes it, so large settings files do not pile up for ever.
void removeStaleTemporaryFiles(const QString& path)
{
    const QFileInfo file(path);
    QDir folder = file.absoluteDir();
    const QStringList stale = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : stale) {
        if (name.startsWith(file.fileName() + TemporaryMark))
            folder.remove(name);
    }
}

bool flushToDisk(QFile& file)
{
    if (!file.flush())
        return false;
#ifdef _WIN32
    return _commit(file.handle()) == 0;
#else
    return fsync(file.handle()) == 0;
#endif
}

std::filesystem::path fileSystemPath(const QString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// A temporary file in the same folder renamed over the old one: a power cut leaves either the
// old file or the new one, never half of one. The new file keeps the old one's permissions where
// the file system keeps permissions at all.
bool saveAtomically(const QString& path, const QByteArray& bytes)
{
    const QString temporaryPath = temporaryPathFor(path);
    QFile temporary(temporaryPath);
    if (!temporary.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    if (QFileInfo::exists(path))
        temporary.setPermissions(QFile::permissions(path));
    const bool written = temporary.write(bytes) == bytes.size() && flushToDisk(temporary);
    temporary.close();
    std::error_code renameError;
    if (written)
        std::filesystem::rename(fileSystemPath(temporaryPath), fileSystemPath(path), renameError);
    if (written && !renameError)
        return true;
    QFile::remove(temporaryPath);
    return false;
}

KioskError unableToWrite(const QString& path)
{
    return KioskError(QStringLiteral("Unable to write to ") + path);
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path)), m_absolutePath(QFileInfo(m_path).absoluteFilePath())
{
}

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& defaultValue) const
{
    const std::optional<QByteArray> bytes = readFileBytes(m_absolutePath);
    if (!bytes)
        return defaultValue;
    const QString text = decodeIniText(*bytes).text;
    const std::optional<Section> found = findSection(text, section);
    if (!found)
        return defaultValue;
    const std::optional<ValueSpan> span = findValue(text, *found, key);
    if (!span)
        return defaultValue;
    return valueAsRead(QStringView(text).sliced(span->begin, span->end - span->begin));
}

QString IniFile::unwritablePath() const
{
    const std::optional<QString> target = writeTarget(m_absolutePath);
    return target ? unwritablePart(*target) : m_absolutePath;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    const std::optional<QString> target = writeTarget(m_absolutePath);
    if (!target || !unwritablePart(*target).isEmpty())
        throw unableToWrite(m_absolutePath);
    IniText file{QString(), IniEncoding::Utf8};
    std::optional<QByteArray> before;
    if (QFileInfo::exists(*target)) {
        before = readFileBytes(*target);
        if (!before)
            throw unableToWrite(m_absolutePath);
        file = decodeIniText(*before);
    }
    setValue(file.text, section, key, value);
    const QByteArray after = encodeIniText(file.text, file.encoding);
    removeStaleTemporaryFiles(*target);
    // Every start writes back each key that holds its default: a file that would come out as it
    // stands is left alone, so such a start costs no new file, rename and flush to the disk.
    if (before == after)
        return;
    if (!saveAtomically(*target, after))
        throw unableToWrite(m_absolutePath);
}
