/*
 * Builds SNMP requests byte by byte for the simulated-device tests and reads the device's replies
 * back with the simulator's BER reader. message wraps the bindings made by get or set in the PDU,
 * community and version layers, and writes each layer with tlv. parseReply walks the same layers
 * in reverse and returns nothing when the outer structure does not read. makeModel gives a device
 * at a fixed address, by default on a clock that never moves. The station helpers hand bytes to
 * and from the station's own request builders and decoder.
 */
#include "devsimwire.h"

#include "deviceconfig.h"
#include "snmp/snmpcodec.h"

#include <QtGlobal>

namespace devsimtest {

using namespace devsim;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray tlv(quint8 tag, const QByteArray &content)
{
    const qsizetype n = content.size();
    QByteArray length;
    // One length byte below 0x80, else 0x81 and one byte, else 0x82 and two bytes high first: 200
    // bytes of content give 81 C8, 300 give 82 01 2C.
    if (n < 0x80)
        length = QByteArray(1, char(n));
    else if (n < 0x100)
        length = QByteArray(1, char(0x81)) + QByteArray(1, char(n));
    else
        length = QByteArray(1, char(0x82)) + QByteArray(1, char(n >> 8)) + QByteArray(1, char(n & 0xFF));
    return QByteArray(1, char(tag)) + length + content;
}

QByteArray oidOf(int n)
{
    // n is written as a single byte followed by a zero arc, so it stays one arc only for values
    // below 0x80.
    return tlv(0x06, hex("2B 06 01 04 01 DC 84 4F 01") + QByteArray(1, char(n)) + QByteArray(1, '\0'));
}

QByteArray message(quint8 pdu, const QByteArray &community, const QList<Binding> &bindings, int version,
                   const QByteArray &requestId)
{
    QByteArray list;
    // Each binding is its own SEQUENCE of the OID TLV followed by the value TLV.
    for (const Binding &b : bindings)
        list += tlv(0x30, b.oid + b.value);
    // requestId is raw INTEGER content; error status and error index are always zero here.
    const QByteArray body = tlv(0x02, requestId) + tlv(0x02, hex("00")) + tlv(0x02, hex("00")) + tlv(0x30, list);
    return tlv(0x30, tlv(0x02, QByteArray(1, char(version))) + tlv(0x04, community) + tlv(pdu, body));
}

QByteArray get(const QByteArray &community, const QList<int> &parameters)
{
    QList<Binding> bindings;
    // A GET carries the NULL TLV as each value.
    for (int n : parameters)
        bindings.append({oidOf(n), hex("05 00")});
    return message(0xA0, community, bindings);
}

QByteArray set(const QByteArray &community, int parameter, quint8 tag, const QByteArray &content)
{
    return message(0xA3, community, {{oidOf(parameter), tlv(tag, content)}});
}

std::optional<Reply> parseReply(const QByteArray &datagram)
{
    // The datagram must be exactly one SEQUENCE; trailing bytes reject it.
    ber::Reader top(datagram);
    const auto msg = top.readTlv(ber::Sequence);
    if (!msg || !top.atEnd())
        return std::nullopt;
    ber::Reader m(msg->content);
    Reply r;
    // The version is read only to move past it.
    m.readInt();
    const auto community = m.readTlv(ber::OctetString);
    // Any PDU tag is accepted, and its tag is kept in the reply.
    const auto pdu = m.readTlv();
    if (m.failed())
        return std::nullopt;
    r.community = community->content;
    r.pdu = pdu->tag;
    ber::Reader p(pdu->content);
    // An integer that does not read leaves -1, the same as the Reply defaults.
    r.requestId = p.readInt().value_or(-1);
    r.status = p.readInt().value_or(-1);
    r.index = p.readInt().value_or(-1);
    const auto list = p.readTlv(ber::Sequence);
    if (p.failed())
        return std::nullopt;
    ber::Reader l(list->content);
    // Bindings are appended in order, so oids[i] pairs with values[i]; an element that is not a
    // SEQUENCE rejects the whole reply.
    while (!l.atEnd()) {
        const auto vb = l.readTlv(ber::Sequence);
        if (!vb)
            return std::nullopt;
        ber::Reader b(vb->content);
        r.oids.append(*b.readTlv(ber::ObjectId));
        r.values.append(*b.readTlv());
    }
    return r;
}

DeviceModel makeModel(Role role, const QList<QPair<QString, QString>> &values, Clock clock)
{
    DeviceConfig config;
    config.role = role;
    config.address = QStringLiteral("127.0.10.5");
    config.values = values;
    QString error;
    // Without a clock, a temporary ManualClock is used. Its lambda holds a copy of the shared
    // pointer, so it keeps working after the temporary is gone, but nothing can advance it.
    auto model = DeviceModel::create(config, clock ? clock : ManualClock().clock(), &error);
    // qFatal ends the test run, so callers never see a missing model.
    if (!model)
        qFatal("cannot create the model: %s", qPrintable(error));
    return std::move(*model);
}

QString stationText(const QByteArray &reply)
{
    // The station's decoder is given the reply's bytes as a pointer and a length.
    return QString::fromStdString(snmp::Decode_SNMP_Response(
        {reinterpret_cast<const std::uint8_t *>(reply.constData()), std::size_t(reply.size())}));
}

QByteArray stationGet(int parameter, const char *community)
{
    const auto bytes = snmp::buildGetRequest(community, std::uint8_t(parameter), 9);
    return QByteArray(reinterpret_cast<const char *>(bytes->data()), qsizetype(bytes->size()));
}

QByteArray stationSet(int parameter, std::uint8_t type, const char *value, const char *community)
{
    const auto bytes = snmp::buildSetRequest(community, std::uint8_t(parameter), type, value, 9);
    return QByteArray(reinterpret_cast<const char *>(bytes->data()), qsizetype(bytes->size()));
}

const QSet<int> kEncoderLacks = {1, 2, 3, 4, 21, 22, 27, 32, 33, 34};
const QSet<int> kDecoderLacks = {5, 6, 7, 11, 12};
// The list skips 24 to 26, 28, 29, 31 and 44; both lack sets are drawn only from numbers in it.
const QList<int> kEveryParameter = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                    23, 27, 30, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 45, 46, 47, 48, 49, 50};

} // namespace devsimtest
