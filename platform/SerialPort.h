// The scanner's serial port: its settings are fixed by the kiosk, its state arrives as events.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class SerialPort
{
public:
    virtual ~SerialPort() = default;

    virtual void setPortName(const QString& name) = 0;
    // Opens with the kiosk's fixed line settings; reports through onAfterOpen or onException.
    virtual void open() = 0;
    // Up to count bytes that have arrived, without waiting for more.
    virtual QByteArray readStr(int count) = 0;
    // False before a successful open and after the device went away.
    virtual bool isOpen() const = 0;
    // The system's words for the failure onError last reported.
    virtual QString lastError() const = 0;

    std::function<void()> onAfterOpen;
    std::function<void(const QString& message)> onException;
    std::function<void()> onError;
    std::function<void(int count)> onRxChar;
};
