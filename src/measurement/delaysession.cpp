#include "measurement/delaysession.h"

#include "platform/hostaddress.h"
#include "platform/timing.h"
#include "station/station.h"
#include "store/element.h"
#include "store/elementrecord.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QUdpSocket>

namespace measurement {

namespace {

SfnReading readSfn(const store::Element &element)
{
    // A present but empty key reads like a missing one, and a number other than 1 as off.
    const QString stored = element.stored(store::key::sfn).value_or(QString());
    if (!stored.trimmed().isEmpty() && !store::numberFromStored(stored))
        return SfnReading::NotANumber;
    return element.sfn ? SfnReading::On : SfnReading::Off;
}

} // namespace

DelayMeasurement measureDelayReply(const DelayReply &reply, SfnReading sfn, bool decoder)
{
    DelayMeasurement m;
    if (sfn == SfnReading::NotANumber) {
        m.sfnUnreadable = true;
        return m;
    }
    if (sfn != SfnReading::On || !decoder)
        return m;
    m.sfnDecoder = true;
    m.additionalDelaySteps = additionalDelaySteps(reply.additionalDelay);
    m.scrollPosition = scrollPositionFor(m.additionalDelaySteps);
    m.autoServo = reply.autoServo;
    m.servo = servoStateOf(reply);
    // The field plus the device's delay as sent (unclamped): only the scroll bar is held to its range.
    m.average = latencyRow(reply.delayAverage, reply.additionalDelay, m.servo.correction);
    m.minimum = latencyRow(reply.delayMinimum, reply.additionalDelay, m.servo.correction);
    m.maximum = latencyRow(reply.delayMaximum, reply.additionalDelay, m.servo.correction);
    return m;
}

DelaySession::DelaySession(station::Station &station, QObject *parent)
    : QObject(parent)
    , m_station(station)
{
    setObjectName(QStringLiteral("delaySession"));
    m_udpClient3 = new QUdpSocket(this);
    m_udpClient3->setObjectName(QStringLiteral("udpClient3"));
    m_Timer1 = new QTimer(this);
    m_Timer1->setObjectName(QStringLiteral("Timer1"));
    m_Timer1->setSingleShot(true);
    m_Timer1->setTimerType(Qt::PreciseTimer); // a coarse timer may fire a few ms early
    m_Timer1->setInterval(platform::scaledInterval(kClearAfterSetMs));
    m_Timer2 = new QTimer(this);
    m_Timer2->setObjectName(QStringLiteral("Timer2"));
    m_Timer2->setInterval(platform::scaledInterval(kAutoRefreshMs));
    m_replyWatch = new QTimer(this);
    m_replyWatch->setObjectName(QStringLiteral("replyWatch"));
    m_replyWatch->setSingleShot(true);
    m_replyWatch->setInterval(platform::scaledInterval(kNoReplyMs));
    m_started.start();
    m_clock = [this] { return m_started.elapsed(); };

    connect(m_replyWatch, &QTimer::timeout, this, &DelaySession::reportNoReply);
    connect(m_Timer1, &QTimer::timeout, this, [this] { sendToDevice(counterResetRequest()); });
    connect(m_Timer2, &QTimer::timeout, this, &DelaySession::refresh);
    connect(m_udpClient3, &QUdpSocket::readyRead, this, &DelaySession::onReadyRead);
}

bool DelaySession::bind()
{
    const QString local = m_station.localNmsIpAddress().trimmed();
    const auto address = platform::hostFromDottedQuad(local);
    // No address sharing: a second program on the port must make this fail, not split the replies.
    return address && m_udpClient3->bind(*address, m_localPort, QAbstractSocket::DontShareAddress);
}

store::Element DelaySession::element() const
{
    return m_station.database().element(m_station.currentSection());
}

int DelaySession::storedDelayPosition() const
{
    return measurement::storedDelayPosition(element().value(store::key::dly));
}

bool DelaySession::storedAutoServo() const
{
    return store::flagFromStored(element().value(store::key::srv)).value_or(false);
}

// Requests go to the address read afresh each time; one that cannot be sent (no or invalid "ip")
// is dropped like a lost datagram: the operator sees no reply, as with an unreachable device.
bool DelaySession::sendToDevice(const QByteArray &request)
{
    const auto device = deviceAddress();
    if (!device || m_udpClient3->state() != QAbstractSocket::BoundState)
        return false;
    return m_udpClient3->writeDatagram(request, *device, m_station.deviceDelayPort()) == request.size();
}

// The stored "ip" read by the program's one address rule (four decimal numbers, no shorthand).
std::optional<QHostAddress> DelaySession::deviceAddress() const
{
    return platform::hostFromDottedQuad(element().value(store::key::ip));
}

void DelaySession::refresh()
{
    // The deadline runs from the oldest query still unanswered: auto refresh must not keep
    // pushing it away.
    if (!m_replyWatch->isActive())
        m_replyWatch->start();
    if (!sendToDevice(delayQueryRequest()))
        reportNoReply(); // nothing could be sent: no point waiting
}

void DelaySession::setAutoRefresh(bool on)
{
    if (on)
        m_Timer2->start();
    else
        m_Timer2->stop();
}

bool DelaySession::isAutoRefreshing() const
{
    return m_Timer2->isActive();
}

void DelaySession::resetCounters()
{
    sendToDevice(counterResetRequest());
}

bool DelaySession::set(qint32 additionalDelayNs, bool autoServo, bool clearAfter)
{
    const bool sent = sendToDevice(setDelayRequest(additionalDelayNs, autoServo));
    if (clearAfter)
        m_Timer1->start();
    m_unsaved = true;
    return sent;
}

void DelaySession::reportNoReply()
{
    m_replyWatch->stop();
    const QString device = element().value(store::key::ip).trimmed();
    emit noReply(device.isEmpty() ? QStringLiteral("no reply: no audio address (ip) is stored for this element")
                                  : QStringLiteral("no reply from ") + device);
}

void DelaySession::onReadyRead()
{
    // A message box shown for one reply runs an event loop; later datagrams wait their turn.
    if (m_handlingReply)
        return;
    const QPointer<DelaySession> self(this);
    while (self && m_udpClient3->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udpClient3->receiveDatagram();
        // The device answers from the address and port it was asked on; anything else is not its
        // reply, however well formed, and must not move the operator's compensation.
        const auto device = deviceAddress();
        if (!device || datagram.senderAddress().toIPv4Address() != device->toIPv4Address()
            || datagram.senderPort() != int(m_station.deviceDelayPort()))
            continue;
        handleDatagram(datagram.data());
    }
}

void DelaySession::handleDatagram(const QByteArray &datagram)
{
    const auto reply = parseDelayReply(datagram);
    if (!reply)
        return;
    const QPointer<DelaySession> self(this);
    m_handlingReply = true;
    const auto finished = qScopeGuard([&] {
        if (self)
            m_handlingReply = false;
    });
    m_replyWatch->stop();

    const DelayMeasurement measurement = measureDelayReply(
        *reply, readSfn(element()),
        m_station.currentElement() && m_station.currentElement()->role == store::Role::Decoder);
    if (measurement.sfnDecoder)
        m_responseSteps = measurement.additionalDelaySteps;
    emit measured(measurement); // may show a message box, under which the window may go
    if (!self || !measurement.complete())
        return;
    m_history.add(m_clock(), measurement.minimum->network, measurement.maximum->network,
                  measurement.average->network);
    emit historyChanged();
}

void DelaySession::dropPendingReplies()
{
    if (m_udpClient3->state() != QAbstractSocket::BoundState)
        return;
    while (m_udpClient3->hasPendingDatagrams())
        m_udpClient3->receiveDatagram();
}

void DelaySession::stop()
{
    m_Timer2->stop();
    m_replyWatch->stop();
    disconnect(m_udpClient3, &QUdpSocket::readyRead, this, nullptr);
}

store::StoreResult DelaySession::storeChoices(int delayPosition, bool autoServo)
{
    m_unsaved = false;
    const QString section = m_station.currentSection();
    const QString path = m_station.database().path();
    store::StoreResult written =
        store::WriteToINI(section, QString::fromLatin1(store::key::dly), QString::number(delayPosition), path);
    if (written)
        written = store::WriteToINI(section, QString::fromLatin1(store::key::srv),
                                    autoServo ? QStringLiteral("1") : QStringLiteral("0"), path);
    return written;
}

void DelaySession::close()
{
    // A clear still pending after a Set goes out now rather than being lost with the socket.
    if (m_Timer1->isActive()) {
        m_Timer1->stop();
        sendToDevice(counterResetRequest());
    }
    m_udpClient3->close();
}

} // namespace measurement
