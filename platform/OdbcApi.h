// The ODBC C API's headers for the database layer's own files, and texts between QString and
// the UTF-16 of the API's Unicode calls.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <QString>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the Unicode calls take UTF-16");

namespace OdbcApi {

inline QString text(const SQLWCHAR* units, qsizetype length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(units), length);
}

// The text as the API takes it, null-terminated; valid while the QString lives unchanged.
inline SQLWCHAR* wide(const QString& text)
{
    return reinterpret_cast<SQLWCHAR*>(const_cast<ushort*>(text.utf16()));
}

} // namespace OdbcApi
