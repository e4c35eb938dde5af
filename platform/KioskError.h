// The one error type of the kiosk: a message for the user, in the system's own words, and what
// kind of failure it reports where the kiosk acts on that.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

class KioskError : public std::exception
{
public:
    enum class Kind
    {
        General,
        ConnectFailed,  // a connect to the database that did not succeed
        ConnectionLost, // the database link broke under a statement
    };

    explicit KioskError(QString message, Kind kind = Kind::General);

    const QString& message() const { return m_message; }
    Kind kind() const { return m_kind; }
    const char* what() const noexcept override;

private:
    QString m_message;
    Kind m_kind;
    QByteArray m_utf8;
};

// The message of any error that was caught, for the screen.
QString errorMessage(const std::exception_ptr& error);
