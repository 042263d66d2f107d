/*
 * Turns SNMP and delay datagrams into one-line text for tracing. describeSnmp unwraps the message,
 * version, community and PDU with the BER reader, sends a v1 Trap to describeTrap, and otherwise
 * reads request-id, error-status, error-index and the binding list. describeBindings renders each
 * binding as a dotted OID plus a typed value from describeValue. describeDelay recognises delay
 * datagrams by exact content or by length. Input that cannot be parsed yields a short text instead
 * of an error.
 */
#include "trace.h"

#include "ber.h"
#include "parameterforms.h"

#include <QStringList>

namespace devsim {

namespace {

// Known tags are printed by type name and value; any other tag shows as its tag byte and content
// in hex.
QString describeValue(const ber::Tlv &value)
{
    switch (value.tag) {
    case ber::Null:
        return QStringLiteral("NULL");
    case ber::OctetString: {
        // The string is quoted only if every byte lies in 0x20..0x7E; an empty string counts as
        // printable and shows as "". Any other byte switches the whole value to hex.
        bool printable = true;
        for (const char ch : value.content)
            printable = printable && ch >= 0x20 && ch < 0x7F;
        return printable ? QStringLiteral("OCTET STRING \"%1\"").arg(QString::fromLatin1(value.content))
                         : QStringLiteral("OCTET STRING 0x%1").arg(QString::fromLatin1(value.content.toHex()));
    }
    case ber::IpAddress:
        return QStringLiteral("IpAddress %1").arg(ipText(value.content));
    case ber::Gauge:
        // Shows the unsigned value together with its raw hex; content that readUnsigned rejects
        // prints as 0.
        return QStringLiteral("Gauge %1 (0x%2)")
            .arg(ber::readUnsigned(value.content).value_or(0))
            .arg(QString::fromLatin1(value.content.toHex()));
    case ber::Integer: {
        // readInt reads a whole TLV, so the Integer is re-read from its raw bytes, tag and length
        // included; a failed read prints 0.
        ber::Reader r(value.raw);
        return QStringLiteral("INTEGER %1").arg(r.readInt().value_or(0));
    }
    default:
        return QStringLiteral("tag 0x%1 0x%2")
            .arg(value.tag, 2, 16, QLatin1Char('0'))
            .arg(QString::fromLatin1(value.content.toHex()));
    }
}

QString pduName(std::uint8_t tag)
{
    switch (tag) {
    case ber::GetRequest:
        return QStringLiteral("GetRequest");
    case ber::GetNextRequest:
        return QStringLiteral("GetNextRequest");
    case ber::GetResponse:
        return QStringLiteral("GetResponse");
    case ber::SetRequest:
        return QStringLiteral("SetRequest");
    case ber::TrapV1:
        return QStringLiteral("Trap");
    default:
        return QStringLiteral("PDU 0x%1").arg(tag, 2, 16, QLatin1Char('0'));
    }
}

QString oidText(const QByteArray &content)
{
    QStringList arcs;
    // An OID that does not decode gives an empty string rather than an error.
    for (std::uint32_t arc : ber::decodeOid(content).value_or(std::vector<std::uint32_t>{}))
        arcs.append(QString::number(arc));
    return arcs.join(QLatin1Char('.'));
}

QString describeBindings(const QByteArray &list)
{
    QStringList bindings;
    ber::Reader l(list);
    // Reading stops at the end of the list or at the first binding that does not parse; bindings
    // before it are still listed.
    while (!l.atEnd() && !l.failed()) {
        const auto vb = l.readTlv(ber::Sequence);
        if (!vb)
            break;
        ber::Reader b(vb->content);
        const auto oid = b.readTlv(ber::ObjectId);
        const auto value = b.readTlv();
        if (b.failed())
            break;
        bindings.append(oidText(oid->content) + QStringLiteral(" = ") + describeValue(*value));
    }
    return bindings.join(QStringLiteral("; "));
}

// Trap-PDU: enterprise, agent-addr, generic-trap, specific-trap, time-stamp, variable-bindings.
QString describeTrap(std::int64_t version, const QByteArray &community, const QByteArray &pdu)
{
    // The six Trap-PDU fields are read in order and failure is checked once afterwards, so the
    // dereferences below happen only when every read succeeded.
    ber::Reader p(pdu);
    const auto enterprise = p.readTlv(ber::ObjectId);
    const auto agent = p.readTlv(ber::IpAddress);
    const auto generic = p.readInt();
    const auto specific = p.readInt();
    const auto ticks = p.readTlv(ber::TimeTicks);
    const auto list = p.readTlv(ber::Sequence);
    if (p.failed())
        return QStringLiteral("malformed Trap");
    return QStringLiteral("version=%1 community=\"%2\" Trap enterprise=%3 agent=%4 generic=%5 specific=%6 "
                          "time-stamp=%7 [%8]")
        .arg(version)
        .arg(QString::fromLatin1(community), oidText(enterprise->content), ipText(agent->content))
        .arg(*generic)
        .arg(*specific)
        .arg(ber::readUnsigned(ticks->content).value_or(0))
        .arg(describeBindings(list->content));
}

} // namespace

QString describeSnmp(const QByteArray &datagram)
{
    ber::Reader top(datagram);
    const auto message = top.readTlv(ber::Sequence);
    // Input that is not even an outer SEQUENCE is told apart from a SEQUENCE whose inner fields
    // fail.
    if (!message)
        return QStringLiteral("not an SNMP message");
    ber::Reader m(message->content);
    const auto version = m.readInt();
    const auto community = m.readTlv(ber::OctetString);
    const auto pdu = m.readTlv();
    if (m.failed())
        return QStringLiteral("malformed SNMP message");
    // A Trap PDU has no request-id or error fields, so it takes its own path.
    if (pdu->tag == ber::TrapV1)
        return describeTrap(*version, community->content, pdu->content);
    ber::Reader p(pdu->content);
    const auto id = p.readInt();
    const auto status = p.readInt();
    const auto index = p.readInt();
    const auto list = p.readTlv(ber::Sequence);
    if (p.failed())
        return QStringLiteral("malformed %1").arg(pduName(pdu->tag));
    return QStringLiteral("version=%1 community=\"%2\" %3 request-id=%4 error-status=%5 error-index=%6 [%7]")
        .arg(*version)
        .arg(QString::fromLatin1(community->content), pduName(pdu->tag))
        .arg(*id)
        .arg(*status)
        .arg(*index)
        .arg(describeBindings(list->content));
}

QString describeDelay(const QByteArray &datagram)
{
    // The two commands are matched as exact bytes; every other delay datagram is identified by its
    // length.
    if (datagram == QByteArrayLiteral("GetDel"))
        return QStringLiteral("delay query \"GetDel\"");
    if (datagram == QByteArrayLiteral("RstStats"))
        return QStringLiteral("counter reset \"RstStats\"");
    // Reads four bytes as a big-endian two's-complement int32, e.g. FF FF FF FE gives -2; the size
    // checks before each use keep offset + 4 within the datagram.
    const auto int32At = [&datagram](int offset) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<std::uint8_t>(datagram[offset + i]);
        return static_cast<std::int32_t>(v);
    };
    // A set is 6 bytes: 'S', the additional delay as int32 in bytes 1 to 4, then the servo byte 5.
    if (datagram.size() == 6 && datagram.at(0) == 'S')
        return QStringLiteral("set delay: additional=%1 ns servo=%2").arg(int32At(1)).arg(int(datagram.at(5)));
    // A reply is 61 bytes: fifteen int32 fields at offsets 0, 4, …, 56 in the order of names, e.g.
    // measured-delay at offset 28, then the servo byte at 60.
    if (datagram.size() == 61) {
        static const char *const names[] = {"tx-ok", "rx-ok", "tx-err", "rx-err", "ptp-ok", "ptp-err",
                                            "clock-diff", "measured-delay", "audio-ok", "audio-err", "avg",
                                            "min", "max", "additional", "correction"};
        QStringList fields;
        for (int i = 0; i < 15; ++i)
            fields.append(QStringLiteral("%1=%2").arg(QLatin1String(names[i])).arg(int32At(i * 4)));
        fields.append(QStringLiteral("servo=%1").arg(int(datagram.at(60))));
        return QStringLiteral("delay reply: ") + fields.join(QLatin1Char(' '));
    }
    return QStringLiteral("ignored datagram of %1 bytes").arg(datagram.size());
}

} // namespace devsim
