/*
 * Names the element behind a trap's sender address and turns parsed trap messages into text
 * records for the event log and the pane. TrapSenderIndex holds a map from an IPv4 key to the
 * database's element. Each find calls refresh first, which rebuilds the map only when the database
 * hands out a different list. makeTrapEvent fills a TrapEvent through the snmp text helpers, and
 * trapSenderAddress chooses the address used for the lookup.
 */
#include "fleet/trapevent.h"

#include "snmp/traptext.h"
#include "platform/dottedquad.h"
#include "store/elementdatabase.h"

namespace fleet {

namespace {

QString text(const std::string &utf8)
{
    // The explicit length keeps the whole byte string, even if it holds a zero byte.
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

} // namespace

TrapSenderIndex::TrapSenderIndex(QString databasePath)
    : m_path(std::move(databasePath))
{
}

void TrapSenderIndex::setDatabasePath(const QString &path)
{
    // The same path keeps the built index; a new one drops it, so the next find reads the new
    // database.
    if (path == m_path)
        return;
    m_path = path;
    invalidate();
}

void TrapSenderIndex::refresh()
{
    QList<store::Element> elements;
    // A database that cannot be read for a while (moved, refused, being rewritten) keeps naming the
    // senders it named: their traps are not turned into unknown senders meanwhile.
    if (!m_path.isEmpty() && !store::ElementDatabase(m_path).readExisting(elements).isEmpty() && m_built)
        return;
    // The lists are compared by shared data pointer, a cheap test that holds while the database
    // hands out the same list.
    if (m_built && elements.constData() == m_source.constData())
        return;
    // Keeping the source list is what lets the next refresh see, by pointer alone, that nothing
    // changed.
    m_source = elements;
    m_built = true;
    m_byAddress.clear();
    for (const store::Element &element : elements) {
        // The first record of an address speaks for it, as the tree lists it first.
        if (element.snmpAddress && !m_byAddress.contains(*element.snmpAddress))
            m_byAddress.insert(*element.snmpAddress, {element.section, element.name.trimmed(), element.mac});
    }
}

std::optional<TrapElement> TrapSenderIndex::find(const QString &address)
{
    refresh();
    // An address that does not parse as a dotted quad names no element.
    const auto key = platform::parseDottedQuad(QStringView(address));
    if (!key)
        return std::nullopt;
    const auto it = m_byAddress.constFind(*key);
    if (it == m_byAddress.constEnd())
        return std::nullopt;
    return *it;
}

QString TrapEvent::elementText() const
{
    // The unknown case shows the address the lookup used, which may be a v1 agent address rather
    // than the datagram's source.
    if (!element)
        return QStringLiteral("unknown sender ") + sender;
    return element->name + QStringLiteral(" [") + element->mac + QLatin1Char(']');
}

QString TrapEvent::summary() const
{
    QString line = kind + QStringLiteral(" from ") + elementText();
    if (!bindings.isEmpty())
        line += QStringLiteral(": ") + bindings.join(QStringLiteral("; "));
    return line;
}

QStringList TrapEvent::details() const
{
    QStringList lines = {
        QStringLiteral("Element: ") + elementText(),
        QStringLiteral("From: ") + source + QStringLiteral(" (") + version + QStringLiteral(", community ")
            + community + QLatin1Char(')'),
        QStringLiteral("Enterprise: ") + enterprise,
        QStringLiteral("Trap: ") + kind,
        QStringLiteral("Uptime: ") + text(snmp::ticksText(uptime)),
    };
    // Each binding goes on its own line, indented under the fixed facts.
    for (const QString &binding : bindings)
        lines << QStringLiteral("  ") + binding;
    return lines;
}

QString trapSenderAddress(const snmp::TrapMessage &trap, const QHostAddress &source)
{
    // Only a v1 trap carries an agent address, and an all-zero one is passed over in favour of the
    // source.
    const bool agentGiven = trap.version == snmp::TrapVersion::V1
                            && trap.agentAddress != std::array<std::uint8_t, 4>{};
    if (agentGiven)
        return text(snmp::addressText(trap.agentAddress));
    // A v4 source may come mapped into v6 on a dual-stack socket.
    bool isV4 = false;
    const quint32 v4 = source.toIPv4Address(&isV4);
    // A mapped address is unwrapped to dotted form, so it reads like the database's addresses and
    // parses for the lookup.
    return isV4 ? QHostAddress(v4).toString() : source.toString();
}

TrapEvent makeTrapEvent(const snmp::TrapMessage &trap, const QHostAddress &source, quint16 sourcePort,
                        std::optional<TrapElement> element, const QDateTime &time)
{
    TrapEvent event;
    event.time = time;
    event.sender = trapSenderAddress(trap, source);
    bool isV4 = false;
    const quint32 v4 = source.toIPv4Address(&isV4);
    // The source address is always the datagram's own, whatever agent address the trap claims.
    event.sourceAddress = isV4 ? QHostAddress(v4).toString() : source.toString();
    event.source = event.sourceAddress + QLatin1Char(':') + QString::number(sourcePort);
    event.element = std::move(element);
    event.version = text(snmp::versionText(trap));
    event.community = text(snmp::bytesText(trap.community));
    event.enterprise = text(snmp::enterpriseText(trap.enterprise));
    event.kind = text(snmp::trapKindText(trap.genericTrap, trap.specificTrap));
    event.uptime = trap.timestamp;
    // Only the generic coldStart and warmStart traps mark a restart; enterprise-specific traps
    // never do.
    event.restart = trap.genericTrap == snmp::ColdStart || trap.genericTrap == snmp::WarmStart;
    for (const snmp::TrapBinding &binding : trap.payload())
        event.bindings << text(snmp::bindingText(binding));
    return event;
}

} // namespace fleet
