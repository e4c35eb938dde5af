// The scanner's serial port over QSerialPort, with the kiosk's fixed line settings.
#pragma once

#include "platform/SerialPort.h"

#include <QObject>
#include <QSerialPort>

class QtSerialPort : public QObject, public SerialPort
{
public:
    QtSerialPort();

    void setPortName(const QString& name) override;
    void open() override;
    QByteArray readStr(int count) override;
    bool isOpen() const override;
    QString lastError() const override;

    // COMn names /dev/ttyS(n-1); a name with a "/" is a device path (a relative one from the
    // working folder); any other name lies in /dev.
    static QString deviceFor(const QString& name);

private:
    void openAndConfigure();
    bool configure(bool ok, const QString& step);
    void deliverReceived();
    void onErrorOccurred(QSerialPort::SerialPortError error);
    static QString describe(QSerialPort::SerialPortError error, const QString& words);

    QSerialPort m_port;
    bool m_delivering = false;
    bool m_opening = false;
    QString m_lastError;
};
