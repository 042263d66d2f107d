/*
 * Builds delay replies and plays a device on a UDP delay port. received() drains the socket into
 * two parallel lists, the bytes and their "address:port", so senders(), waitFor() and clear() all
 * call it first and both lists stay the same length.
 */
#include "delayportpeer.h"

#include "measurement/delayprotocol.h"

#include <QNetworkDatagram>
#include <QTest>

void putInt32(QByteArray &data, int offset, qint32 value)
{
    // Converted to unsigned so the shifts are well defined for negatives: −1 writes FF FF FF FF.
    const auto v = quint32(value);
    data[offset] = char(v >> 24);
    data[offset + 1] = char(v >> 16);
    data[offset + 2] = char(v >> 8);
    data[offset + 3] = char(v);
}

QByteArray delayReply(qint32 average, qint32 minimum, qint32 maximum, qint32 additional, qint32 correction,
                      quint8 servo)
{
    // Every byte not set below keeps the fill; each putInt32 writes four bytes, so the five fields
    // run back to back from offset 40 and servo takes byte 60.
    QByteArray data(measurement::kDelayReplyLength, char(0x5A));
    putInt32(data, 40, average);
    putInt32(data, 44, minimum);
    putInt32(data, 48, maximum);
    putInt32(data, 52, additional);
    putInt32(data, 56, correction);
    data[60] = char(servo);
    return data;
}

DelayPortPeer::DelayPortPeer(const QString &address, quint16 port)
    : m_address(address)
    , m_port(port)
{
}

bool DelayPortPeer::bind()
{
    return m_socket.bind(m_address, m_port, QAbstractSocket::DontShareAddress);
}

QList<QByteArray> DelayPortPeer::received()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram in = m_socket.receiveDatagram();
        m_received.append(in.data());
        m_senders.append(in.senderAddress().toString() + QLatin1Char(':') + QString::number(in.senderPort()));
    }
    return m_received;
}

QStringList DelayPortPeer::senders()
{
    received();
    return m_senders;
}

bool DelayPortPeer::waitFor(int count, int timeoutMs)
{
    // qWaitFor keeps the event loop running while it polls, so datagrams keep arriving; it returns
    // false once timeoutMs has passed.
    return QTest::qWaitFor([&] { return received().size() >= count; }, timeoutMs);
}

void DelayPortPeer::clear()
{
    // Drains pending datagrams first so those already waiting do not reappear after the clear.
    received();
    m_received.clear();
    m_senders.clear();
}

void DelayPortPeer::sendTo(const QString &address, quint16 port, const QByteArray &datagram)
{
    m_socket.writeDatagram(datagram, QHostAddress(address), port);
}
