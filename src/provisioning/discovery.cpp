/*
 * Sweeps an IPv4 range with SNMP GETs for the MAC address, never exceeding m_maxInFlight requests
 * at a time. Each address whose answer is a colon MAC with the family prefix gets the identity
 * questions queued; those are sent ahead of further MAC requests. Pending requests are keyed by
 * address and parameter. A FIFO of keys with one single-shot timer handles timeouts, and a silent
 * identity question counts as an empty answer. Once all of an address's questions are settled, its
 * role is decided and the device is inserted in address order. finish() clears everything and
 * emits finished once; run() waits for it in a local event loop.
 */
#include "provisioning/discovery.h"

#include "provisioning/elementprobe.h"

#include "platform/dottedquad.h"
#include "platform/hostaddress.h"
#include "snmp/replyacceptance.h"
#include "snmp/snmpcodec.h"
#include "store/elementrecord.h"

#include <QEventLoop>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

#include <algorithm>
#include <iterator>

namespace provisioning {

namespace {

namespace cat = snmp::catalogue;

// What decides the role, by the probe's rule (cat::decideRole), after the name.
constexpr std::uint8_t kIdentityParams[] = {cat::DeviceName,       cat::SilenceMode, cat::AudioAttenuation,
                                            cat::BufferSize,       cat::SilenceTimeout, cat::AudioSource,
                                            cat::TxType};
// Limits passed to the batch reader that feeds datagrams from the socket to onDatagram.
constexpr int kReadBufferBytes = 512;
constexpr int kBatchDatagrams = 64;
constexpr int kBatchMilliseconds = 5;

} // namespace

QString DiscoveredDevice::addressText() const
{
    return platform::dottedQuadText(address);
}

void markEnrolment(QList<DiscoveredDevice> &devices, const QList<store::Element> &elements)
{
    // Every device is reset first, so running this again after the records change leaves no stale
    // section or address.
    for (DiscoveredDevice &device : devices) {
        device.enrolment = Enrolment::New;
        device.section.clear();
        device.enrolledAddress.clear();
        // Matches on MAC ignoring case; the first record with that MAC is used. No record means
        // New; the same SNMP address means Enrolled; otherwise Moved, with the record's address
        // kept for display.
        const auto record = std::find_if(elements.begin(), elements.end(), [&](const store::Element &e) {
            return e.mac.compare(device.mac, Qt::CaseInsensitive) == 0;
        });
        if (record == elements.end())
            continue;
        device.section = record->section;
        const bool sameAddress = record->snmpAddress && *record->snmpAddress == device.address;
        device.enrolment = sameAddress ? Enrolment::Enrolled : Enrolment::Moved;
        if (!sameAddress)
            device.enrolledAddress = record->snmpAddressText();
    }
}

Discovery::Discovery(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
    , m_batches(
          this, [this] { return m_socket; }, kReadBufferBytes, kBatchDatagrams, kBatchMilliseconds,
          [this](std::span<const std::uint8_t> data, const QHostAddress &sender, quint16 port) {
              onDatagram(data, sender, port);
          })
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &Discovery::expire);
}

Discovery::~Discovery() = default;

void Discovery::start(const AddressRange &range, const QString &community)
{
    // A second start while running is ignored; the running sweep keeps its range and community.
    if (m_running)
        return;
    m_running = true;
    m_result = {};
    m_range = range;
    m_community = snmp::trimSpaces(community.toLatin1().toStdString());
    m_nextMacAddress = range.first;
    m_macsDone = false;
    m_identityQueue.clear();
    m_pending.clear();
    m_deadlines.clear();
    m_identities.clear();
    m_clock.start();
    // A community no request can carry is refused before anything goes out.
    if (!snmp::buildGetRequest(m_community, cat::MacAddress, 0)) {
        // Errors are reported through a zero-delay timer, so start never emits finished before it
        // returns, and run()'s loop is already waiting when the signal arrives.
        QTimer::singleShot(0, this, [this] { finish(QStringLiteral("the community cannot be sent")); });
        return;
    }
    if (!bindSocket())
        return;
    QTimer::singleShot(0, this, &Discovery::pump);
}

void Discovery::cancel()
{
    if (m_running)
        finish(QStringLiteral("cancelled"));
}

DiscoveryResult Discovery::run(const AddressRange &range, const QString &community)
{
    DiscoveryResult result;
    QEventLoop loop;
    const auto connection = connect(this, &Discovery::finished, &loop, [&](const DiscoveryResult &r) {
        result = r;
        loop.quit();
    });
    start(range, community);
    if (m_running)
        loop.exec();
    disconnect(connection);
    return result;
}

bool Discovery::bindSocket()
{
    const auto local = platform::hostFromDottedQuad(m_localAddress);
    m_socket = new QUdpSocket(this);
    // Port 0 gives an ephemeral port. A local text that is not an address fails without trying to
    // bind.
    if (!local || !m_socket->bind(*local, 0, QAbstractSocket::DontShareAddress)) {
        const QString why = local ? m_socket->errorString() : QStringLiteral("not an address");
        m_socket->deleteLater();
        m_socket = nullptr;
        const QString error = QStringLiteral("cannot use the interface %1: %2").arg(m_localAddress, why);
        QTimer::singleShot(0, this, [this, error] { finish(error); });
        return false;
    }
    // A /24 answers within a few milliseconds of each other.
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    // Each readyRead goes to the batch reader, not straight to onDatagram.
    connect(m_socket, &QUdpSocket::readyRead, this, [this] { m_batches.onReadyRead(); });
    return true;
}

// Fills the free slots: a known device's identity first, so its row completes early.
void Discovery::pump()
{
    // Identity questions take free slots first. MAC requests go out in address order until the
    // last address is sent.
    while (m_running && m_pending.size() < m_maxInFlight) {
        if (!m_identityQueue.empty()) {
            const auto [address, parameter] = m_identityQueue.front();
            m_identityQueue.pop_front();
            send(address, parameter);
            continue;
        }
        if (m_macsDone)
            break;
        const std::uint32_t address = m_nextMacAddress;
        // Done is set when the last address itself is sent, and the counter is not advanced past
        // it, so a range ending at the top address cannot wrap. For .1 to .3, the sends go to .1,
        // .2 and then .3 with done set.
        m_macsDone = address == m_range.last;
        if (!m_macsDone)
            ++m_nextMacAddress;
        ++m_result.asked;
        send(address, cat::MacAddress);
    }
    emit progress(int(m_result.devices.size()), m_result.asked, int(m_range.count()));
    // Ends only when nothing is in flight, nothing is queued and the whole range has been asked.
    if (m_running && m_pending.isEmpty() && m_identityQueue.empty() && m_macsDone)
        finish();
}

void Discovery::send(std::uint32_t address, std::uint8_t parameter)
{
    Q_ASSERT(m_range.contains(address));
    if (!m_range.contains(address))
        return; // never outside the range, whatever went wrong above
    // An 8-bit id that wraps every 256 requests; the reply check also matches address and
    // parameter, so the id alone does not have to be unique.
    const std::uint8_t id = ++m_requestId;
    const auto request = snmp::buildGetRequest(m_community, parameter, id);
    const qint64 written = m_socket->writeDatagram(reinterpret_cast<const char *>(request->data()),
                                                   qint64(request->size()), QHostAddress(address), m_devicePort);
    if (written < 0) {
        ++m_result.unsent;
        // Only the first send error is kept; unsent counts all of them.
        if (m_result.sendError.isEmpty())
            m_result.sendError = QStringLiteral("cannot send to %1: %2")
                                     .arg(platform::dottedQuadText(address), m_socket->errorString());
    }
    // A send the system refused (no route, a full buffer) waits out its second like silence.
    const quint64 k = key(address, parameter);
    // Each address is asked its MAC once and each identity parameter once, so a key is never
    // pending twice. Deadlines all use the same timeout, so the FIFO is also in deadline order.
    m_pending.insert(k, {address, parameter, id, m_clock.elapsed() + kReplyTimeoutMs});
    m_deadlines.push_back(k);
    // An already running timer keeps its earlier deadline; expire() rearms it for the next one.
    if (!m_timer->isActive())
        m_timer->start(kReplyTimeoutMs);
}

void Discovery::onDatagram(std::span<const std::uint8_t> datagram, const QHostAddress &sender, quint16 senderPort)
{
    bool isIpv4 = false;
    const std::uint32_t from = sender.toIPv4Address(&isIpv4);
    const auto parameter = snmp::replyParameter(datagram);
    // A reply is matched by its sender and the parameter it carries; anything unmatched or failing
    // acceptsReply is counted as ignored.
    const auto found = isIpv4 && parameter ? m_pending.constFind(key(from, *parameter)) : m_pending.constEnd();
    if (found == m_pending.constEnd()
        || !snmp::acceptsReply({found->address, m_devicePort, found->requestId, found->parameter}, from, senderPort,
                               datagram)) {
        ++m_result.ignored;
        return;
    }
    const Pending asked = *found;
    m_pending.erase(found);
    // A reply with a non-zero error status becomes empty text, which counts as not answered for an
    // identity question and fails the MAC check.
    const QString text = snmp::acceptedReplyErrorStatus(datagram) == 0
                             ? QString::fromLatin1(snmp::acceptedReplyText(datagram))
                             : QString();
    if (asked.parameter == cat::MacAddress)
        onMac(asked.address, text);
    else
        onIdentityAnswer(asked.address, asked.parameter, text);
    // The slot just freed is refilled at once.
    pump();
}

void Discovery::onMac(std::uint32_t address, const QString &text)
{
    // An address whose MAC request timed out never reaches here (expire() drops it), so only
    // devices that answered get identity questions.
    if (!store::isColonMac(text) || !text.startsWith(QLatin1String(store::kFamilyMacPrefix))) {
        ++m_result.otherFamily;
        return;
    }
    Identity &identity = m_identities[address];
    identity.mac = text.toUpper();
    // Set to the number of identity parameters, seven. Each answer or timeout counts one down.
    identity.outstanding = int(std::size(kIdentityParams));
    for (const std::uint8_t parameter : kIdentityParams)
        m_identityQueue.emplace_back(address, parameter);
}

void Discovery::onIdentityAnswer(std::uint32_t address, std::uint8_t parameter, const QString &text)
{
    Identity &identity = m_identities[address];
    if (parameter == cat::DeviceName)
        identity.name = printableDeviceText(text).trimmed();
    else
        identity.answered.insert(parameter, !text.isEmpty());
    if (--identity.outstanding == 0)
        settle(address);
}

// Every identity question answered or timed out: the row is complete.
void Discovery::settle(std::uint32_t address)
{
    // take() removes the entry, so an address settles once.
    const Identity identity = m_identities.take(address);
    DiscoveredDevice device;
    device.address = address;
    device.mac = identity.mac;
    device.name = identity.name;
    // Parameters never answered default to false.
    device.role = cat::decideRole([&](cat::Param p) { return identity.answered.value(p, false); });
    // Insertion by lower_bound keeps devices sorted by address, whichever order the answers
    // arrived in.
    const auto at = std::lower_bound(m_result.devices.begin(), m_result.devices.end(), address,
                                     [](const DiscoveredDevice &d, std::uint32_t a) { return d.address < a; });
    m_result.devices.insert(at, device);
}

void Discovery::expire()
{
    const qint64 now = m_clock.elapsed();
    while (!m_deadlines.empty()) {
        const auto found = m_pending.constFind(m_deadlines.front());
        // Answered keys were already removed from m_pending, so their stale deadlines are simply
        // dropped here.
        if (found == m_pending.constEnd()) { // answered meanwhile
            m_deadlines.pop_front();
            continue;
        }
        // The first entry not yet due rearms the timer for its remaining time; everything behind
        // it is due later.
        if (found->deadline > now) {
            m_timer->start(int(found->deadline - now));
            break;
        }
        const Pending silent = *found;
        m_pending.erase(found);
        m_deadlines.pop_front();
        // A silent MAC request is just dropped. A silent identity question is fed in as an empty
        // answer so its device can still settle.
        if (silent.parameter != cat::MacAddress)
            onIdentityAnswer(silent.address, silent.parameter, {});
    }
    pump();
}

void Discovery::finish(const QString &error)
{
    // Guards against a second emit, such as a cancel after a deferred error.
    if (!m_running)
        return;
    m_running = false;
    m_timer->stop();
    m_result.error = error;
    m_result.elapsedMs = m_clock.elapsed();
    m_pending.clear();
    m_deadlines.clear();
    m_identityQueue.clear();
    m_identities.clear();
    // Possibly inside the socket's own readyRead: it goes once the event loop is back.
    m_socket->close();
    m_socket->deleteLater();
    m_socket = nullptr;
    emit finished(m_result);
}

} // namespace provisioning
