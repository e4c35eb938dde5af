#include "ops/Journal.h"

#include <cstdio>

Q_LOGGING_CATEGORY(lcSettings, "kelvora.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDatabase, "kelvora.db", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPass, "kelvora.pass", QtInfoMsg)
Q_LOGGING_CATEGORY(lcIo, "kelvora.io", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScanner, "kelvora.scanner", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCard, "kelvora.card", QtInfoMsg)
Q_LOGGING_CATEGORY(lcService, "kelvora.service", QtInfoMsg)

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
    return 4;
}

QByteArray line(QtMsgType type, const char* category, const QString& text)
{
    const QString name =
        category && *category ? QString::fromUtf8(category) : QStringLiteral("default");
    return QStringLiteral("<%1>%2: %3\n")
        .arg(QString::number(priority(type)), oneLine(name), oneLine(text))
        .toUtf8();
}

void install()
{
    qInstallMessageHandler(writeToStandardError);
}

} // namespace Journal
