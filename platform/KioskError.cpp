/*
 * Carries a failure's text and turns a caught exception back into a message.
 */
#include "platform/KioskError.h"

KioskError::KioskError(QString message, Kind kind)
    : m_message(std::move(message)), m_kind(kind), m_utf8(m_message.toUtf8())
{
}

const char* KioskError::what() const noexcept
{
    // Points into a member, so it stays valid while the exception lives.
    return m_utf8.constData();
}

QString errorMessage(const std::exception_ptr& error)
{
    // KioskError must come before its base, std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const KioskError& caught) {
        return caught.message();
    } catch (const std::exception& caught) {
        return QString::fromLocal8Bit(caught.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
