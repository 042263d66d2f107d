// The simulated device without sockets: its BER reader, its SNMPv1 answers by role, its value
// checks, injected faults, counters on a fixed clock and the delay responder's datagrams.
#include "ber.h"
#include "commandline.h"
#include "deviceconfig.h"
#include "devicemodel.h"
#include "snmp/snmpcodec.h"

#include <QTemporaryDir>
#include <QTest>

using namespace devsim;

namespace {

// Strips the spaces first, so byte strings can be written in readable groups such as "02 01 7F".
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// TLVs written here by hand, so the requests do not come from the code under test.
QByteArray tlv(quint8 tag, const QByteArray &content)
{
    // Picks the BER definite length form from the content size. 3 bytes gives the single byte 03,
    // 200 gives 81 C8, and 300 gives 82 01 2C, with the high byte before the low one.
    const qsizetype n = content.size();
    QByteArray length;
    if (n < 0x80)
        length = QByteArray(1, char(n));
    else if (n < 0x100)
        length = QByteArray(1, char(0x81)) + QByteArray(1, char(n));
    else
        length = QByteArray(1, char(0x82)) + QByteArray(1, char(n >> 8)) + QByteArray(1, char(n & 0xFF));
    // The tag is one byte, so only low tag numbers can be built; the result is tag, then length,
    // then content, with nothing after it.
    return QByteArray(1, char(tag)) + length + content;
}

// 06 0B 2B 06 01 04 01 DC 84 4F 01 n 00: 1.3.6.1.4.1.1507919.1.n.0
QByteArray oidOf(int n)
{
    // Appends parameter n as one byte and a trailing 0 arc. A single byte is a whole BER
    // sub-identifier only below 0x80, and 127, the largest number used below, still fits.
    return tlv(0x06, hex("2B 06 01 04 01 DC 84 4F 01") + QByteArray(1, char(n)) + QByteArray(1, '\0'));
}

// One variable binding of a hand-built request, kept as raw encoded bytes so a test can send a
// value of any tag, or none at all.
struct Binding
{
    QByteArray oid;
    // Because this is the whole TLV, an empty QByteArray leaves the binding with only its OID,
    // which the malformed-request rows use.
    QByteArray value; // whole TLV
};

// Builds a complete SNMP message: version INTEGER, community OCTET STRING, then a PDU with the
// given tag holding request id, error status 0, error index 0 and the binding list. Version 0 is
// SNMPv1 and 1 is SNMPv2c; the default request id 07 is why replies are checked for id 7.
QByteArray message(quint8 pdu, const QByteArray &community, const QList<Binding> &bindings, int version = 0,
                   const QByteArray &requestId = hex("07"))
{
    QByteArray list;
    for (const Binding &b : bindings)
        list += tlv(0x30, b.oid + b.value);
    // The request id is passed as raw INTEGER content rather than a number, so rows can send an
    // empty or five-byte id.
    const QByteArray body = tlv(0x02, requestId) + tlv(0x02, hex("00")) + tlv(0x02, hex("00")) + tlv(0x30, list);
    return tlv(0x30, tlv(0x02, QByteArray(1, char(version))) + tlv(0x04, community) + tlv(pdu, body));
}

// A GetRequest (tag A0) for the parameters in the order given, each binding carrying NULL (05 00)
// as its value, as SNMP gets do.
QByteArray get(const QByteArray &community, const QList<int> &parameters)
{
    QList<Binding> bindings;
    for (int n : parameters)
        bindings.append({oidOf(n), hex("05 00")});
    return message(0xA0, community, bindings);
}

// A SetRequest (tag A3) for one parameter whose value TLV is built from the tag and content given,
// so wrong types can be sent as easily as right ones.
QByteArray set(const QByteArray &community, int parameter, quint8 tag, const QByteArray &content)
{
    return message(0xA3, community, {{oidOf(parameter), tlv(tag, content)}});
}

// The reply's fields, read with the simulator's BER reader (tested on its own below).
struct Reply
{
    // The three PDU numbers start at -1, and value_or leaves -1 in any whose INTEGER cannot be
    // read.
    QByteArray community;
    quint8 pdu = 0;
    qint64 requestId = -1;
    qint64 status = -1;
    qint64 index = -1;
    // Parallel to values: entry i of each holds the OID and the value TLV of the i-th binding, in
    // reply order.
    QList<ber::Tlv> oids;
    QList<ber::Tlv> values;
};

// Walks the reply's nesting with one Reader per level: message, then PDU, then binding list, then
// each binding. It returns nullopt when the outer sequence is missing or followed by bytes, or
// when a level's reads report failure. The version number is read and thrown away.
std::optional<Reply> parseReply(const QByteArray &datagram)
{
    ber::Reader top(datagram);
    const auto msg = top.readTlv(ber::Sequence);
    // atEnd after the outer sequence rejects a datagram with trailing bytes, so a reply is held to
    // exactly one message.
    if (!msg || !top.atEnd())
        return std::nullopt;
    ber::Reader m(msg->content);
    Reply r;
    m.readInt();
    const auto community = m.readTlv(ber::OctetString);
    const auto pdu = m.readTlv();
    if (m.failed())
        return std::nullopt;
    r.community = community->content;
    // The PDU's tag is kept as read, whatever it is, so tests can check that it is GetResponse
    // (A2).
    r.pdu = pdu->tag;
    ber::Reader p(pdu->content);
    r.requestId = p.readInt().value_or(-1);
    r.status = p.readInt().value_or(-1);
    r.index = p.readInt().value_or(-1);
    const auto list = p.readTlv(ber::Sequence);
    if (p.failed())
        return std::nullopt;
    ber::Reader l(list->content);
    // Each element of the binding list must itself be a SEQUENCE; the first that is not makes the
    // whole reply fail to parse.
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

// A clock the test moves by hand.
struct ManualClock
{
    // Shared, so every Clock handed out reads the same counter and advance moves them all at once.
    // Each lambda holds its own reference, so the count lives as long as any model that uses it.
    std::shared_ptr<qint64> now = std::make_shared<qint64>(1000000);
    // Returns a Clock that reports the counter, in milliseconds, each time it is called, never
    // real time.
    Clock clock() const
    {
        return [n = now] { return *n; };
    }
    void advance(qint64 ms) { *now += ms; }
};

DeviceModel makeModel(Role role, const QList<QPair<QString, QString>> &values = {}, Clock clock = {})
{
    DeviceConfig config;
    config.role = role;
    config.address = QStringLiteral("127.0.10.5");
    config.values = values;
    QString error;
    // With no clock, a temporary ManualClock supplies one. Its lambda keeps the shared counter
    // alive after the temporary is gone, so the time stays fixed and counters never grow.
    auto model = DeviceModel::create(config, clock ? clock : ManualClock().clock(), &error);
    if (!model)
        qFatal("cannot create the model: %s", qPrintable(error));
    return std::move(*model);
}

// The station's own decoder on a reply: what the station would show.
QString stationText(const QByteArray &reply)
{
    // Runs the station's own decoding on the raw reply bytes, passed as a pointer and a size.
    // Tests compare its text with the model's valueText to show that both sides agree.
    return QString::fromStdString(snmp::Decode_SNMP_Response(
        {reinterpret_cast<const std::uint8_t *>(reply.constData()), std::size_t(reply.size())}));
}

// Encodes a get the way the station does, through its codec instead of the hand-built TLVs, and
// with the read-only community by default. The bytes are then copied into a QByteArray for the
// model.
QByteArray stationGet(int parameter, const char *community = "mossgate")
{
    const auto bytes = snmp::buildGetRequest(community, std::uint8_t(parameter), 9);
    return QByteArray(reinterpret_cast<const char *>(bytes->data()), qsizetype(bytes->size()));
}

// The same for a set. Type is the station's SNMP type byte (4 OCTET STRING, 64 IpAddress, 66 Gauge
// in the tests below) and value is text for the codec to encode. The default community is the
// read-write one.
QByteArray stationSet(int parameter, std::uint8_t type, const char *value, const char *community = "wrenfold")
{
    const auto bytes = snmp::buildSetRequest(community, std::uint8_t(parameter), type, value, 9);
    return QByteArray(reinterpret_cast<const char *>(bytes->data()), qsizetype(bytes->size()));
}

// Parameters the encoder role does not have; the decoder lacks the next set, and Role::Any has
// every listed parameter.
const QSet<int> kEncoderLacks = {1, 2, 3, 4, 21, 22, 27, 32, 33, 34};
const QSet<int> kDecoderLacks = {5, 6, 7, 11, 12};
// Every known parameter, in ascending order, which the GetNext walk relies on to build its
// expected list. Numbers missing here, such as 24 or 44, belong to no role.
const QList<int> kEveryParameter = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                    23, 27, 30, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 45, 46, 47, 48, 49, 50};

} // namespace

// QTest runs each private slot as a test, and a slot with a _data partner runs once per row that
// partner adds.
class TestDevsimModel : public QObject
{
    Q_OBJECT

private slots:
    void berReader_data();
    void berReader();
    void berInteger_data();
    void berInteger();
    void berOid_data();
    void berOid();

    void answersByRole_data();
    void answersByRole();
    void identityAsTheStationShowsIt();
    void communities_data();
    void communities();
    void communityChangeTakesEffect();
    void malformedOrForeignRequestsGetNoAnswer_data();
    void malformedOrForeignRequestsGetNoAnswer();
    void manyBindingsAndLongLengths();
    void errorIndexNamesTheFirstBadBinding();
    void setChecks_data();
    void setChecks();
    void getNextWalksTheRole();

    void silentParameter();
    void errorStatusFault();
    void wrongEcho();
    void stallOnSet_data();
    void stallOnSet();
    void stagedAgentSettings();
    void audioAddressChangeIsReported();

    void countersFollowTheClock();
    void signedAndWideNumbersReadBackInTheStation();
    void trafficFaults_data();
    void trafficFaults();
    void trafficFaultChangedWhileRunning();

    void delayReplyLayout();
    void setDelayAndReset();
    void delayIgnoresOtherDatagrams_data();
    void delayIgnoresOtherDatagrams();

    void parseDevice_data();
    void parseDevice();
    void badStartingValues_data();
    void badStartingValues();
    void commandLine();
    void commandLineErrors_data();
    void commandLineErrors();
};

// Each row is a single TLV; ok says whether readTlv accepts it, and content is what it should
// yield.
void TestDevsimModel::berReader_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("short form") << hex("04 03 61 62 63") << true << QByteArray("abc");
    QTest::newRow("empty content") << hex("05 00") << true << QByteArray();
    QTest::newRow("long form one byte") << hex("04 81 03 61 62 63") << true << QByteArray("abc");
    QTest::newRow("long form two bytes") << hex("04 82 00 02 61 62") << true << QByteArray("ab");
    // Indefinite length (80) is refused even though its end-of-contents bytes are present.
    QTest::newRow("indefinite length") << hex("30 80 05 00 00 00") << false << QByteArray();
    QTest::newRow("length past the end") << hex("04 05 61 62") << false << QByteArray();
    // Two length bytes are announced but only one is present.
    QTest::newRow("long form cut short") << hex("04 82 00") << false << QByteArray();
    // A low tag of 1F signals a multi-byte tag number, which the reader refuses.
    QTest::newRow("multi-byte tag") << hex("1F 01 00") << false << QByteArray();
    QTest::newRow("tag without length") << hex("04") << false << QByteArray();
}

// Besides the content, checks that raw holds the whole TLV with tag and length, and that one good
// TLV leaves the reader at its end.
void TestDevsimModel::berReader()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QByteArray, content);
    ber::Reader reader(input);
    const auto tlv = reader.readTlv();
    QCOMPARE(tlv.has_value(), ok);
    // A failed read must leave the reader marked failed, and a good one must not.
    QCOMPARE(reader.failed(), !ok);
    if (ok) {
        QCOMPARE(tlv->content, content);
        QCOMPARE(tlv->raw, input);
        QVERIFY(reader.atEnd());
    }
}

// Each row pairs a value with its minimal two's-complement encoding, checked in both directions.
void TestDevsimModel::berInteger_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<qint64>("value");

    QTest::newRow("0") << hex("02 01 00") << qint64(0);
    QTest::newRow("127") << hex("02 01 7F") << qint64(127);
    // 0x80 alone would read as -128, so a leading 00 keeps the sign positive; the same holds for
    // 255 on the next row.
    QTest::newRow("128 needs a leading zero") << hex("02 02 00 80") << qint64(128);
    QTest::newRow("255") << hex("02 02 00 FF") << qint64(255);
    QTest::newRow("256") << hex("02 02 01 00") << qint64(256);
    QTest::newRow("-1") << hex("02 01 FF") << qint64(-1);
    QTest::newRow("-128") << hex("02 01 80") << qint64(-128);
    // -129 needs FF before 7F, since 7F alone would be positive 127.
    QTest::newRow("-129") << hex("02 02 FF 7F") << qint64(-129);
    // 2^31 is one past the largest signed 32-bit value and takes five content bytes, so the reader
    // must hold more than Integer32.
    QTest::newRow("2^31") << hex("02 05 00 80 00 00 00") << qint64(0x80000000LL);
}

void TestDevsimModel::berInteger()
{
    QFETCH(QByteArray, encoded);
    QFETCH(qint64, value);
    ber::Reader reader(encoded);
    QCOMPARE(reader.readInt(), std::optional<std::int64_t>(value));
    // Encoding must give back the exact bytes, so a non-minimal form such as 00 7F for 127 would
    // fail here.
    QCOMPARE(ber::encodeInt(value), encoded); // minimal both ways
}

// An empty dotted string marks content that the decoder must reject.
void TestDevsimModel::berOid_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("dotted"); // empty: rejected

    QTest::newRow("device parameter") << hex("2B 06 01 04 01 DC 84 4F 01 0F 00") << "1.3.6.1.4.1.1507919.1.15.0";
    // 88 37 is one sub-identifier, (8 << 7) + 0x37 = 1079. As it is above 79, the first arc is 2
    // and the second is 1079 - 80 = 999.
    QTest::newRow("arc 2 over 40") << hex("88 37 03") << "2.999.3";
    // The final byte 81 still has its continuation bit set, so the last sub-identifier never ends.
    QTest::newRow("last byte wants more") << hex("2B 06 81") << "";
    // 80 at the start of a sub-identifier only adds leading zero bits, a non-minimal form that is
    // rejected.
    QTest::newRow("padded sub-identifier") << hex("2B 80 01") << "";
    QTest::newRow("empty") << QByteArray() << "";
    // 90 80 80 80 00 gives 0x10 shifted left by 28 bits, which is 2^32, one past the largest
    // 32-bit value.
    QTest::newRow("sub-identifier over 32 bits") << hex("2B 90 80 80 80 00") << "";
}

// Joins the decoded arcs with dots so the check reads like the usual OID notation.
void TestDevsimModel::berOid()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, dotted);
    const auto ids = ber::decodeOid(content);
    QCOMPARE(ids.has_value(), !dotted.isEmpty());
    if (ids) {
        QStringList arcs;
        for (auto id : *ids)
            arcs.append(QString::number(id));
        QCOMPARE(arcs.join('.'), dotted);
    }
}

// Every known parameter gets three rows. The encoder and decoder answer unless it is in their lack
// sets, and Any answers them all. Unknown numbers are checked only for the encoder and Any.
void TestDevsimModel::answersByRole_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<bool>("answered");

    for (int n : kEveryParameter) {
        QTest::addRow("encoder %d", n) << int(Role::Encoder) << n << !kEncoderLacks.contains(n);
        QTest::addRow("decoder %d", n) << int(Role::Decoder) << n << !kDecoderLacks.contains(n);
        QTest::addRow("any %d", n) << int(Role::Any) << n << true;
    }
    for (int n : {24, 25, 26, 28, 29, 31, 44, 51, 127}) {
        QTest::addRow("encoder unknown %d", n) << int(Role::Encoder) << n << false;
        QTest::addRow("any unknown %d", n) << int(Role::Any) << n << false;
    }
}

// A one-parameter get always draws a GetResponse with the same community, request id and OID; only
// the status and value vary.
void TestDevsimModel::answersByRole()
{
    QFETCH(int, role);
    QFETCH(int, parameter);
    QFETCH(bool, answered);
    DeviceModel model = makeModel(Role(role));
    const auto reply = model.handleSnmp(get("mossgate", {parameter}));
    QVERIFY(reply);
    const auto r = parseReply(*reply);
    QVERIFY(r);
    QCOMPARE(r->pdu, quint8(0xA2));
    QCOMPARE(r->community, QByteArray("mossgate"));
    QCOMPARE(r->requestId, 7);
    QCOMPARE(r->oids.size(), 1);
    QCOMPARE(r->oids[0].raw, oidOf(parameter));
    // An unknown or absent parameter gives SNMPv1 noSuchName (2), with error index 1, the position
    // of the only binding.
    QCOMPARE(r->status, answered ? 0 : 2);
    QCOMPARE(r->index, answered ? 0 : 1);
    if (answered) {
        // Answered values come as OCTET STRING, IpAddress or Gauge.
        QVERIFY(r->values[0].tag == 0x04 || r->values[0].tag == 0x40 || r->values[0].tag == 0x42);
        // What the station would show must equal the model's own text for the parameter.
        QCOMPARE(stationText(*reply), model.valueText(parameter));
    } else {
        QCOMPARE(r->values[0].raw, hex("05 00")); // the request's binding, unchanged
    }
}

// A decoder named at start-up, read with requests built the way the station builds them.
void TestDevsimModel::identityAsTheStationShowsIt()
{
    DeviceModel model = makeModel(Role::Decoder, {{"name", "TX-HILLTOP"}});
    const auto text = [&model](int n) { return stationText(*model.handleSnmp(stationGet(n))); };
    QCOMPARE(text(15), QStringLiteral("2E:8B:F2:00:0A:05"));
    QCOMPARE(text(35), QStringLiteral("TX-HILLTOP"));
    // Parameters 36 and 37 are read separately and joined here into one version string.
    QCOMPARE(text(36) + "." + text(37), QStringLiteral("4.12"));
    QCOMPARE(text(14), QStringLiteral("127.0.10.5"));
    // The read-only community can read the read-write community, which starts as stationSet's
    // default.
    QCOMPARE(text(41), QStringLiteral("wrenfold"));
    // Only checked as present, since the configuration does not fix its value.
    QVERIFY(!text(38).isEmpty());

    const auto reply = parseReply(*model.handleSnmp(stationGet(35)));
    // The station's text drops the trailing blanks, so the padding shows only in the raw content.
    QCOMPARE(reply->values[0].content, QByteArray("TX-HILLTOP      ")); // held blank-padded to 16
    const auto mac = parseReply(*model.handleSnmp(stationGet(15)));
    QCOMPARE(mac->values[0].tag, quint8(0x04));
    QCOMPARE(mac->values[0].content, hex("2E 8B F2 00 0A 05"));
    const auto att = parseReply(*model.handleSnmp(stationGet(1)));
    // Unlike the INTEGER case, where 128 needs 00 80, this Gauge keeps 128 in a single content
    // byte.
    QCOMPARE(att->values[0].raw, hex("42 01 80")); // one-byte Gauge, 128 included
}

// Community matching is exact: no prefix, extension, change of case or empty string passes. A set
// needs the read-write community, while a get takes either.
void TestDevsimModel::communities_data()
{
    QTest::addColumn<bool>("isSet");
    QTest::addColumn<QByteArray>("community");
    QTest::addColumn<bool>("answered");

    QTest::newRow("get, read-only") << false << QByteArray("mossgate") << true;
    QTest::newRow("get, read-write") << false << QByteArray("wrenfold") << true;
    QTest::newRow("get, wrong") << false << QByteArray("public") << false;
    QTest::newRow("get, empty") << false << QByteArray() << false;
    QTest::newRow("get, prefix") << false << QByteArray("mossgat") << false;
    QTest::newRow("get, longer") << false << QByteArray("mossgate!") << false;
    QTest::newRow("get, other case") << false << QByteArray("MOSSGATE") << false;
    QTest::newRow("set, read-write") << true << QByteArray("wrenfold") << true;
    QTest::newRow("set, read-only") << true << QByteArray("mossgate") << false;
    QTest::newRow("set, wrong") << true << QByteArray("public") << false;
}

void TestDevsimModel::communities()
{
    QFETCH(bool, isSet);
    QFETCH(QByteArray, community);
    QFETCH(bool, answered);
    DeviceModel model = makeModel(Role::Decoder);
    // The set writes 1 to parameter 9 as a Gauge; on a fresh decoder the parameter reads 0.
    const QByteArray request = isSet ? set(community, 9, 0x42, hex("01")) : get(community, {15});
    const auto reply = model.handleSnmp(request);
    // A refused community gets no reply at all, not an error response.
    QCOMPARE(reply.has_value(), answered);
    // A set refused for its community leaves parameter 9 at 0, so a refusal changes nothing in the
    // model.
    if (isSet)
        QCOMPARE(model.valueText(9), answered ? QStringLiteral("1") : QStringLiteral("0"));
}

void TestDevsimModel::communityChangeTakesEffect()
{
    // After the read-only community changes, only the new one reads, with or without its padding.
    // After the read-write community changes, the echo still carries the old one.
    DeviceModel model = makeModel(Role::Encoder);
    // Set with the station's encoding: three characters go out "!"-padded to 8.
    const auto reply = model.handleSnmp(stationSet(40, 4, "abc"));
    QCOMPARE(stationText(*reply), QStringLiteral("abc!!!!!"));
    // The old read-only community stops working at once.
    QVERIFY(!model.handleSnmp(get("mossgate", {15})));
    QVERIFY(model.handleSnmp(get("abc!!!!!", {15})));
    QVERIFY(model.handleSnmp(get("abc", {15}))); // a generic client may leave the padding out
    // "abc!" is neither the held string nor the unpadded text, so partial padding is refused.
    QVERIFY(!model.handleSnmp(get("abc!", {15})));

    // A new read-write community holds from the next request on; the echo carried the old one.
    const auto rw = parseReply(*model.handleSnmp(stationSet(41, 4, "newrw123")));
    // The reply goes out under the community the request came with, before the change holds.
    QCOMPARE(rw->community, QByteArray("wrenfold"));
    // The old read-write community no longer sets anything.
    QVERIFY(!model.handleSnmp(set("wrenfold", 9, 0x42, hex("01"))));
    QVERIFY(model.handleSnmp(set("newrw123", 9, 0x42, hex("01"))));
}

// Each row is a datagram that the model must drop without any reply.
void TestDevsimModel::malformedOrForeignRequestsGetNoAnswer_data()
{
    QTest::addColumn<QByteArray>("datagram");

    const QByteArray good = get("mossgate", {15});
    // Version 1 is SNMPv2c, which this SNMPv1 model does not serve.
    QTest::newRow("SNMPv2c") << message(0xA0, "mossgate", {{oidOf(15), hex("05 00")}}, 1);
    QTest::newRow("a response") << message(0xA2, "mossgate", {{oidOf(15), hex("05 00")}});
    QTest::newRow("a trap") << message(0xA4, "mossgate", {{oidOf(15), hex("05 00")}});
    QTest::newRow("truncated") << good.left(good.size() - 1);
    // One zero byte after a complete message.
    QTest::newRow("trailing byte") << good + QByteArray(1, '\0');
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not BER") << QByteArray("GetDel");
    QTest::newRow("binding without value") << message(0xA0, "mossgate", {{oidOf(15), QByteArray()}});
    QTest::newRow("OID not an OID") << message(0xA0, "mossgate", {{tlv(0x04, "x"), hex("05 00")}});
    // The answer echoes the request id: one that is no Integer32 would make the answer malformed too.
    QTest::newRow("empty request id") << message(0xA0, "mossgate", {{oidOf(15), hex("05 00")}}, 0, QByteArray());
    // 01 00 00 00 00 is 2^32, beyond any signed 32-bit request id.
    QTest::newRow("five-byte request id")
        << message(0xA0, "mossgate", {{oidOf(15), hex("05 00")}}, 0, hex("01 00 00 00 00"));
    // Here the request id is an OCTET STRING carrying the byte 07 instead of an INTEGER.
    QTest::newRow("request id not an INTEGER")
        << tlv(0x30, tlv(0x02, hex("00")) + tlv(0x04, "mossgate")
                         + tlv(0xA0, tlv(0x04, hex("07")) + tlv(0x02, hex("00")) + tlv(0x02, hex("00"))
                                         + tlv(0x30, tlv(0x30, oidOf(15) + hex("05 00")))));
}

void TestDevsimModel::malformedOrForeignRequestsGetNoAnswer()
{
    QFETCH(QByteArray, datagram);
    // Role::Any has every listed parameter, so no drop here can come from a parameter the role
    // lacks.
    DeviceModel model = makeModel(Role::Any);
    QVERIFY(!model.handleSnmp(datagram));
}

// Eighteen bindings push the reply past 255 bytes, so its outer lengths need the two-byte long
// form 82, which parseReply must read back.
void TestDevsimModel::manyBindingsAndLongLengths()
{
    DeviceModel model = makeModel(Role::Decoder);
    const QList<int> asked = {15, 35, 14, 13, 18, 30, 32, 9, 8, 1, 10, 2, 33, 34, 36, 37, 38, 41};
    const auto reply = model.handleSnmp(get("mossgate", asked));
    QVERIFY(reply);
    QVERIFY(reply->size() > 255); // long-form lengths in the reply
    const auto r = parseReply(*reply);
    QVERIFY(r);
    QCOMPARE(r->status, 0);
    QCOMPARE(r->values.size(), asked.size());
    for (int i = 0; i < asked.size(); ++i) {
        QCOMPARE(r->oids[i].raw, oidOf(asked[i]));
        // valueBytes gives each parameter's content as the model holds it, so the values come back
        // in request order with nothing lost.
        QCOMPARE(r->values[i].content, model.valueBytes(asked[i]));
    }
}

// Checks where the error index points, first for a get on the encoder and then for a set whose
// second binding is refused.
void TestDevsimModel::errorIndexNamesTheFirstBadBinding()
{
    DeviceModel model = makeModel(Role::Encoder);
    // Parameters 1 and 2 are missing on the encoder; the index names the first of them, at 1-based
    // position 3.
    auto r = parseReply(*model.handleSnmp(get("mossgate", {15, 35, 1, 2})));
    QCOMPARE(r->status, 2);
    QCOMPARE(r->index, 3);
    // On an error, every binding, good or bad, comes back with the NULL it was sent with.
    QCOMPARE(r->values.size(), 4);
    for (const auto &v : r->values)
        QCOMPARE(v.raw, hex("05 00"));

    // One bad value refuses the whole set: the good name before it is not taken either.
    const QString before = model.valueText(35);
    // The name comes first, then parameter 12 set to 7, which is refused, so the badValue status
    // (3) points at binding 2.
    const QByteArray request = message(0xA3, "wrenfold",
                                       {{oidOf(35), tlv(0x04, "NEW NAME")}, {oidOf(12), tlv(0x42, hex("07"))}});
    r = parseReply(*model.handleSnmp(request));
    QCOMPARE(r->status, 3);
    QCOMPARE(r->index, 2);
    QCOMPARE(model.valueText(35), before);
    // The set log stays empty, so no part of the set was taken.
    QVERIFY(model.setLog().isEmpty());
}

// Each row is one set on a decoder: the expected status and, when it is 0, the text held
// afterwards and the content echoed.
void TestDevsimModel::setChecks_data()
{
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("held"); // valueText afterwards, when accepted
    QTest::addColumn<QByteArray>("echo");

    // Exactly 16 bytes are held as sent. Shorter text is echoed padded with blanks to 16, while
    // the held text drops them. Empty or 17 bytes gives badValue.
    QTest::newRow("name, 16 bytes") << 35 << 0x04 << QByteArray("TX-HILLTOP      ") << 0 << "TX-HILLTOP"
                                    << QByteArray("TX-HILLTOP      ");
    QTest::newRow("name, short, padded") << 35 << 0x04 << QByteArray("ABC") << 0 << "ABC"
                                         << QByteArray("ABC             ");
    QTest::newRow("name, empty") << 35 << 0x04 << QByteArray() << 3 << "" << QByteArray();
    QTest::newRow("name, 17 bytes") << 35 << 0x04 << QByteArray(17, 'N') << 3 << "" << QByteArray();
    QTest::newRow("name as Gauge") << 35 << 0x42 << hex("01") << 3 << "" << QByteArray();
    // Communities take 1 to 8 bytes and are padded with "!" to 8; 9 bytes or empty are refused.
    QTest::newRow("community, 3 bytes") << 41 << 0x04 << QByteArray("abc") << 0 << "abc!!!!!"
                                        << QByteArray("abc!!!!!");
    QTest::newRow("community, 9 bytes") << 41 << 0x04 << QByteArray("abcdefghi") << 3 << "" << QByteArray();
    QTest::newRow("community, empty") << 40 << 0x04 << QByteArray() << 3 << "" << QByteArray();
    // IpAddress needs exactly four bytes under the IpAddress tag; the dotted text under OCTET
    // STRING is refused.
    QTest::newRow("address") << 14 << 0x40 << hex("7F 00 0A 06") << 0 << "127.0.10.6" << hex("7F 00 0A 06");
    QTest::newRow("address, 3 bytes") << 13 << 0x40 << hex("7F 00 0A") << 3 << "" << QByteArray();
    QTest::newRow("address as text") << 18 << 0x04 << QByteArray("255.0.0.0") << 3 << "" << QByteArray();
    // Parameter 1 takes 14 to 255: 0E and FF pass, while 0D and 01 00 fail. A leading zero is
    // accepted on the way in, but the echo is minimal, C8.
    QTest::newRow("att 255 in one byte") << 1 << 0x42 << hex("FF") << 0 << "255" << hex("FF");
    QTest::newRow("att 200 with a leading zero") << 1 << 0x42 << hex("00 C8") << 0 << "200" << hex("C8");
    QTest::newRow("att 14, lowest") << 1 << 0x42 << hex("0E") << 0 << "14" << hex("0E");
    QTest::newRow("att 13, too low") << 1 << 0x42 << hex("0D") << 3 << "" << QByteArray();
    QTest::newRow("att 256") << 1 << 0x42 << hex("01 00") << 3 << "" << QByteArray();
    QTest::newRow("att, zero length") << 1 << 0x42 << QByteArray() << 3 << "" << QByteArray();
    // The right number under the wrong tag is refused just like a wrong number.
    QTest::newRow("att as INTEGER") << 1 << 0x02 << hex("20") << 3 << "" << QByteArray();
    // Parameter 2 accepts 23 but not 24. The rows that follow probe single values of other
    // parameters, accepted or refused.
    QTest::newRow("buf 23") << 2 << 0x42 << hex("17") << 0 << "23" << hex("17");
    QTest::newRow("buf 24") << 2 << 0x42 << hex("18") << 3 << "" << QByteArray();
    QTest::newRow("sdm 3") << 32 << 0x42 << hex("03") << 3 << "" << QByteArray();
    QTest::newRow("sfn 2") << 30 << 0x42 << hex("02") << 3 << "" << QByteArray();
    QTest::newRow("sdt 220") << 34 << 0x42 << hex("DC") << 0 << "220" << hex("DC");
    QTest::newRow("sdl 155") << 33 << 0x42 << hex("9B") << 3 << "" << QByteArray();
    QTest::newRow("trap") << 39 << 0x40 << hex("7F 00 0A 63") << 0 << "127.0.10.99" << hex("7F 00 0A 63");
    QTest::newRow("apply 2") << 50 << 0x42 << hex("02") << 3 << "" << QByteArray();
    // Read-only parameters answer a set with noSuchName (2), not badValue.
    QTest::newRow("MAC is read-only") << 15 << 0x04 << hex("2E 8B F2 00 00 01") << 2 << "" << QByteArray();
    QTest::newRow("counter is read-only") << 4 << 0x42 << hex("00") << 2 << "" << QByteArray();
    QTest::newRow("version is read-only") << 36 << 0x42 << hex("05") << 2 << "" << QByteArray();
    QTest::newRow("mask in force is read-only") << 42 << 0x40 << hex("FF 00 00 00") << 2 << "" << QByteArray();
    // Parameter 12 is in the decoder's lack set, so on this decoder it gives noSuchName like the
    // read-only ones.
    QTest::newRow("encoder's TX type") << 12 << 0x42 << hex("01") << 2 << "" << QByteArray();
}

// On success, checks the echo's tag and content, the new text, and a single set-log entry naming
// the parameter and the held text. On failure, checks the binding echoed as sent, the old text
// kept and an empty log.
void TestDevsimModel::setChecks()
{
    QFETCH(int, parameter);
    QFETCH(int, tag);
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    QFETCH(QString, held);
    QFETCH(QByteArray, echo);
    // A fresh decoder for each row, so the set log holds only this row's set.
    DeviceModel model = makeModel(Role::Decoder);
    const QString before = model.valueText(parameter);
    const auto reply = model.handleSnmp(set("wrenfold", parameter, quint8(tag), content));
    QVERIFY(reply);
    const auto r = parseReply(*reply);
    QCOMPARE(r->status, status);
    if (status == 0) {
        QCOMPARE(r->index, 0);
        QCOMPARE(r->values[0].tag, quint8(tag));
        QCOMPARE(r->values[0].content, echo);
        QCOMPARE(model.valueText(parameter), held);
        QCOMPARE(model.setLog().size(), 1);
        QCOMPARE(model.setLog().first().parameter, parameter);
        QCOMPARE(model.setLog().first().value, held);
    } else {
        QCOMPARE(r->index, 1);
        QCOMPARE(r->values[0].raw, tlv(quint8(tag), content)); // echoed as asked
        QCOMPARE(model.valueText(parameter), before);
        QVERIFY(model.setLog().isEmpty());
    }
}

void TestDevsimModel::getNextWalksTheRole()
{
    // Starts at the enterprise OID, which sorts before every parameter, then follows GetNext from
    // each answer's OID until the model reports noSuchName past the last one.
    DeviceModel model = makeModel(Role::Encoder);
    QList<int> walked;
    QByteArray oid = tlv(0x06, hex("2B 06 01 04 01 DC 84 4F")); // the enterprise itself
    // The guard caps the walk at 100 steps in case the model keeps answering.
    for (int guard = 0; guard < 100; ++guard) {
        const auto r = parseReply(*model.handleSnmp(message(0xA1, "mossgate", {{oid, hex("05 00")}})));
        if (r->status != 0) {
            QCOMPARE(r->status, 2);
            break;
        }
        oid = r->oids[0].raw;
        const auto ids = ber::decodeOid(r->oids[0].content);
        // In 1.3.6.1.4.1.1507919.1.n.0, arc 8, counted from zero, is n.
        walked.append(int(ids->at(8)));
    }
    QList<int> expected;
    // The expected list is every encoder parameter in ascending order, the order of
    // kEveryParameter.
    for (int n : kEveryParameter) {
        if (!kEncoderLacks.contains(n))
            expected.append(n);
    }
    QCOMPARE(walked, expected);
}

void TestDevsimModel::silentParameter()
{
    // A silent parameter makes the model drop the whole request, get or set, even when its other
    // bindings are fine; clearing the set brings the answers back.
    DeviceModel model = makeModel(Role::Decoder);
    model.faults().silent.insert(35);
    QVERIFY(!model.handleSnmp(stationGet(35)));
    QVERIFY(!model.handleSnmp(stationSet(35, 4, "QUIET")));
    // Parameter 15 is answered alone, but asked together with 35 it shares its silence.
    QVERIFY(!model.handleSnmp(get("mossgate", {15, 35})));
    QVERIFY(model.handleSnmp(stationGet(15)));
    model.faults().silent.clear();
    QVERIFY(model.handleSnmp(stationGet(35)));
}

void TestDevsimModel::errorStatusFault()
{
    DeviceModel model = makeModel(Role::Decoder);
    // Parameter 14 now answers with status 5, and the index gives its 1-based position among the
    // bindings.
    model.faults().errorStatus.insert(14, 5);
    const auto r = parseReply(*model.handleSnmp(get("mossgate", {15, 14})));
    QCOMPARE(r->status, 5);
    QCOMPARE(r->index, 2);
    // The station shows nothing for a reply that carries an error status, while a neighbouring
    // parameter is unaffected.
    QCOMPARE(stationText(*model.handleSnmp(stationGet(14))), QString());
    QCOMPARE(stationText(*model.handleSnmp(stationGet(13))), model.valueText(13));
}

void TestDevsimModel::wrongEcho()
{
    // With the wrong fault, a set is answered, but the echo differs from what was sent, and the
    // held value and set log stay as before.
    DeviceModel model = makeModel(Role::Encoder);
    model.faults().wrong = {35, 14, 12};
    const struct
    {
        int n;
        std::uint8_t type;
        const char *value;
    } sets[] = {{35, 4, "NEW NAME"}, {14, 64, "127.0.10.9"}, {12, 66, "1"}};
    // Types are the station's type bytes: 4 OCTET STRING, 64 IpAddress, 66 Gauge.
    for (const auto &s : sets) {
        const QString before = model.valueText(s.n);
        const QString echo = stationText(*model.handleSnmp(stationSet(s.n, s.type, s.value)));
        QVERIFY2(!echo.isEmpty(), s.value);
        QVERIFY2(echo != QLatin1String(s.value), qPrintable(echo));
        QCOMPARE(model.valueText(s.n), before);
    }
    QVERIFY(model.setLog().isEmpty());
}

// stall=N:MS: only a SetRequest naming a stalling parameter stops the agent, for its pause.
void TestDevsimModel::stallOnSet_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("ms");
    QTest::newRow("set of the stalling parameter") << stationSet(18, 64, "255.255.0.0") << 150;
    QTest::newRow("set of the other stalling parameter") << stationSet(35, 4, "PAUSED") << 400;
    QTest::newRow("get of it") << stationGet(18) << 0;
    QTest::newRow("set of another parameter") << stationSet(13, 64, "127.0.10.1") << 0;
    QTest::newRow("not a request") << QByteArray("\x30\x03\x02\x01\x00", 5) << 0;
}

void TestDevsimModel::stallOnSet()
{
    QFETCH(QByteArray, request);
    QFETCH(int, ms);
    DeviceModel model = makeModel(Role::Decoder);
    // Each stalling parameter has its own pause, 150 ms for 18 and 400 ms for 35; stallMsFor reads
    // the request to find which one applies.
    model.faults().stallOnSet = {{18, 150}, {35, 400}};
    QCOMPARE(model.stallMsFor(request), ms);
    // The pause is the device's, not the model's: the model answers the set as ever.
    if (ms > 0)
        QVERIFY(model.handleSnmp(request));
}

void TestDevsimModel::stagedAgentSettings()
{
    // Agent address and mask are set through staged parameters 48 and 46, which leave the ones in
    // force untouched. Setting 50 to 1 only raises applyAgent in the effects; applyStagedAgent
    // then moves the staged values into force.
    DeviceModel model = makeModel(Role::Decoder);
    QCOMPARE(model.valueText(48), QStringLiteral("127.0.10.5")); // staged starts as in force
    // One SnmpEffects is shared by the sets below, and applyAgent is checked after each.
    SnmpEffects effects;
    QCOMPARE(stationText(*model.handleSnmp(stationSet(48, 64, "127.0.11.5"), &effects)), QStringLiteral("127.0.11.5"));
    QCOMPARE(stationText(*model.handleSnmp(stationSet(46, 64, "255.255.0.0"), &effects)),
             QStringLiteral("255.255.0.0"));
    QVERIFY(!effects.applyAgent);
    QCOMPARE(model.valueText(42), QStringLiteral("255.0.0.0")); // staged only

    // 0 is accepted but does not ask for the apply.
    QCOMPARE(stationText(*model.handleSnmp(stationSet(50, 66, "0"), &effects)), QStringLiteral("0"));
    QVERIFY(!effects.applyAgent);
    QCOMPARE(stationText(*model.handleSnmp(stationSet(50, 66, "1"), &effects)), QStringLiteral("1"));
    QVERIFY(effects.applyAgent);
    QCOMPARE(model.valueText(50), QStringLiteral("0")); // an action, not a setting

    // Returns the address the agent takes up, the staged 127.0.11.5.
    QCOMPARE(model.applyStagedAgent(), QStringLiteral("127.0.11.5"));
    QCOMPARE(model.valueText(42), QStringLiteral("255.255.0.0"));
    // After applying, each parameter in force reads like its staged partner: 43 like 47, and 45
    // like 49.
    QCOMPARE(model.valueText(43), model.valueText(47));
    QCOMPARE(model.valueText(45), model.valueText(49));
}

void TestDevsimModel::audioAddressChangeIsReported()
{
    // audioMoved is raised only when a set changes the audio address; writing the value already
    // held does not raise it.
    DeviceModel model = makeModel(Role::Decoder);
    SnmpEffects same;
    model.handleSnmp(stationSet(14, 64, "127.0.10.5"), &same);
    QVERIFY(!same.audioMoved);
    SnmpEffects moved;
    model.handleSnmp(stationSet(14, 64, "127.0.10.77"), &moved);
    QVERIFY(moved.audioMoved);
    QCOMPARE(model.audioAddress(), QStringLiteral("127.0.10.77"));
}

void TestDevsimModel::countersFollowTheClock()
{
    // Counters are derived from the clock's elapsed time, so each check below is exact arithmetic
    // on the ManualClock's steps.
    ManualClock clock;
    DeviceModel model = makeModel(Role::Decoder, {}, clock.clock());
    QCOMPARE(model.valueText(4), QStringLiteral("0"));
    clock.advance(10000);
    QCOMPARE(model.valueText(4), QStringLiteral("7500")); // 750 audio frames a second
    // RX frames exceed the audio count over the same 10 s.
    QVERIFY(model.valueText(17).toInt() > 7500);
    QCOMPARE(model.valueText(23), QStringLiteral("0")); // no PTP without the SFN option
    QCOMPARE(model.valueText(22), QStringLiteral("0"));
    QCOMPARE(model.valueText(27), QStringLiteral("0"));

    // Turns the SFN option on with a set, which starts the PTP counters.
    model.handleSnmp(stationSet(30, 66, "1"));
    QCOMPARE(model.valueText(23), QStringLiteral("0")); // counts from the moment it is on
    clock.advance(10000);
    // 80 good syncs in 10 s is 8 a second, while parameter 4 has counted over all 20 s: 15000.
    QCOMPARE(model.valueText(23), QStringLiteral("80"));
    QCOMPARE(model.valueText(4), QStringLiteral("15000"));
    const int delay = model.valueText(27).toInt();
    // Parameter 27 stays within the default jitter of the default propagation delay.
    QVERIFY2(qAbs(delay - kDefaultPropagationDelayNs) <= kDefaultJitterNs, qPrintable(model.valueText(27)));
    // Parameter 22 is signed and stays within 42 either side of zero.
    QVERIFY(qAbs(model.valueText(22).toInt()) <= 42);

    // resetStatistics zeroes the counters, and they count on from the clock's present time: 2 s
    // later, 1500.
    model.resetStatistics();
    QCOMPARE(model.valueText(4), QStringLiteral("0"));
    QCOMPARE(model.valueText(23), QStringLiteral("0"));
    clock.advance(2000);
    QCOMPARE(model.valueText(4), QStringLiteral("1500"));

    // setValueText returns an empty string on success, and a counter set this way reads back as
    // given.
    QCOMPARE(model.setValueText(4, "123456"), QString());
    QCOMPARE(model.valueText(4), QStringLiteral("123456"));
}

void TestDevsimModel::signedAndWideNumbersReadBackInTheStation()
{
    // Signed or wide values must still read back right after the Gauge encoding and the station's
    // decoder.
    DeviceModel model = makeModel(Role::Decoder, {{"sfn", "1"}});
    QCOMPARE(model.setValueText(22, "-35"), QString());
    const auto reply = *model.handleSnmp(stationGet(22));
    // -35 goes out as four two's-complement bytes, FF FF FF DD, under the Gauge tag, and the
    // station reads it back as signed.
    QCOMPARE(parseReply(reply)->values[0].raw, hex("42 04 FF FF FF DD"));
    QCOMPARE(stationText(reply), QStringLiteral("-35"));

    // These counts take from one to four content bytes; 2000000000 is still below 2^31.
    for (const char *count : {"200", "40000", "9000000", "2000000000"}) {
        QCOMPARE(model.setValueText(17, count), QString());
        QCOMPARE(stationText(*model.handleSnmp(stationGet(17))), QString::fromLatin1(count));
    }
}

void TestDevsimModel::trafficFaults_data()
{
    // Each row starts a device from a spec string and measures how much one parameter grows over
    // 10 s of the clock.
    QTest::addColumn<QString>("spec");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<qint64>("growth"); // over 10 s

    // The rates behind the numbers: 750 audio frames a second, 20 RX and 12 TX frames a second
    // with audio stopped, bad frames at the rate given, and 8 good syncs a second.
    QTest::newRow("decoder audio flows") << "decoder@127.0.10.5,sfn=1" << 4 << 7500LL;
    QTest::newRow("decoder audio stopped") << "decoder@127.0.10.5,audiostop=1" << 4 << 0LL;
    QTest::newRow("decoder RX frames without audio") << "decoder@127.0.10.5,sfn=1,audiostop=1" << 17 << 200LL;
    QTest::newRow("encoder audio stopped") << "encoder@127.0.10.5,audiostop=1" << 6 << 0LL;
    QTest::newRow("encoder TX frames without audio") << "encoder@127.0.10.5,audiostop=1" << 20 << 120LL;
    QTest::newRow("decoder bad audio") << "decoder@127.0.10.5,badaudio=5" << 3 << 50LL;
    QTest::newRow("encoder bad audio") << "encoder@127.0.10.5,badaudio=5" << 5 << 50LL;
    QTest::newRow("bad RX frames") << "encoder@127.0.10.5,badrx=3" << 16 << 30LL;
    QTest::newRow("bad PTP syncs") << "decoder@127.0.10.5,sfn=1,badsync=2" << 21 << 20LL;
    QTest::newRow("good PTP syncs flow") << "decoder@127.0.10.5,sfn=1" << 23 << 80LL;
    QTest::newRow("good PTP syncs stopped") << "decoder@127.0.10.5,sfn=1,syncstop=1" << 23 << 0LL;
    // Stopping audio leaves the PTP sync count growing as before.
    QTest::newRow("audio stop leaves PTP") << "encoder@127.0.10.5,sfn=1,audiostop=1" << 23 << 80LL;
}

void TestDevsimModel::trafficFaults()
{
    QFETCH(QString, spec);
    QFETCH(int, parameter);
    QFETCH(qint64, growth);
    // Uses the same parser as the command line, so the fault keys are read from text.
    const ParsedDevice parsed = devsim::parseDevice(spec);
    QVERIFY2(parsed.config, qPrintable(parsed.error));
    ManualClock clock;
    QString error;
    auto model = DeviceModel::create(*parsed.config, clock.clock(), &error);
    QVERIFY2(model, qPrintable(error));
    clock.advance(5000);
    const qint64 before = stationText(*model->handleSnmp(stationGet(parameter))).toLongLong();
    clock.advance(10000);
    const qint64 after = stationText(*model->handleSnmp(stationGet(parameter))).toLongLong();
    // Only the difference between the two reads is compared, so the count at 5 s does not matter.
    QCOMPARE(after - before, growth);
}

void TestDevsimModel::trafficFaultChangedWhileRunning()
{
    // Faults changed on a running model take effect from that moment, and what was counted before
    // stays.
    ManualClock clock;
    DeviceModel model = makeModel(Role::Decoder, {{"sfn", "1"}}, clock.clock());
    clock.advance(10000);
    model.faults().audioStopped = true; // counts from here: the 10 s so far stay
    clock.advance(10000);
    QCOMPARE(model.valueText(4), QStringLiteral("7500"));
    model.faults().badRxPerSecond = 4;
    model.faults().syncStopped = true;
    // During these 5 s, audio stays at 7500, 4 bad RX frames a second add up to 20, and the sync
    // count stays at its 20 s value, 160 at 8 a second.
    clock.advance(5000);
    QCOMPARE(model.valueText(4), QStringLiteral("7500"));
    QCOMPARE(model.valueText(16), QStringLiteral("20"));
    QCOMPARE(model.valueText(23), QStringLiteral("160"));

    // Cleared: growing again from where they stood, never backwards.
    model.faults() = Faults{};
    clock.advance(2000);
    // Over the 2 s after clearing, audio grows by 1500 to 9000, syncs grow by 16 to 176, and the
    // bad RX count keeps its 20 without growing.
    QCOMPARE(model.valueText(4), QStringLiteral("9000"));
    QCOMPARE(model.valueText(23), QStringLiteral("176"));
    QCOMPARE(model.valueText(16), QStringLiteral("20"));
}

void TestDevsimModel::delayReplyLayout()
{
    // The GetDel answer is 61 bytes: big-endian 32-bit fields at multiples of 4 that mirror
    // parameters, then average, minimum and maximum delay, the added delay, the correction and a
    // one-byte servo flag.
    ManualClock clock;
    DeviceModel model = makeModel(Role::Decoder, {{"sfn", "1"}}, clock.clock());
    model.setAdditionalDelayNs(1234500);
    // The servo is off, so the correction field reads zero.
    model.setAutoServo(false);
    clock.advance(30000);
    const auto reply = model.handleDelay("GetDel");
    QVERIFY(reply);
    QCOMPARE(reply->size(), 61);
    // Reads four bytes at the offset as a signed big-endian number, so FF FF FF 9C becomes -100.
    const auto field = [&reply](int offset) {
        return qint32(quint32(quint8(reply->at(offset))) << 24 | quint32(quint8(reply->at(offset + 1))) << 16
                      | quint32(quint8(reply->at(offset + 2))) << 8 | quint32(quint8(reply->at(offset + 3))));
    };
    QCOMPARE(field(0), model.valueText(20).toInt()); // TX frames OK
    QCOMPARE(field(4), model.valueText(17).toInt()); // RX frames OK
    QCOMPARE(field(16), model.valueText(23).toInt());
    QCOMPARE(field(24), model.valueText(22).toInt());
    QCOMPARE(field(28), model.valueText(27).toInt());
    QCOMPARE(field(32), model.valueText(4).toInt());
    // 30 s at 750 a second gives 22500.
    QCOMPARE(field(32), 22500);
    const int avg = field(40), min = field(44), max = field(48);
    QVERIFY(min <= avg && avg <= max);
    QVERIFY(min < max); // thirty seconds of samples do not all agree
    // Every sample lies within the default jitter of the default propagation delay.
    QVERIFY(min >= kDefaultPropagationDelayNs - kDefaultJitterNs);
    QVERIFY(max <= kDefaultPropagationDelayNs + kDefaultJitterNs);
    QCOMPARE(field(52), 1234500);
    QCOMPARE(field(56), 0); // no correction while the servo is off
    QCOMPARE(int(reply->at(60)), 0);
}

void TestDevsimModel::setDelayAndReset()
{
    // The 'S' datagram sets the added delay and the servo flag and draws no reply, and RstStats
    // resets the statistics, also without a reply; GetDel is the only command that gets an answer.
    ManualClock clock;
    DeviceModel model = makeModel(Role::Decoder, {{"sfn", "1"}}, clock.clock());
    clock.advance(5000);
    // 'S', 1200 ns big-endian, servo on: the bytes the station sends for a scroll bar at 12.
    QVERIFY(!model.handleDelay(hex("53 00 00 04 B0 01")));
    // 00 00 04 B0 read big-endian is 1200.
    QCOMPARE(model.additionalDelayNs(), 1200);
    QVERIFY(model.autoServo());
    auto reply = *model.handleDelay("GetDel");
    QCOMPARE(reply.mid(52, 4), hex("00 00 04 B0"));
    QCOMPARE(int(reply.at(60)), 1);
    QVERIFY(reply.mid(56, 4) != hex("00 00 00 00")); // the servo corrects

    // The servo byte 00 turns the servo off again.
    QVERIFY(!model.handleDelay(hex("53 FF FF FF 9C 00"))); // -100 ns is taken as sent
    QCOMPARE(model.additionalDelayNs(), -100);
    QVERIFY(!model.autoServo());

    QVERIFY(model.valueText(4).toInt() > 0);
    QVERIFY(!model.handleDelay("RstStats"));
    QCOMPARE(model.valueText(4), QStringLiteral("0"));
    reply = *model.handleDelay("GetDel");
    // These fields are zero after the reset; offsets 24 and 28, which mirror parameters 22 and 27,
    // are not checked.
    for (int offset : {0, 4, 8, 12, 16, 20, 32, 36})
        QCOMPARE(reply.mid(offset, 4), hex("00 00 00 00"));
    // Fresh statistics: one measurement, so min, average and max agree.
    QCOMPARE(reply.mid(40, 4), reply.mid(44, 4));
    QCOMPARE(reply.mid(44, 4), reply.mid(48, 4));
}

void TestDevsimModel::delayIgnoresOtherDatagrams_data()
{
    // Commands must match exactly in bytes and length. A trailing newline, lower case, a shortened
    // name or an 'S' datagram one byte off is ignored.
    QTest::addColumn<QByteArray>("datagram");
    QTest::newRow("GetDel and more") << QByteArray("GetDel\n");
    QTest::newRow("getdel") << QByteArray("getdel");
    QTest::newRow("RstStat") << QByteArray("RstStat");
    QTest::newRow("S too short") << hex("53 00 00 04 B0");
    QTest::newRow("S too long") << hex("53 00 00 04 B0 01 00");
    // A datagram as long as a GetDel answer is ignored as well.
    QTest::newRow("a 61-byte datagram") << QByteArray(61, '\0');
    QTest::newRow("empty") << QByteArray();
}

void TestDevsimModel::delayIgnoresOtherDatagrams()
{
    // An ignored datagram draws no reply and leaves the added delay where it was.
    QFETCH(QByteArray, datagram);
    DeviceModel model = makeModel(Role::Decoder);
    model.setAdditionalDelayNs(500);
    QVERIFY(!model.handleDelay(datagram));
    QCOMPARE(model.additionalDelayNs(), 500);
}

void TestDevsimModel::parseDevice_data()
{
    // Specs take the form ROLE@ADDRESS followed by comma-separated key=value pairs.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error"); // a part of the error text; empty when the text is good

    QTest::newRow("minimal") << "decoder@127.0.10.2" << "";
    QTest::newRow("example") << "decoder@127.0.0.2,name=TX-HILLTOP,sfn=1" << "";
    // Lists inside a value are split by colons: silent=35:14 names two parameters, error=13:5 a
    // parameter and a status, and stall=35:250 a parameter and a pause in ms.
    QTest::newRow("faults") << "encoder@127.0.10.3,silent=35:14,error=13:5,wrong=12,delay=300,drop=50,stall=35:250"
                            << "";
    QTest::newRow("stall without a pause") << "decoder@127.0.10.2,stall=18" << "stall wants PARAMETER:MS";
    QTest::newRow("stall of no time") << "decoder@127.0.10.2,stall=18:0" << "stall wants PARAMETER:MS";
    QTest::newRow("traffic faults") << "decoder@127.0.10.3,audiostop=1,syncstop=0,badaudio=3,badrx=0,badsync=100000"
                                    << "";
    QTest::newRow("audiostop not 0 or 1") << "decoder@127.0.10.2,audiostop=yes" << "audiostop wants 0 or 1";
    QTest::newRow("syncstop 2") << "decoder@127.0.10.2,syncstop=2" << "syncstop wants 0 or 1";
    QTest::newRow("negative bad rate") << "decoder@127.0.10.2,badrx=-1" << "badrx wants frames per second";
    // badsync=100000 passes in the traffic-faults row, so 100000 frames a second is the top of the
    // range.
    QTest::newRow("bad rate too high") << "decoder@127.0.10.2,badsync=100001" << "badsync wants frames per second";
    QTest::newRow("bad audio not a number") << "decoder@127.0.10.2,badaudio=many" << "badaudio wants";
    // The role is matched regardless of case, and the MAC is given back in upper case.
    QTest::newRow("any, upper case") << "ANY@127.0.10.4,mac=2e:8b:f2:01:02:03" << "";
    QTest::newRow("no role") << "127.0.10.2" << "ROLE@ADDRESS";
    QTest::newRow("unknown role") << "router@127.0.10.2" << "unknown role 'router'";
    QTest::newRow("bad address") << "decoder@127.0.10" << "not an IPv4 address";
    QTest::newRow("host name") << "decoder@localhost" << "not an IPv4 address";
    QTest::newRow("unknown key") << "decoder@127.0.10.2,colour=red" << "unknown key 'colour'";
    QTest::newRow("no value") << "decoder@127.0.10.2,sfn" << "key=value";
    QTest::newRow("bad mac") << "decoder@127.0.10.2,mac=2E8BF2000001" << "mac";
    QTest::newRow("long community") << "decoder@127.0.10.2,ro=ninechars" << "1 to 8";
    QTest::newRow("silent not a number") << "decoder@127.0.10.2,silent=name" << "silent";
    QTest::newRow("error without status") << "decoder@127.0.10.2,error=35" << "PARAMETER:STATUS";
    QTest::newRow("error status 0") << "decoder@127.0.10.2,error=35:0" << "status 1 to 5";
    QTest::newRow("drop over 100") << "decoder@127.0.10.2,drop=101" << "percentage";
    QTest::newRow("bad audio") << "decoder@127.0.10.2,audio=127.0.10" << "audio";
}

void TestDevsimModel::parseDevice()
{
    // Only the fault spec and the upper-case role have their fields checked; other good rows only
    // need to parse.
    QFETCH(QString, text);
    QFETCH(QString, error);
    const ParsedDevice parsed = devsim::parseDevice(text);
    QCOMPARE(parsed.config.has_value(), error.isEmpty());
    if (!error.isEmpty()) {
        QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
        return;
    }
    if (text.startsWith("encoder@127.0.10.3")) {
        QCOMPARE(parsed.config->role, Role::Encoder);
        QCOMPARE(parsed.config->faults.silent, (QSet<int>{35, 14}));
        QCOMPARE(parsed.config->faults.errorStatus.value(13), 5);
        QCOMPARE(parsed.config->faults.wrong, QSet<int>{12});
        QCOMPARE(parsed.config->faults.delayMs, 300);
        QCOMPARE(parsed.config->faults.dropPercent, 50);
        QCOMPARE(parsed.config->faults.stallOnSet, (QMap<int, int>{{35, 250}}));
    }
    if (text.startsWith("ANY"))
        QCOMPARE(parsed.config->mac, QStringLiteral("2E:8B:F2:01:02:03"));
}

void TestDevsimModel::badStartingValues_data()
{
    // Texts that parse but that DeviceModel::create refuses, because creation checks the values
    // against the role's parameters and ranges.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    QTest::newRow("name too long") << "decoder@127.0.10.2,name=ABCDEFGHIJKLMNOPQ" << "name";
    QTest::newRow("att out of range") << "decoder@127.0.10.2,att=5" << "att";
    // The encoder lacks parameter 1 and the decoder lacks 12, so setting them at start is refused
    // by parameter number.
    QTest::newRow("encoder has no att") << "encoder@127.0.10.2,att=100" << "no parameter 1";
    QTest::newRow("decoder has no tx") << "decoder@127.0.10.2,tx=1" << "no parameter 12";
    QTest::newRow("ver without revision") << "decoder@127.0.10.2,ver=4" << "ver";
    QTest::newRow("multi not an address") << "decoder@127.0.10.2,multi=239.1.1" << "multi";
}

void TestDevsimModel::badStartingValues()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    const ParsedDevice parsed = devsim::parseDevice(text);
    QVERIFY2(parsed.config, qPrintable(parsed.error));
    QString why;
    // An empty clock is enough, since only the refusal and its text are checked.
    QVERIFY(!DeviceModel::create(*parsed.config, {}, &why));
    QVERIFY2(why.contains(error), qPrintable(why));
}

void TestDevsimModel::commandLine()
{
    // Options and device specs can be mixed. Devices from the arguments come first, then the
    // config file's in file order.
    QTemporaryDir dir;
    QFile file(dir.filePath("devices.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Whole-line and trailing '#' comments, blank lines and leading blanks are skipped, so the
    // file yields two devices.
    file.write("# studio\nencoder@127.0.10.3,tx=1   # the main feed\n\n  decoder@127.0.10.4,name=TX-HILLTOP\n");
    file.close();
    const CommandLine cl = parseCommandLine({"--snmp-port", "16100", "--trace", "decoder@127.0.10.2", "--config",
                                             file.fileName(), "--delay-port", "16200"});
    QVERIFY2(cl.error.isEmpty(), qPrintable(cl.error));
    QCOMPARE(cl.snmpPort, quint16(16100));
    QCOMPARE(cl.delayPort, quint16(16200));
    QVERIFY(cl.trace);
    // One device from the arguments plus two from the file.
    QCOMPARE(cl.devices.size(), 3);
    QCOMPARE(cl.devices[1].address, QStringLiteral("127.0.10.3"));
    QCOMPARE(cl.devices[1].values, (QList<QPair<QString, QString>>{{"tx", "1"}}));
    QCOMPARE(cl.devices[2].values, (QList<QPair<QString, QString>>{{"name", "TX-HILLTOP"}}));

    QFile broken(dir.filePath("broken.conf"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("decoder@127.0.10.2\n# fine so far\ndecoder@127.0.10.3,buf\n");
    broken.close();
    const CommandLine bad = parseCommandLine({"--config", broken.fileName()});
    // An error from the file names the file and the 1-based line, counting comment lines, and then
    // the offending text.
    QVERIFY2(bad.error.startsWith(broken.fileName() + ":3: decoder@127.0.10.3,buf: "), qPrintable(bad.error));

    const CommandLine defaults = parseCommandLine({"decoder@127.0.10.2"});
    QCOMPARE(defaults.snmpPort, quint16(161));
    QCOMPARE(defaults.delayPort, quint16(2978));
    // --help alone is accepted without any device.
    QVERIFY(parseCommandLine({"--help"}).help);
}

void TestDevsimModel::commandLineErrors_data()
{
    // Each row's error must name what went wrong, with the device text when a spec fails and the
    // path when the config file is missing.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("nothing") << QStringList() << "no devices";
    QTest::newRow("unknown option") << QStringList{"--loud", "decoder@127.0.10.2"} << "unknown option --loud";
    QTest::newRow("port missing") << QStringList{"decoder@127.0.10.2", "--snmp-port"} << "needs a value";
    // Port 0 and ports above 65535 are refused.
    QTest::newRow("port zero") << QStringList{"--snmp-port", "0", "decoder@127.0.10.2"} << "not a port";
    QTest::newRow("port too big") << QStringList{"--delay-port", "70000", "decoder@127.0.10.2"} << "not a port";
    QTest::newRow("names the device") << QStringList{"decoder@127.0.10.2", "router@127.0.10.3"}
                                      << "router@127.0.10.3: unknown role";
    QTest::newRow("missing config") << QStringList{"--config", "/nonexistent/devsim.conf"} << "/nonexistent/devsim.conf";
}

void TestDevsimModel::commandLineErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const CommandLine cl = parseCommandLine(arguments);
    QVERIFY2(cl.error.contains(error), qPrintable(cl.error));
    // Errors must fit on a single line.
    QVERIFY(!cl.error.contains('\n'));
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestDevsimModel)
#include "tst_devsim_model.moc"
