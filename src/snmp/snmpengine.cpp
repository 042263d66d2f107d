/*
 * Runs one blocking SNMP exchange at a time over a UDP socket the engine owns, returning a cause,
 * a value text and an operator-facing reason. get and set convert Qt text to single-byte strings
 * and build the request with the id that peek() offers. They hand it to exchange, which takes that
 * id, binds if needed, sends, and spins a local event loop. The loop runs until onReadyRead
 * accepts the matching reply or onTimeout finds the deadline passed. These three share the waiting
 * flag, the awaited reply, the deadline and the reply buffer.
 */
#include "snmp/snmpengine.h"

#include "platform/dottedquad.h"
#include "platform/portholder.h"
#include "platform/timing.h"

#include <QEventLoop>

#include <algorithm>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

namespace snmp {

namespace {

// One byte per character: text that one byte cannot carry is not sent at all.
std::optional<std::string> toLatin1(const QString &text)
{
    // Every UTF-16 unit is checked first so that loss is reported as failure rather than hidden in
    // the conversion. "é" (U+00E9) passes; "€" (U+20AC) or any surrogate gives nothing.
    for (QChar ch : text) {
        if (ch.unicode() > 0xFF)
            return std::nullopt;
    }
    return text.toLatin1().toStdString();
}

constexpr char kCommunityNotLatin1[] = "the community holds a character that one byte cannot carry";

// Why a request could not be built, in the operator's words.
QString unencodableReason(quint8 byteOID, std::optional<quint8> valueType, const std::string &value)
{
    // Finds the reason by checking the parameter, then re-encoding the value when a type is given.
    // If both pass, the community-plus-value length cap is what refused the request.
    if (byteOID > kMaxParameterNumber)
        return QStringLiteral("parameter %1 is above %2").arg(byteOID).arg(kMaxParameterNumber);
    if (valueType && !encodeValue(byteOID, *valueType, value)) {
        const QString text = QString::fromLatin1(value);
        if (*valueType == TypeIpAddress)
            return QStringLiteral("\"%1\" is not an IPv4 address (four numbers 0..255)").arg(text);
        if (*valueType == TypeUnsigned)
            return QStringLiteral("\"%1\" is not a whole number").arg(text);
        return QStringLiteral("value type %1 is not one the devices know (4, 64 or 66)").arg(*valueType);
    }
    return QStringLiteral("community and value are longer than one request can carry (%1 bytes together)")
        .arg(kMaxCommunityPlusValue);
}

// A failure carries no value text, only its cause and reason.
Exchange failed(Exchange::Cause cause, const QString &reason)
{
    return {cause, {}, reason};
}

// Views the array's bytes without copying; the span is valid only while that QByteArray lives
// unchanged.
std::span<const std::uint8_t> asBytes(const QByteArray &data)
{
    return {reinterpret_cast<const std::uint8_t *>(data.constData()), static_cast<std::size_t>(data.size())};
}

} // namespace

SnmpEngine::SnmpEngine(QObject *parent)
    : QObject(parent)
    , m_timerSNMPTimeout(new QTimer(this))
{
    // The socket exists from construction but is bound only when an exchange first needs it,
    // through ensureBound.
    replaceSocket();
    m_timerSNMPTimeout->setObjectName(QStringLiteral("timerSNMPTimeout"));
    m_timerSNMPTimeout->setSingleShot(true);
    // Single-shot and precise, because onTimeout re-arms it for whatever remains of the deadline.
    m_timerSNMPTimeout->setTimerType(Qt::PreciseTimer);
    connect(m_timerSNMPTimeout, &QTimer::timeout, this, &SnmpEngine::onTimeout);
}

SnmpEngine::~SnmpEngine() = default;

// The request embeds peek(), and exchange then takes the same number with next(). A request
// refused here leaves the counter untouched.
Exchange SnmpEngine::get(const QString &strHostIP, const QString &strCommunity, quint8 byteOID)
{
    const auto community = toLatin1(strCommunity);
    if (!community)
        return refuseUnencodable(strHostIP, QString::fromLatin1(kCommunityNotLatin1));
    const auto request = buildGetRequest(*community, byteOID, m_requestIds.peek());
    if (!request)
        return refuseUnencodable(strHostIP, unencodableReason(byteOID, std::nullopt, {}));
    return exchange(strHostIP, *request, byteOID);
}

Exchange SnmpEngine::set(const QString &strHostIP, const QString &strCommunity, quint8 byteOID,
                         quint8 byteValueType, const QString &varValue)
{
    const auto community = toLatin1(strCommunity);
    const auto value = toLatin1(varValue);
    // Both texts are converted first; a bad community is reported ahead of a bad value.
    if (!community)
        return refuseUnencodable(strHostIP, QString::fromLatin1(kCommunityNotLatin1));
    if (!value)
        return refuseUnencodable(strHostIP, QStringLiteral("the value holds a character that one byte cannot carry"));
    const auto request = buildSetRequest(*community, byteOID, byteValueType, *value, m_requestIds.peek());
    if (!request)
        return refuseUnencodable(strHostIP, unencodableReason(byteOID, byteValueType, *value));
    return exchange(strHostIP, *request, byteOID);
}

bool SnmpEngine::isSocketOpen() const
{
    return m_sckUDP->state() == QAbstractSocket::BoundState;
}

// Returns nothing when the socket can send, or a failed Exchange saying why not. A local address
// that parses to 0 binds to every IPv4 interface.
std::optional<Exchange> SnmpEngine::ensureBound()
{
    if (isSocketOpen())
        return std::nullopt; // still open after a timeout: keeps its earlier binding
    const auto local = platform::parseDottedQuad(QStringView(m_localAddress));
    if (!local)
        return failed(Exchange::Cause::BadLocalAddress,
                      QStringLiteral("local address \"%1\" is not an IPv4 address (four numbers 0..255)")
                          .arg(m_localAddress));
    const QHostAddress address = *local == 0 ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(*local);
    // DontShareAddress binds exclusively, so no other socket can rebind the port while the engine
    // holds it. Each successful bind is counted.
    if (m_sckUDP->bind(address, m_localPort, QAbstractSocket::DontShareAddress)) {
        ++m_bindCount;
        return std::nullopt;
    }
    // The error and its text are read before replaceSocket deletes the socket that holds them.
    const bool inUse = m_sckUDP->error() == QAbstractSocket::AddressInUseError;
    const QString why = m_sckUDP->errorString();
    // A socket whose bind failed reports that failure again at its next bind: start afresh.
    replaceSocket();
    if (inUse) {
        // The holder lookup only enriches the message; an empty result leaves the " by …" part
        // out.
        const QString holder = platform::udpPortHolder(address.toString(), m_localPort);
        return failed(Exchange::Cause::LocalPortInUse,
                      QStringLiteral("local port %1 on %2 is in use%3")
                          .arg(QString::number(m_localPort), address.toString(),
                               holder.isEmpty() ? QString() : QStringLiteral(" by ") + holder));
    }
    return failed(Exchange::Cause::LocalPortUnusable,
                  QStringLiteral("cannot use local port %1 on %2: %3").arg(QString::number(m_localPort), address.toString(), why));
}

// Deletes the old socket together with its readyRead connection, and connects a fresh one to
// onReadyRead.
void SnmpEngine::replaceSocket()
{
    delete m_sckUDP;
    m_sckUDP = new QUdpSocket(this);
    m_sckUDP->setObjectName(QStringLiteral("sckUDP"));
    connect(m_sckUDP, &QUdpSocket::readyRead, this, &SnmpEngine::onReadyRead);
}

// A bad host says so first: it is the more basic mistake.
Exchange SnmpEngine::refuseUnencodable(const QString &strHostIP, const QString &reason)
{
    if (!platform::isDottedQuad(strHostIP))
        return failed(Exchange::Cause::BadHost, hostReason(strHostIP));
    return failed(Exchange::Cause::BadValue, reason);
}

QString SnmpEngine::hostReason(const QString &strHostIP)
{
    return QStringLiteral("\"%1\" is not an IPv4 address (four numbers 0..255)").arg(strHostIP);
}

Exchange SnmpEngine::exchange(const QString &strHostIP, const Bytes &request, quint8 byteOID)
{
    // One exchange at a time: a call made from an event handled during a wait is refused.
    if (m_waiting)
        return failed(Exchange::Cause::Busy, QStringLiteral("another exchange is under way"));
    const auto host = platform::parseDottedQuad(QStringView(strHostIP));
    if (!host)
        return failed(Exchange::Cause::BadHost, hostReason(strHostIP));
    // The id is taken after the host check, so a bad host uses none. From here on the counter has
    // advanced even if binding or sending fails.
    const quint8 requestId = m_requestIds.next();

    if (auto unbound = ensureBound())
        return *unbound;
    // An empty buffer after the wait then means no reply was accepted.
    m_replyBuffer.clear();
    const QByteArray datagram(reinterpret_cast<const char *>(request.data()), qsizetype(request.size()));
    // A short or failed write ends the exchange at once without waiting.
    if (m_sckUDP->writeDatagram(datagram, QHostAddress(*host), m_devicePort) != datagram.size())
        return failed(Exchange::Cause::LocalPortUnusable,
                      QStringLiteral("cannot send from %1: %2").arg(m_localAddress, m_sckUDP->errorString()));

    // The second is measured from the send and kept whole: the timer only wakes the wait, the
    // deadline decides (a coarse timer fires up to 5 % early).
    m_deadline = QDeadlineTimer(std::max(kShortestTimeoutMs, platform::scaledInterval(kTimeoutMs)),
                                Qt::PreciseTimer);
    // Filled before m_waiting is set, so onReadyRead compares datagrams against this request's
    // host, port, id and parameter.
    m_awaited = AwaitedReply{*host, m_devicePort, requestId, byteOID};
    m_waiting = true;
    m_timerSNMPTimeout->start(int(std::max<qint64>(1, m_deadline.remainingTime())));
    QEventLoop loop;
    // Both signals reach the loop queued, so quitWhenDone runs after the emitting handler returns
    // and quits only once m_waiting is false. A rejected datagram also emits datagramArrived but
    // leaves the loop running.
    const auto quitWhenDone = [&loop, this] {
        if (!m_waiting)
            loop.quit();
    };
    const auto arrival = connect(this, &SnmpEngine::datagramArrived, &loop, quitWhenDone, Qt::QueuedConnection);
    const auto timeout = connect(m_timerSNMPTimeout, &QTimer::timeout, &loop, quitWhenDone, Qt::QueuedConnection);
    // exec runs only while the wait is still open, since otherwise nothing would be left to quit
    // it.
    if (m_waiting)
        loop.exec();
    disconnect(arrival);
    disconnect(timeout);
    // Left false however the loop ended, so the next exchange is not refused as Busy.
    m_waiting = false;

    const QString plainHost = platform::dottedQuadText(*host);
    // No accepted reply is NoAnswer and readable text is Answered. Otherwise a non-zero
    // error-status is Refused and anything else Unreadable. For example, error-status 2 gives
    // "refused by the device (noSuchName)".
    if (m_replyBuffer.isEmpty())
        return failed(Exchange::Cause::NoAnswer, QStringLiteral("no answer from ") + plainHost);
    Exchange answered{Exchange::Cause::Answered, QString::fromLatin1(acceptedReplyText(asBytes(m_replyBuffer))), {}};
    if (!answered.value.isEmpty())
        return answered;
    if (const int status = acceptedReplyErrorStatus(asBytes(m_replyBuffer)); status != 0)
        return failed(Exchange::Cause::Refused, QStringLiteral("refused by the device (%1)")
                                                    .arg(QString::fromStdString(errorStatusName(status))));
    return failed(Exchange::Cause::Unreadable,
                  QStringLiteral("%1 answered with a value the station cannot read").arg(plainHost));
}

void SnmpEngine::onReadyRead()
{
    while (m_sckUDP->hasPendingDatagrams()) {
        const QNetworkDatagram received = m_sckUDP->receiveDatagram();
        const QByteArray datagram = received.data();
        if (!m_waiting) {
            // A late reply to an exchange that timed out: read, dropped, and the socket closed.
            emit datagramArrived(datagram, false);
            // Closing unbinds; the next exchange binds the port again through ensureBound.
            m_sckUDP->close();
            return;
        }
        // Only the asked device's answer to this very request ends the wait; a late answer of
        // another device or exchange, a stray or forged datagram is dropped and the wait goes on.
        const QHostAddress sender = received.senderAddress();
        bool isIpv4 = false;
        // Only IPv4 senders can match; the host-order address from toIPv4Address is what
        // acceptsReply compares with the awaited address.
        const quint32 from = sender.toIPv4Address(&isIpv4);
        if (!isIpv4 || !acceptsReply(m_awaited, from, quint16(received.senderPort()), asBytes(datagram))) {
            emit datagramArrived(datagram, false);
            continue;
        }
        // The buffer is filled, the timer stopped and the flag cleared before emitting, so any
        // handler and the loop's queued check see a finished exchange.
        m_replyBuffer = datagram;
        m_timerSNMPTimeout->stop();
        m_waiting = false;
        m_sckUDP->close();
        emit datagramArrived(datagram, true);
        return;
    }
}

// The timer only wakes this check; the deadline decides. If the timer fires with 20 ms still left,
// it is restarted for those 20 ms.
void SnmpEngine::onTimeout()
{
    if (!m_waiting)
        return;
    if (!m_deadline.hasExpired()) {
        m_timerSNMPTimeout->start(int(std::max<qint64>(1, m_deadline.remainingTime())));
        return;
    }
    // An answer already queued when the second ends arrived in time: take it first.
    onReadyRead();
    if (!m_waiting)
        return;
    // The wait ends with the buffer still empty, which exchange reports as NoAnswer. The timer's
    // queued timeout signal then lets the loop quit.
    m_waiting = false;
    m_timerSNMPTimeout->stop();
}

} // namespace snmp
