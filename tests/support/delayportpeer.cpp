#include "delayportpeer.h"

#include <QNetworkDatagram>
#include <QTest>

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
    return QTest::qWaitFor([&] { return received().size() >= count; }, timeoutMs);
}

void DelayPortPeer::clear()
{
    received();
    m_received.clear();
    m_senders.clear();
}

void DelayPortPeer::sendTo(const QString &address, quint16 port, const QByteArray &datagram)
{
    m_socket.writeDatagram(datagram, QHostAddress(address), port);
}
