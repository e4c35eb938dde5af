/*
 * Wraps the text in braces, checks its length and then each character, and throws on a mismatch.
 */
#include "passcheck/TicketId.h"

#include "platform/KioskError.h"

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

QString normaliseTicketId(const QString& text)
{
    const QString braced = u'{' + text + u'}';
    // 32 hex digits, 4 hyphens and 2 braces; any other length skips the loop, so no index runs
    // past the end.
    bool valid = braced.size() == 38;
    for (qsizetype i = 1; valid && i < 37; ++i) {
        const bool hyphenPlace = i == 9 || i == 14 || i == 19 || i == 24;
        valid = hyphenPlace ? braced[i] == u'-' : isHexDigit(braced[i]);
    }
    if (!valid)
        throw KioskError(QStringLiteral("'%1' is not a valid GUID value").arg(braced));
    return braced.toUpper();
}
