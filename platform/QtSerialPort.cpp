#include "platform/QtSerialPort.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

QtSerialPort::QtSerialPort()
{
    connect(&m_port, &QSerialPort::readyRead, this, [this] { deliverReceived(); });
    connect(&m_port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { onErrorOccurred(error); });
}

QString QtSerialPort::deviceFor(const QString& name)
{
    static const QRegularExpression comPort(QStringLiteral("^COM([1-9][0-9]*)$"),
                                            QRegularExpression::CaseInsensitiveOption);
#ifdef _WIN32
    return name;
#else
    const QRegularExpressionMatch match = comPort.match(name);
    if (match.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
    if (name.isEmpty())
        return name;
    // QSerialPort would look for a relative path under /dev; the path means the working folder.
    if (name.contains(u'/'))
        return QFileInfo(name).absoluteFilePath();
    return QStringLiteral("/dev/") + name;
#endif
}

void QtSerialPort::setPortName(const QString& name)
{
    m_port.setPortName(deviceFor(name));
}

bool QtSerialPort::configure(bool ok, const QString& step)
{
    if (!ok && onException)
        onException(QStringLiteral("%1: %2").arg(step, m_port.errorString()));
    return ok;
}

void QtSerialPort::open()
{
    m_opening = true;
    openAndConfigure();
    m_opening = false;
}

void QtSerialPort::openAndConfigure()
{
    if (m_port.portName().isEmpty()) {
        if (onException)
            onException(QStringLiteral("Unable to open com port: no port name"));
        return;
    }
    if (!configure(m_port.open(QIODevice::ReadWrite), QStringLiteral("Unable to open com port")))
        return;
    m_port.setReadBufferSize(4096);
    bool ok = configure(m_port.setBaudRate(QSerialPort::Baud9600),
                        QStringLiteral("Unable to set baud rate"));
    ok = configure(m_port.setDataBits(QSerialPort::Data8),
                   QStringLiteral("Unable to set data bits")) &&
         ok;
    ok = configure(m_port.setParity(QSerialPort::NoParity),
                   QStringLiteral("Unable to set parity")) &&
         ok;
    ok = configure(m_port.setStopBits(QSerialPort::OneStop),
                   QStringLiteral("Unable to set stop bits")) &&
         ok;
    ok = configure(m_port.setFlowControl(QSerialPort::NoFlowControl),
                   QStringLiteral("Unable to set flow control")) &&
         ok;
    // Devices without modem lines (a pseudo-terminal, some USB adapters) refuse DTR and RTS;
    // the port still works, so this is not a failure to open.
    m_port.setDataTerminalReady(false);
    m_port.setRequestToSend(false);
    m_port.clearError();
    if (ok && onAfterOpen)
        onAfterOpen();
}

QByteArray QtSerialPort::readStr(int count)
{
    return m_port.read(count);
}

bool QtSerialPort::isOpen() const
{
    return m_port.isOpen();
}

// Receive events never overlap: bytes that arrive while a handler runs (it may step the event
// loop) are delivered by the next event, after the handler has returned.
void QtSerialPort::deliverReceived()
{
    if (m_delivering || !onRxChar)
        return;
    m_delivering = true;
    while (m_port.isOpen() && m_port.bytesAvailable() > 0)
        onRxChar(static_cast<int>(m_port.bytesAvailable()));
    m_delivering = false;
}

// QSerialPort's words come from the C library's last error, which may belong to another call
// than the one that failed (a read that met the end of a pulled pseudo-terminal says "Permission
// denied"); its kind of error says what happened.
QString QtSerialPort::describe(QSerialPort::SerialPortError error, const QString& words)
{
    switch (error) {
    case QSerialPort::ResourceError:
        return QStringLiteral("the device went away (%1)").arg(words);
    case QSerialPort::ReadError:
        return QStringLiteral("a read failed (%1)").arg(words);
    default:
        return words;
    }
}

QString QtSerialPort::lastError() const
{
    return m_lastError;
}

void QtSerialPort::onErrorOccurred(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || m_opening || !m_port.isOpen())
        return;
    m_lastError = describe(error, m_port.errorString());
    // A vanished device (a USB scanner pulled out, the far end of a pseudo-terminal gone) keeps
    // failing every read, and QSerialPort keeps trying after a ReadError; close it so it stops.
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError)
        m_port.close();
    if (onError)
        onError();
}
