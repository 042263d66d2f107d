#pragma once

#include "fleet/datagrambatches.h"
#include "provisioning/discoveryrange.h"
#include "snmp/catalogue.h"
#include "store/element.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <string>

class QTimer;
class QUdpSocket;

namespace provisioning {

// How a device that answered stands against the database, by its MAC.
enum class Enrolment { New, Enrolled, Moved };

struct DiscoveredDevice
{
    std::uint32_t address = 0; // where it answered from, which is where it was asked
    QString mac;               // colon form, upper case, of the family
    QString name;              // as the device gave it, trailing padding removed
    snmp::catalogue::Role role = snmp::catalogue::Role::Unknown;
    Enrolment enrolment = Enrolment::New;
    QString section;         // the record's section when enrolled or moved
    QString enrolledAddress; // the record's "snmpip" when moved ("" when it has none)

    QString addressText() const;
};

struct [[nodiscard]] DiscoveryResult
{
    QList<DiscoveredDevice> devices; // by address
    QString error;                   // why nothing (more) could be sent; empty when all were asked
    int asked = 0;                   // addresses sent a MAC request
    int otherFamily = 0;             // answered with a MAC that is not of the family, or not a MAC
    int ignored = 0;                 // datagrams that answered nothing asked (another address, a stray)
    int unsent = 0;                  // requests the system refused to send (they count as silence)
    QString sendError;               // the first such refusal, with the reason
    qint64 elapsedMs = 0;
    bool ok() const { return error.isEmpty(); }
};

// Marks each device new, enrolled (same MAC at the same address) or moved (same MAC, the record
// names another address or none), from the database's one element reader.
void markEnrolment(QList<DiscoveredDevice> &devices, const QList<store::Element> &elements);

// Asks every address of a range for its identity: the MAC first, and from a device of the family
// its name and the parameters that decide its role, by the probe's own rule. Many requests are in
// flight at once (bounded); each waits the engine's one second, so silent addresses cost one wait
// together. An answer counts only as the engine's would: from the address and port asked, with
// the request id and parameter sent. Sends from an ephemeral port, so the engine's 2979 stays free.
class Discovery : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReplyTimeoutMs = 1000;
    static constexpr int kDefaultMaxInFlight = 256;

    explicit Discovery(QObject *parent = nullptr);
    ~Discovery() override;

    void setLocalAddress(const QString &address) { m_localAddress = address; }
    void setDevicePort(quint16 port) { m_devicePort = port; }
    void setMaxInFlight(int requests) { m_maxInFlight = qMax(1, requests); }

    // Starts asking; finished() follows once, also when nothing could be sent.
    void start(const AddressRange &range, const QString &community);
    // Stops at once; finished() carries what answered so far.
    void cancel();
    bool isRunning() const { return m_running; }
    // start() and wait, for command-line tools: spins an event loop.
    DiscoveryResult run(const AddressRange &range, const QString &community);

signals:
    void finished(const provisioning::DiscoveryResult &result);
    void progress(int answered, int asked, int total);

private:
    struct Pending
    {
        std::uint32_t address;
        std::uint8_t parameter;
        std::uint8_t requestId;
        qint64 deadline;
    };
    struct Identity
    {
        QString mac;
        QString name;
        QHash<int, bool> answered; // role parameters: answered with a value
        int outstanding = 0;
    };

    bool bindSocket();
    void pump();
    void send(std::uint32_t address, std::uint8_t parameter);
    void onDatagram(std::span<const std::uint8_t> datagram, const QHostAddress &sender, quint16 senderPort);
    void onMac(std::uint32_t address, const QString &text);
    void onIdentityAnswer(std::uint32_t address, std::uint8_t parameter, const QString &text);
    void expire();
    void settle(std::uint32_t address);
    void finish(const QString &error = {});
    static quint64 key(std::uint32_t address, std::uint8_t parameter) { return (quint64(address) << 8) | parameter; }

    QString m_localAddress = QStringLiteral("0.0.0.0");
    quint16 m_devicePort = 161;
    int m_maxInFlight = kDefaultMaxInFlight;

    QUdpSocket *m_socket = nullptr;
    QTimer *m_timer = nullptr;
    fleet::DatagramBatches m_batches;
    bool m_running = false;
    AddressRange m_range;
    std::string m_community;
    std::uint32_t m_nextMacAddress = 0;
    bool m_macsDone = true;
    std::deque<std::pair<std::uint32_t, std::uint8_t>> m_identityQueue; // sent before further MACs
    QHash<quint64, Pending> m_pending;
    std::deque<quint64> m_deadlines; // in send order, which is deadline order
    QHash<std::uint32_t, Identity> m_identities;
    std::uint8_t m_requestId = 0;
    QElapsedTimer m_clock;
    DiscoveryResult m_result;
};

} // namespace provisioning
