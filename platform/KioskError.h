// The one error type of the kiosk: a message for the user, in the system's own words.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

class KioskError : public std::exception
{
public:
    explicit KioskError(QString message);

    const QString& message() const { return m_message; }
    const char* what() const noexcept override;

private:
    QString m_message;
    QByteArray m_utf8;
};

// The message of any error that was caught, for the screen.
QString errorMessage(const std::exception_ptr& error);
