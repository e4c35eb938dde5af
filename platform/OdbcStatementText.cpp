#include "platform/OdbcStatementText.h"

#include <QRegularExpression>

namespace {

// "exec" or "execute", a procedure name (optionally schema-qualified, optionally bracketed),
// then one or more "@NAME = ?" separated by commas; blanks and line breaks anywhere between.
const QString Name = QStringLiteral(R"((?:\[[^\]]+\]|[A-Za-z_#][\w@$#]*))");
const QString Argument = QStringLiteral(R"(@\w+\s*=\s*\?)");

const QRegularExpression& procedureCall()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*exec(?:ute)?\s+(%1(?:\.%1)*)\s+(%2(?:\s*,\s*%2)*)\s*$)")
            .arg(Name, Argument),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

namespace OdbcStatementText {

QString forDriver(const QString& statement)
{
    const QRegularExpressionMatch call = procedureCall().match(statement);
    if (!call.hasMatch())
        return statement;
    const qsizetype arguments = call.captured(2).count(u'?');
    QStringList markers;
    for (qsizetype i = 0; i < arguments; ++i)
        markers.append(QStringLiteral("?"));
    return QStringLiteral("{call %1(%2)}").arg(call.captured(1), markers.join(u','));
}

} // namespace OdbcStatementText
