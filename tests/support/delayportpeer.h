#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUdpSocket>

// Writes a signed 32-bit field big-endian, as the device's delay replies carry them.
void putInt32(QByteArray &data, int offset, qint32 value);
// A delay reply as the device sends it; the fields the window ignores carry noise.
QByteArray delayReply(qint32 average, qint32 minimum, qint32 maximum, qint32 additional, qint32 correction,
                      quint8 servo);

// A scripted device on a delay port: it keeps every datagram it receives, with its sender, so a
// test sees the bytes on the wire, and sends what the test tells it to.
class DelayPortPeer
{
public:
    DelayPortPeer(const QString &address, quint16 port);

    // Exclusively, so a second binder (the station's own socket) cannot share the port.
    bool bind();
    // Everything received so far, oldest first.
    QList<QByteArray> received();
    // "ADDRESS:PORT" of each received datagram, in the same order.
    QStringList senders();
    bool waitFor(int count, int timeoutMs = 3000);
    void clear();
    void sendTo(const QString &address, quint16 port, const QByteArray &datagram);

private:
    QUdpSocket m_socket;
    QHostAddress m_address;
    quint16 m_port;
    QList<QByteArray> m_received;
    QStringList m_senders;
};
