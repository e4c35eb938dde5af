// The handles of the ODBC C API that the database layer owns (environment, connection,
// statement), each freed with its owner, and the diagnostic records a failed call leaves on them.
// Texts cross the API as UTF-16 (the driver's Unicode calls), so nothing is lost to a code page.
#pragma once

#include <QList>
#include <QString>

struct OdbcDiagnostic
{
    QString sqlState;
    int nativeError = 0;
    QString message;
};

class OdbcHandle
{
public:
    // SQL_HANDLE_ENV, SQL_HANDLE_DBC or SQL_HANDLE_STMT, made under its parent (none for an
    // environment). A handle the driver manager cannot make is empty.
    OdbcHandle(short type, const OdbcHandle* parent);
    OdbcHandle() = default;
    ~OdbcHandle();
    OdbcHandle(OdbcHandle&& other) noexcept;
    OdbcHandle& operator=(OdbcHandle&& other) noexcept;
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;

    void* get() const { return m_handle; }
    short type() const { return m_type; }
    bool isEmpty() const { return m_handle == nullptr; }

    // The records the last call on this handle left, oldest first.
    QList<OdbcDiagnostic> diagnostics() const;

private:
    void release();

    short m_type = 0;
    void* m_handle = nullptr;
};

namespace OdbcText {

// The messages of the records joined by a blank, a message that repeats the one before left out.
QString messages(const QList<OdbcDiagnostic>& diagnostics);

} // namespace OdbcText
