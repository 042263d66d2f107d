#pragma once

#include "snmp/replyacceptance.h"
#include "snmp/snmpcodec.h"

#include <QDeadlineTimer>

#include <QByteArray>
#include <QObject>
#include <QString>

class QUdpSocket;
class QTimer;

namespace snmp {

// One blocking request/response exchange at a time over the station's socket `sckUDP`.
// The wait processes user-interface events, so windows repaint and timers fire meanwhile.
// An empty result means no usable answer; nothing is retried.
class SnmpEngine : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kLocalPort = 2979;
    static constexpr quint16 kDevicePort = 161;
    static constexpr int kTimeoutMs = 1000;
    // Shortened waits (tests) never drop below this: a loaded machine must still get its answer in.
    static constexpr int kShortestTimeoutMs = 100;

    explicit SnmpEngine(QObject *parent = nullptr);
    ~SnmpEngine() override;

    QString GetSNMP(const QString &strHostIP, const QString &strCommunity, quint8 byteOID);
    QString SetSNMP(const QString &strHostIP, const QString &strCommunity, quint8 byteOID, quint8 byteValueType,
                    const QString &varValue);

    // The station interface address (strLocalNMSIPAddress); "0.0.0.0" binds to all. Used at the next bind.
    void setLocalAddress(const QString &address) { m_localAddress = address; }
    QString localAddress() const { return m_localAddress; }
    void setDevicePort(quint16 port) { m_devicePort = port; }
    quint16 devicePort() const { return m_devicePort; }
    void setLocalPort(quint16 port) { m_localPort = port; }
    quint16 localPort() const { return m_localPort; }

    // Why the last exchange came back empty, for callers that tell the operator more than "ERROR".
    enum class Outcome {
        Answered,     // a reply about the parameter asked for
        NoReply,      // sent, nothing usable within the timeout
        PortUnusable, // the local port could not be bound (another program holds it, no such address)
        NotSent,      // refused before sending: busy, bad address or value, send error
    };
    Outcome lastOutcome() const { return m_lastOutcome; }

    // Why the last exchange sent nothing, for callers that report it (the command line); empty
    // when a request went out. A silent device is not an error here: the result is just empty.
    enum class Refusal { None, Busy, BadHost, BadValue, BadLocalAddress, LocalPortUnusable };
    Refusal lastRefusal() const { return m_lastRefusal; }
    QString lastRefusalText() const { return m_lastRefusalText; }

    bool isWaiting() const { return m_waiting; }
    bool isSocketOpen() const;
    int bindCount() const { return m_bindCount; }
    quint8 lastRequestId() const { return m_requestIds.current(); }

signals:
    // Emitted for every datagram that arrives on the socket, taken or not (for tracing and tests).
    void datagramArrived(const QByteArray &datagram, bool taken);

private:
    QString exchange(const QString &strHostIP, const Bytes &request, quint8 byteOID);
    QString refuseUnencodable(const QString &strHostIP, const QString &reason);
    static QString hostReason(const QString &strHostIP);
    bool ensureBound();
    void onReadyRead();
    void onTimeout();
    QString refuse(Refusal why, const QString &text);

    QUdpSocket *m_sckUDP = nullptr;
    QTimer *m_timerSNMPTimeout = nullptr;
    RequestIdCounter m_requestIds;
    QString m_localAddress = QStringLiteral("0.0.0.0");
    quint16 m_devicePort = kDevicePort;
    quint16 m_localPort = kLocalPort;
    QByteArray m_replyBuffer;
    bool m_waiting = false;
    AwaitedReply m_awaited;
    QDeadlineTimer m_deadline;
    Refusal m_lastRefusal = Refusal::None;
    QString m_lastRefusalText;
    Outcome m_lastOutcome = Outcome::NotSent;
    int m_bindCount = 0;
};

} // namespace snmp
