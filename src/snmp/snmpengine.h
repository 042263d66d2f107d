#pragma once

#include "snmp/replyacceptance.h"
#include "snmp/snmpcodec.h"

#include <QDeadlineTimer>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class QUdpSocket;
class QTimer;

namespace snmp {

// What one exchange came to: the decoded value, or why there is none in the operator's words, so
// a window can follow its designed text with the cause ("no answer from 127.0.73.124").
struct Exchange
{
    enum class Cause {
        Answered,          // a reply about the parameter asked for, with a value
        NoAnswer,          // sent; nothing usable came back within the wait
        Refused,           // the device answered with an error-status
        Unreadable,        // the device answered with a value of no known form
        Busy,              // another exchange was under way: nothing sent
        BadHost,           // the device address is not an address: nothing sent
        BadValue,          // the value or community cannot be encoded: nothing sent
        BadLocalAddress,   // the station address is not an address: nothing sent
        LocalPortInUse,    // another program holds the local port: nothing sent
        LocalPortUnusable, // the local port cannot be bound or sent from for another reason
    };
    Cause cause = Cause::NoAnswer;
    QString value;  // empty unless answered
    QString reason; // empty when answered

    bool answered() const { return cause == Cause::Answered; }
    // A datagram came back from the device (with a value or not).
    bool replied() const { return cause == Cause::Answered || cause == Cause::Refused || cause == Cause::Unreadable; }
    // The station itself could not send: its address or port.
    bool localFault() const
    {
        return cause == Cause::BadLocalAddress || cause == Cause::LocalPortInUse || cause == Cause::LocalPortUnusable;
    }
    // Refused before anything went out because of what was asked (host, value).
    bool badRequest() const { return cause == Cause::BadHost || cause == Cause::BadValue; }
};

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

    // The exchange and why it gave no value; GetSNMP and SetSNMP give only the value.
    [[nodiscard]] Exchange get(const QString &strHostIP, const QString &strCommunity, quint8 byteOID);
    [[nodiscard]] Exchange set(const QString &strHostIP, const QString &strCommunity, quint8 byteOID,
                               quint8 byteValueType, const QString &varValue);

    QString GetSNMP(const QString &strHostIP, const QString &strCommunity, quint8 byteOID)
    {
        return get(strHostIP, strCommunity, byteOID).value;
    }
    QString SetSNMP(const QString &strHostIP, const QString &strCommunity, quint8 byteOID, quint8 byteValueType,
                    const QString &varValue)
    {
        return set(strHostIP, strCommunity, byteOID, byteValueType, varValue).value;
    }

    // The station interface address (strLocalNMSIPAddress); "0.0.0.0" binds to all. Used at the next bind.
    void setLocalAddress(const QString &address) { m_localAddress = address; }
    QString localAddress() const { return m_localAddress; }
    void setDevicePort(quint16 port) { m_devicePort = port; }
    quint16 devicePort() const { return m_devicePort; }
    void setLocalPort(quint16 port) { m_localPort = port; }
    quint16 localPort() const { return m_localPort; }

    bool isWaiting() const { return m_waiting; }
    bool isSocketOpen() const;
    int bindCount() const { return m_bindCount; }
    quint8 lastRequestId() const { return m_requestIds.current(); }

signals:
    // Emitted for every datagram that arrives on the socket, taken or not (for tracing and tests).
    void datagramArrived(const QByteArray &datagram, bool taken);

private:
    Exchange exchange(const QString &strHostIP, const Bytes &request, quint8 byteOID);
    static Exchange refuseUnencodable(const QString &strHostIP, const QString &reason);
    static QString hostReason(const QString &strHostIP);
    // Empty when the socket is bound; otherwise why it cannot be.
    std::optional<Exchange> ensureBound();
    void replaceSocket();
    void onReadyRead();
    void onTimeout();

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
    int m_bindCount = 0;
};

} // namespace snmp
