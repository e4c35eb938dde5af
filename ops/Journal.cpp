/*
 * Turns each Qt log message into one line with a priority prefix and writes it to standard error.
 * install() registers writeToStandardError() with Qt; from then on the handler passes type,
 * category and text to line(), which cleans and cuts them. The categories start at info level, so
 * a debug message is dropped before it reaches the handler unless a rule enables it.
 */
#include "ops/Journal.h"

#include <algorithm>
#include <cstdio>

Q_LOGGING_CATEGORY(lcSettings, "kelvora.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDatabase, "kelvora.db", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPass, "kelvora.pass", QtInfoMsg)
Q_LOGGING_CATEGORY(lcIo, "kelvora.io", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScanner, "kelvora.scanner", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCard, "kelvora.card", QtInfoMsg)
Q_LOGGING_CATEGORY(lcService, "kelvora.service", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSound, "kelvora.sound", QtInfoMsg)

namespace {

bool breaksTheLine(QChar c)
{
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

QString oneLine(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (breaksTheLine(c))
            c = u' ';
    }
    return result;
}

// The first bytes of UTF-8 text, no more than `limit`, ending before a character's first byte.
QByteArray withinBytes(const QByteArray& utf8, qsizetype limit)
{
    qsizetype end = std::max<qsizetype>(0, limit);
    // Bytes of the form 10xxxxxx continue a character. For "aé" (61 C3 A9) and a limit of 2, the
    // byte at 2 is A9, so end steps back to 1 and "a" remains.
    while (end > 0 && end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return utf8.left(end);
}

void writeToStandardError(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const QByteArray bytes = Journal::line(type, context.category, text);
    // One write per line, so lines from two threads never mix.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

namespace Journal {

int priority(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 7;
    case QtInfoMsg:
        return 6;
    case QtWarningMsg:
        return 4;
    case QtCriticalMsg:
        return 3;
    case QtFatalMsg:
        return 2;
    }
    // A value outside the enumeration counts as a warning.
    return 4;
}

QByteArray line(QtMsgType type, const char* category, const QString& text)
{
    const QString name =
        category && *category ? QString::fromUtf8(category) : QStringLiteral("default");
    const QByteArray head =
        QStringLiteral("<%1>%2: ").arg(QString::number(priority(type)), oneLine(name)).toUtf8();
    QByteArray body = oneLine(text).toUtf8();
    // The extra 1 is the line feed. With a 20-byte head and a 5000-byte body the mark takes 25
    // bytes, so the body keeps at most 4096 - 1 - 20 - 25 = 4050.
    if (head.size() + body.size() + 1 > MaxLineBytes) {
        const QByteArray mark = QByteArrayLiteral(" [cut: ") + QByteArray::number(body.size()) +
                                QByteArrayLiteral(" bytes in all]");
        body = withinBytes(body, MaxLineBytes - 1 - head.size() - mark.size()) + mark;
    }
    return head + body + '\n';
}

void install()
{
    qInstallMessageHandler(writeToStandardError);
}

} // namespace Journal
