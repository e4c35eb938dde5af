/*
 * Ties one ODBC handle to one object: it is allocated on construction, passed on by moves and
 * freed by whichever object holds it at the end. A failed allocation leaves the object empty, and
 * both release and the reading of diagnostics accept that. After a failed call the records are
 * collected from the handle and their messages joined into one text.
 */
#include "platform/OdbcHandles.h"

#include "platform/OdbcApi.h"

#include <utility>

OdbcHandle::OdbcHandle(short type, const OdbcHandle* parent) : m_type(type)
{
    SQLHANDLE handle = SQL_NULL_HANDLE;
    const SQLRETURN result =
        SQLAllocHandle(type, parent ? parent->get() : SQL_NULL_HANDLE, &handle);
    m_handle = SQL_SUCCEEDED(result) ? handle : nullptr;
}

OdbcHandle::~OdbcHandle()
{
    release();
}

// The source is left empty, so its destructor frees nothing.
OdbcHandle::OdbcHandle(OdbcHandle&& other) noexcept
    : m_type(other.m_type), m_handle(std::exchange(other.m_handle, nullptr))
{
}

OdbcHandle& OdbcHandle::operator=(OdbcHandle&& other) noexcept
{
    // Moving onto itself would free the handle in release and leave the object empty.
    if (this != &other) {
        release();
        m_type = other.m_type;
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

void OdbcHandle::release()
{
    if (m_handle)
        SQLFreeHandle(m_type, std::exchange(m_handle, nullptr));
}

QList<OdbcDiagnostic> OdbcHandle::diagnostics() const
{
    QList<OdbcDiagnostic> records;
    if (!m_handle)
        return records;
    // Record numbers start at 1 and the call fails past the last: with two records, the third pass
    // ends the loop.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER nativeError = 0;
        SQLSMALLINT length = 0;
        // Asked for its length first: a server's message may be longer than any fixed buffer.
        SQLRETURN result =
            SQLGetDiagRecW(m_type, m_handle, record, state, &nativeError, nullptr, 0, &length);
        if (!SQL_SUCCEEDED(result))
            break;
        // The reported length leaves out the terminator: 40 characters need 41 units.
        QList<SQLWCHAR> message(length + 1, 0);
        result = SQLGetDiagRecW(m_type, m_handle, record, state, &nativeError, message.data(),
                                SQLSMALLINT(message.size()), &length);
        if (!SQL_SUCCEEDED(result))
            break;
        records.append(
            {OdbcApi::text(state, SQL_SQLSTATE_SIZE), int(nativeError),
             OdbcApi::text(message.data(), std::min<qsizetype>(length, message.size()))});
    }
    return records;
}

namespace OdbcText {

QString messages(const QList<OdbcDiagnostic>& diagnostics)
{
    QStringList texts;
    for (const OdbcDiagnostic& diagnostic : diagnostics) {
        // Only neighbours are compared, so A, A, B, A gives "A B A".
        if (texts.isEmpty() || texts.last() != diagnostic.message)
            texts.append(diagnostic.message);
    }
    return texts.join(u' ');
}

} // namespace OdbcText
