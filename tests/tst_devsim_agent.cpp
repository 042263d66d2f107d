// The simulated device's SNMP agent without sockets: its BER reader, its SNMPv1 answers by role,
// its communities, its value checks and the faults a test can inject.
#include "ber.h"
#include "devicemodel.h"

#include "devsimwire.h"

#include <QTest>

using namespace devsim;
using namespace devsimtest;

class TestDevsimAgent : public QObject
{
    Q_OBJECT

private slots:
    // Rows for berReader: each input is meant to be one whole TLV, and ok says whether readTlv
    // should accept it.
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
};

void TestDevsimAgent::berReader_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("short form") << hex("04 03 61 62 63") << true << QByteArray("abc");
    QTest::newRow("empty content") << hex("05 00") << true << QByteArray();
    // In the long form, 81 says one length byte follows, so 03 gives three content bytes.
    QTest::newRow("long form one byte") << hex("04 81 03 61 62 63") << true << QByteArray("abc");
    // 82 says two length bytes follow; 00 02 is a length of 2, so only "ab" is content.
    QTest::newRow("long form two bytes") << hex("04 82 00 02 61 62") << true << QByteArray("ab");
    // The indefinite length 80 is refused even though the end-of-contents pair 00 00 does follow.
    QTest::newRow("indefinite length") << hex("30 80 05 00 00 00") << false << QByteArray();
    QTest::newRow("length past the end") << hex("04 05 61 62") << false << QByteArray();
    // 82 promises two length bytes, but only one byte is left.
    QTest::newRow("long form cut short") << hex("04 82 00") << false << QByteArray();
    // Low tag bits 1F mean the high-tag-number form, which the reader refuses.
    QTest::newRow("multi-byte tag") << hex("1F 01 00") << false << QByteArray();
    QTest::newRow("tag without length") << hex("04") << false << QByteArray();
}

// On success the TLV must span the whole input: raw equals input and the reader sits at its end.
// On failure both signals must agree: no value, and failed() is set.
void TestDevsimAgent::berReader()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QByteArray, content);
    ber::Reader reader(input);
    const auto tlv = reader.readTlv();
    QCOMPARE(tlv.has_value(), ok);
    QCOMPARE(reader.failed(), !ok);
    if (ok) {
        QCOMPARE(tlv->content, content);
        QCOMPARE(tlv->raw, input);
        QVERIFY(reader.atEnd());
    }
}

void TestDevsimAgent::berInteger_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<qint64>("value");

    QTest::newRow("0") << hex("02 01 00") << qint64(0);
    QTest::newRow("127") << hex("02 01 7F") << qint64(127);
    // A lone 80 would read back as -128 in two's complement, so 128 needs a leading 00.
    QTest::newRow("128 needs a leading zero") << hex("02 02 00 80") << qint64(128);
    QTest::newRow("255") << hex("02 02 00 FF") << qint64(255);
    QTest::newRow("256") << hex("02 02 01 00") << qint64(256);
    QTest::newRow("-1") << hex("02 01 FF") << qint64(-1);
    QTest::newRow("-128") << hex("02 01 80") << qint64(-128);
    // -129 is FF7F: one byte only reaches down to -128.
    QTest::newRow("-129") << hex("02 02 FF 7F") << qint64(-129);
    // 80 00 00 00 would read as negative, so 2^31 takes five bytes with a leading 00.
    QTest::newRow("2^31") << hex("02 05 00 80 00 00 00") << qint64(0x80000000LL);
}

void TestDevsimAgent::berInteger()
{
    QFETCH(QByteArray, encoded);
    QFETCH(qint64, value);
    ber::Reader reader(encoded);
    // readInt takes the whole INTEGER TLV, header included, not just its content bytes.
    QCOMPARE(reader.readInt(), std::optional<std::int64_t>(value));
    QCOMPARE(ber::encodeInt(value), encoded); // minimal both ways
}

void TestDevsimAgent::berOid_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("dotted"); // empty: rejected

    // The first two arcs are packed as 40*1+3 = 2B. DC 84 4F is one sub-identifier over three
    // bytes, with the high bit set on every byte but the last.
    QTest::newRow("device parameter") << hex("2B 06 01 04 01 DC 84 4F 01 0F 00") << "1.3.6.1.4.1.1507919.1.15.0";
    // 88 37 is (8<<7)+0x37 = 1079. That is over 80, so the first arc is 2 and the second is
    // 1079-80 = 999.
    QTest::newRow("arc 2 over 40") << hex("88 37 03") << "2.999.3";
    // 81 has its continuation bit set, but no byte follows.
    QTest::newRow("last byte wants more") << hex("2B 06 81") << "";
    // A leading 80 adds nothing to the value, so this non-minimal padding is refused.
    QTest::newRow("padded sub-identifier") << hex("2B 80 01") << "";
    QTest::newRow("empty") << QByteArray() << "";
    // 90 80 80 80 00 is 16<<28 = 2^32, one past the largest 32-bit sub-identifier.
    QTest::newRow("sub-identifier over 32 bits") << hex("2B 90 80 80 80 00") << "";
}

void TestDevsimAgent::berOid()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, dotted);
    const auto ids = ber::decodeOid(content);
    // An empty expected string marks a row as rejected, which is why the empty-OID row has an
    // empty dotted form.
    QCOMPARE(ids.has_value(), !dotted.isEmpty());
    if (ids) {
        QStringList arcs;
        for (auto id : *ids)
            arcs.append(QString::number(id));
        QCOMPARE(arcs.join('.'), dotted);
    }
}

// Each number in kEveryParameter is asked of each role: encoder and decoder lack some, while Any
// answers all. The numbers in the second loop are expected to be refused even by Any.
void TestDevsimAgent::answersByRole_data()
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

void TestDevsimAgent::answersByRole()
{
    QFETCH(int, role);
    QFETCH(int, parameter);
    QFETCH(bool, answered);
    DeviceModel model = makeModel(Role(role));
    // A get of a missing parameter still gets an answer: the refusal is carried in the response,
    // not by silence.
    const auto reply = model.handleSnmp(get("mossgate", {parameter}));
    QVERIFY(reply);
    const auto r = parseReply(*reply);
    QVERIFY(r);
    // A2 is the SNMPv1 GetResponse PDU, and the request id 7 is expected back in it.
    QCOMPARE(r->pdu, quint8(0xA2));
    QCOMPARE(r->community, QByteArray("mossgate"));
    QCOMPARE(r->requestId, 7);
    QCOMPARE(r->oids.size(), 1);
    QCOMPARE(r->oids[0].raw, oidOf(parameter));
    // Status 2 is noSuchName in SNMPv1, and index 1 names the single binding.
    QCOMPARE(r->status, answered ? 0 : 2);
    QCOMPARE(r->index, answered ? 0 : 1);
    if (answered) {
        // Answered values must be an OCTET STRING (04), an IpAddress (40) or a Gauge (42).
        QVERIFY(r->values[0].tag == 0x04 || r->values[0].tag == 0x40 || r->values[0].tag == 0x42);
        // The value as the station decodes it must match the model's own text for that parameter.
        QCOMPARE(stationText(*reply), model.valueText(parameter));
    } else {
        QCOMPARE(r->values[0].raw, hex("05 00")); // the request's binding, unchanged
    }
}

void TestDevsimAgent::identityAsTheStationShowsIt()
{
    DeviceModel model = makeModel(Role::Decoder, {{"name", "TX-HILLTOP"}});
    const auto text = [&model](int n) { return stationText(*model.handleSnmp(stationGet(n))); };
    QCOMPARE(text(15), QStringLiteral("2E:8B:F2:00:0A:05"));
    QCOMPARE(text(35), QStringLiteral("TX-HILLTOP"));
    // The version is split over parameters 36 and 37, and the station joins them with a dot.
    QCOMPARE(text(36) + "." + text(37), QStringLiteral("4.12"));
    QCOMPARE(text(14), QStringLiteral("127.0.10.5"));
    QCOMPARE(text(41), QStringLiteral("wrenfold"));
    QVERIFY(!text(38).isEmpty());

    const auto reply = parseReply(*model.handleSnmp(stationGet(35)));
    QCOMPARE(reply->values[0].content, QByteArray("TX-HILLTOP      ")); // held blank-padded to 16
    const auto mac = parseReply(*model.handleSnmp(stationGet(15)));
    QCOMPARE(mac->values[0].tag, quint8(0x04));
    QCOMPARE(mac->values[0].content, hex("2E 8B F2 00 0A 05"));
    // A Gauge is unsigned, so unlike the INTEGER encoding of 128 above, its value goes out as the
    // one byte 80 with no leading 00.
    const auto att = parseReply(*model.handleSnmp(stationGet(1)));
    QCOMPARE(att->values[0].raw, hex("42 01 80")); // one-byte Gauge, 128 included
}

// Communities must match byte for byte: no prefix, no extra byte and no case folding. A read-only
// community gets no answer to a set.
void TestDevsimAgent::communities_data()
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

void TestDevsimAgent::communities()
{
    QFETCH(bool, isSet);
    QFETCH(QByteArray, community);
    QFETCH(bool, answered);
    DeviceModel model = makeModel(Role::Decoder);
    const QByteArray request = isSet ? set(community, 9, 0x42, hex("01")) : get(community, {15});
    const auto reply = model.handleSnmp(request);
    QCOMPARE(reply.has_value(), answered);
    // Parameter 9 starts at 0 and reads 1 only if the set was answered, so a refused set must also
    // leave the value untouched.
    if (isSet)
        QCOMPARE(model.valueText(9), answered ? QStringLiteral("1") : QStringLiteral("0"));
}

void TestDevsimAgent::communityChangeTakesEffect()
{
    DeviceModel model = makeModel(Role::Encoder);
    // Set with the station's encoding: three characters go out "!"-padded to 8.
    const auto reply = model.handleSnmp(stationSet(40, 4, "abc"));
    QCOMPARE(stationText(*reply), QStringLiteral("abc!!!!!"));
    // The old read-only community stops working at once.
    QVERIFY(!model.handleSnmp(get("mossgate", {15})));
    QVERIFY(model.handleSnmp(get("abc!!!!!", {15})));
    QVERIFY(model.handleSnmp(get("abc", {15}))); // a generic client may leave the padding out
    // Only the exact padded form or the bare form with no padding match, not a partial padding.
    QVERIFY(!model.handleSnmp(get("abc!", {15})));

    // A new read-write community holds from the next request on; the echo carried the old one.
    const auto rw = parseReply(*model.handleSnmp(stationSet(41, 4, "newrw123")));
    QCOMPARE(rw->community, QByteArray("wrenfold"));
    // The old read-write community is refused from this request on.
    QVERIFY(!model.handleSnmp(set("wrenfold", 9, 0x42, hex("01"))));
    QVERIFY(model.handleSnmp(set("newrw123", 9, 0x42, hex("01"))));
}

void TestDevsimAgent::malformedOrForeignRequestsGetNoAnswer_data()
{
    QTest::addColumn<QByteArray>("datagram");

    const QByteArray good = get("mossgate", {15});
    // The fourth argument sets version 1, which is SNMPv2c; the agent answers only SNMPv1 and
    // stays silent here.
    QTest::newRow("SNMPv2c") << message(0xA0, "mossgate", {{oidOf(15), hex("05 00")}}, 1);
    // A response or a trap is not a request, so the agent sends nothing back.
    QTest::newRow("a response") << message(0xA2, "mossgate", {{oidOf(15), hex("05 00")}});
    QTest::newRow("a trap") << message(0xA4, "mossgate", {{oidOf(15), hex("05 00")}});
    // One byte short of a good get, so the outer length runs past the datagram.
    QTest::newRow("truncated") << good.left(good.size() - 1);
    // A good get with one extra byte after the message must also be refused, not answered.
    QTest::newRow("trailing byte") << good + QByteArray(1, '\0');
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not BER") << QByteArray("GetDel");
    // A binding holding an OID with no value after it.
    QTest::newRow("binding without value") << message(0xA0, "mossgate", {{oidOf(15), QByteArray()}});
    // Tag 04 sits where the binding's OID should be.
    QTest::newRow("OID not an OID") << message(0xA0, "mossgate", {{tlv(0x04, "x"), hex("05 00")}});
    // The answer echoes the request id: one that is no Integer32 would make the answer malformed too.
    QTest::newRow("empty request id") << message(0xA0, "mossgate", {{oidOf(15), hex("05 00")}}, 0, QByteArray());
    QTest::newRow("five-byte request id")
        << message(0xA0, "mossgate", {{oidOf(15), hex("05 00")}}, 0, hex("01 00 00 00 00"));
    // Built by hand with tlv, so the request id can carry tag 04 in place of INTEGER.
    QTest::newRow("request id not an INTEGER")
        << tlv(0x30, tlv(0x02, hex("00")) + tlv(0x04, "mossgate")
                         + tlv(0xA0, tlv(0x04, hex("07")) + tlv(0x02, hex("00")) + tlv(0x02, hex("00"))
                                         + tlv(0x30, tlv(0x30, oidOf(15) + hex("05 00")))));
}

void TestDevsimAgent::malformedOrForeignRequestsGetNoAnswer()
{
    QFETCH(QByteArray, datagram);
    DeviceModel model = makeModel(Role::Any);
    // Every malformed or foreign datagram gets no reply at all, not an error response.
    QVERIFY(!model.handleSnmp(datagram));
}

void TestDevsimAgent::manyBindingsAndLongLengths()
{
    DeviceModel model = makeModel(Role::Decoder);
    const QList<int> asked = {15, 35, 14, 13, 18, 30, 32, 9, 8, 1, 10, 2, 33, 34, 36, 37, 38, 41};
    // Eighteen bindings make the reply long enough to need long-form lengths.
    const auto reply = model.handleSnmp(get("mossgate", asked));
    QVERIFY(reply);
    QVERIFY(reply->size() > 255); // long-form lengths in the reply
    const auto r = parseReply(*reply);
    QVERIFY(r);
    QCOMPARE(r->status, 0);
    QCOMPARE(r->values.size(), asked.size());
    // The reply keeps the request's order, and each value's content must equal the model's stored
    // bytes.
    for (int i = 0; i < asked.size(); ++i) {
        QCOMPARE(r->oids[i].raw, oidOf(asked[i]));
        QCOMPARE(r->values[i].content, model.valueBytes(asked[i]));
    }
}

void TestDevsimAgent::errorIndexNamesTheFirstBadBinding()
{
    DeviceModel model = makeModel(Role::Encoder);
    // For an encoder, the third binding, parameter 1, is the first one it lacks, so index 3 names
    // it and not parameter 2 after it.
    auto r = parseReply(*model.handleSnmp(get("mossgate", {15, 35, 1, 2})));
    QCOMPARE(r->status, 2);
    QCOMPARE(r->index, 3);
    QCOMPARE(r->values.size(), 4);
    // On an error, every binding goes back as sent, with NULL values, even the good ones.
    for (const auto &v : r->values)
        QCOMPARE(v.raw, hex("05 00"));

    // One bad value refuses the whole set: the good name before it is not taken either.
    const QString before = model.valueText(35);
    // SetRequest A3 where 35 is valid but parameter 12 given Gauge 7 is refused with badValue (3)
    // at the second binding.
    const QByteArray request = message(0xA3, "wrenfold",
                                       {{oidOf(35), tlv(0x04, "NEW NAME")}, {oidOf(12), tlv(0x42, hex("07"))}});
    r = parseReply(*model.handleSnmp(request));
    QCOMPARE(r->status, 3);
    QCOMPARE(r->index, 2);
    // The set is all or nothing: the name and the set log are untouched.
    QCOMPARE(model.valueText(35), before);
    QVERIFY(model.setLog().isEmpty());
}

// Rows for setChecks: status 0 means accepted, 2 read-only or missing, 3 a bad value; held and
// echo matter only when accepted.
void TestDevsimAgent::setChecks_data()
{
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("held"); // valueText afterwards, when accepted
    QTest::addColumn<QByteArray>("echo");

    QTest::newRow("name, 16 bytes") << 35 << 0x04 << QByteArray("TX-HILLTOP      ") << 0 << "TX-HILLTOP"
                                    << QByteArray("TX-HILLTOP      ");
    // A short name is held and shown trimmed, but the echo carries it blank-padded to 16 bytes.
    QTest::newRow("name, short, padded") << 35 << 0x04 << QByteArray("ABC") << 0 << "ABC"
                                         << QByteArray("ABC             ");
    QTest::newRow("name, empty") << 35 << 0x04 << QByteArray() << 3 << "" << QByteArray();
    QTest::newRow("name, 17 bytes") << 35 << 0x04 << QByteArray(17, 'N') << 3 << "" << QByteArray();
    QTest::newRow("name as Gauge") << 35 << 0x42 << hex("01") << 3 << "" << QByteArray();
    // A community is padded with "!" to 8 bytes, both in what is held and in the echo.
    QTest::newRow("community, 3 bytes") << 41 << 0x04 << QByteArray("abc") << 0 << "abc!!!!!"
                                        << QByteArray("abc!!!!!");
    QTest::newRow("community, 9 bytes") << 41 << 0x04 << QByteArray("abcdefghi") << 3 << "" << QByteArray();
    QTest::newRow("community, empty") << 40 << 0x04 << QByteArray() << 3 << "" << QByteArray();
    QTest::newRow("address") << 14 << 0x40 << hex("7F 00 0A 06") << 0 << "127.0.10.6" << hex("7F 00 0A 06");
    QTest::newRow("address, 3 bytes") << 13 << 0x40 << hex("7F 00 0A") << 3 << "" << QByteArray();
    QTest::newRow("address as text") << 18 << 0x04 << QByteArray("255.0.0.0") << 3 << "" << QByteArray();
    QTest::newRow("att 255 in one byte") << 1 << 0x42 << hex("FF") << 0 << "255" << hex("FF");
    // A leading zero is accepted on input, but the echo returns the minimal single byte C8.
    QTest::newRow("att 200 with a leading zero") << 1 << 0x42 << hex("00 C8") << 0 << "200" << hex("C8");
    // 14 is the lowest value accepted, as the next row with 13 shows.
    QTest::newRow("att 14, lowest") << 1 << 0x42 << hex("0E") << 0 << "14" << hex("0E");
    QTest::newRow("att 13, too low") << 1 << 0x42 << hex("0D") << 3 << "" << QByteArray();
    // 256 needs two bytes and is refused.
    QTest::newRow("att 256") << 1 << 0x42 << hex("01 00") << 3 << "" << QByteArray();
    QTest::newRow("att, zero length") << 1 << 0x42 << QByteArray() << 3 << "" << QByteArray();
    // The tag must be Gauge: an INTEGER is refused even when its value would fit.
    QTest::newRow("att as INTEGER") << 1 << 0x02 << hex("20") << 3 << "" << QByteArray();
    QTest::newRow("buf 23") << 2 << 0x42 << hex("17") << 0 << "23" << hex("17");
    QTest::newRow("buf 24") << 2 << 0x42 << hex("18") << 3 << "" << QByteArray();
    QTest::newRow("sdm 3") << 32 << 0x42 << hex("03") << 3 << "" << QByteArray();
    QTest::newRow("sfn 2") << 30 << 0x42 << hex("02") << 3 << "" << QByteArray();
    QTest::newRow("sdt 220") << 34 << 0x42 << hex("DC") << 0 << "220" << hex("DC");
    QTest::newRow("sdl 155") << 33 << 0x42 << hex("9B") << 3 << "" << QByteArray();
    QTest::newRow("trap") << 39 << 0x40 << hex("7F 00 0A 63") << 0 << "127.0.10.99" << hex("7F 00 0A 63");
    QTest::newRow("apply 2") << 50 << 0x42 << hex("02") << 3 << "" << QByteArray();
    // A read-only parameter gets status 2, not 3.
    QTest::newRow("MAC is read-only") << 15 << 0x04 << hex("2E 8B F2 00 00 01") << 2 << "" << QByteArray();
    QTest::newRow("counter is read-only") << 4 << 0x42 << hex("00") << 2 << "" << QByteArray();
    QTest::newRow("version is read-only") << 36 << 0x42 << hex("05") << 2 << "" << QByteArray();
    QTest::newRow("mask in force is read-only") << 42 << 0x40 << hex("FF 00 00 00") << 2 << "" << QByteArray();
    // Parameter 12 does not exist in the decoder role used by setChecks, so its set gets status 2.
    QTest::newRow("encoder's TX type") << 12 << 0x42 << hex("01") << 2 << "" << QByteArray();
}

void TestDevsimAgent::setChecks()
{
    QFETCH(int, parameter);
    QFETCH(int, tag);
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    QFETCH(QString, held);
    QFETCH(QByteArray, echo);
    // Every row runs against a fresh decoder, so one row's set never affects another row.
    DeviceModel model = makeModel(Role::Decoder);
    const QString before = model.valueText(parameter);
    const auto reply = model.handleSnmp(set("wrenfold", parameter, quint8(tag), content));
    QVERIFY(reply);
    const auto r = parseReply(*reply);
    QCOMPARE(r->status, status);
    if (status == 0) {
        QCOMPARE(r->index, 0);
        // The echo carries the value as the model now holds it, which can differ from the bytes
        // sent, as with padding or a dropped leading zero.
        QCOMPARE(r->values[0].tag, quint8(tag));
        QCOMPARE(r->values[0].content, echo);
        QCOMPARE(model.valueText(parameter), held);
        // Each accepted set adds one log entry holding the parameter and its new text.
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

void TestDevsimAgent::getNextWalksTheRole()
{
    DeviceModel model = makeModel(Role::Encoder);
    QList<int> walked;
    QByteArray oid = tlv(0x06, hex("2B 06 01 04 01 DC 84 4F")); // the enterprise itself
    // The guard caps the walk at 100 steps, in case the agent never reports an end.
    for (int guard = 0; guard < 100; ++guard) {
        // Each GetNext (A1) starts from the OID of the previous answer; the first starts from the
        // enterprise prefix, which comes before every parameter.
        const auto r = parseReply(*model.handleSnmp(message(0xA1, "mossgate", {{oid, hex("05 00")}})));
        // The walk ends with noSuchName (status 2), not with some other error.
        if (r->status != 0) {
            QCOMPARE(r->status, 2);
            break;
        }
        oid = r->oids[0].raw;
        const auto ids = ber::decodeOid(r->oids[0].content);
        // In 1.3.6.1.4.1.E.1.N.0, index 8 is N, the parameter number.
        walked.append(int(ids->at(8)));
    }
    QList<int> expected;
    for (int n : kEveryParameter) {
        if (!kEncoderLacks.contains(n))
            expected.append(n);
    }
    // The walk must give the encoder's parameters in the same order as kEveryParameter, with
    // nothing skipped or repeated.
    QCOMPARE(walked, expected);
}

void TestDevsimAgent::silentParameter()
{
    DeviceModel model = makeModel(Role::Decoder);
    // A silent parameter makes the whole request go unanswered, even when it shares the request
    // with good bindings, and a set is dropped as well as a get.
    model.faults().silent.insert(35);
    QVERIFY(!model.handleSnmp(stationGet(35)));
    QVERIFY(!model.handleSnmp(stationSet(35, 4, "QUIET")));
    QVERIFY(!model.handleSnmp(get("mossgate", {15, 35})));
    QVERIFY(model.handleSnmp(stationGet(15)));
    // Clearing the fault brings back answers for the same parameter on the same model.
    model.faults().silent.clear();
    QVERIFY(model.handleSnmp(stationGet(35)));
}

void TestDevsimAgent::errorStatusFault()
{
    DeviceModel model = makeModel(Role::Decoder);
    // Parameter 14 is forced to answer with error status 5.
    model.faults().errorStatus.insert(14, 5);
    const auto r = parseReply(*model.handleSnmp(get("mossgate", {15, 14})));
    QCOMPARE(r->status, 5);
    // Index 2 points at 14's binding, which comes after the good binding for 15.
    QCOMPARE(r->index, 2);
    QCOMPARE(stationText(*model.handleSnmp(stationGet(14))), QString());
    // Parameters outside the fault map answer as usual.
    QCOMPARE(stationText(*model.handleSnmp(stationGet(13))), model.valueText(13));
}

void TestDevsimAgent::wrongEcho()
{
    DeviceModel model = makeModel(Role::Encoder);
    // The parameters in wrong get answers whose echo is not the value that was sent.
    model.faults().wrong = {35, 14, 12};
    const struct
    {
        int n;
        std::uint8_t type;
        const char *value;
    } sets[] = {{35, 4, "NEW NAME"}, {14, 64, "127.0.10.9"}, {12, 66, "1"}};
    for (const auto &s : sets) {
        const QString before = model.valueText(s.n);
        const QString echo = stationText(*model.handleSnmp(stationSet(s.n, s.type, s.value)));
        QVERIFY2(!echo.isEmpty(), s.value);
        QVERIFY2(echo != QLatin1String(s.value), qPrintable(echo));
        // A wrong echo is only a reply: the model keeps its old value and logs nothing.
        QCOMPARE(model.valueText(s.n), before);
    }
    QVERIFY(model.setLog().isEmpty());
}

// stall=N:MS: only a SetRequest naming a stalling parameter stops the agent, for its pause.
void TestDevsimAgent::stallOnSet_data()
{
    // ms is the pause stallMsFor should report for the request, and 0 means no pause.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("ms");
    QTest::newRow("set of the stalling parameter") << stationSet(18, 64, "255.255.0.0") << 150;
    QTest::newRow("set of the other stalling parameter") << stationSet(35, 4, "PAUSED") << 400;
    QTest::newRow("get of it") << stationGet(18) << 0;
    QTest::newRow("set of another parameter") << stationSet(13, 64, "127.0.10.1") << 0;
    // A SEQUENCE holding only one integer is not a request at all.
    QTest::newRow("not a request") << QByteArray("\x30\x03\x02\x01\x00", 5) << 0;
}

void TestDevsimAgent::stallOnSet()
{
    QFETCH(QByteArray, request);
    QFETCH(int, ms);
    DeviceModel model = makeModel(Role::Decoder);
    // Map from parameter to pause in milliseconds.
    model.faults().stallOnSet = {{18, 150}, {35, 400}};
    // stallMsFor only reads the request; the set itself is handled by handleSnmp below.
    QCOMPARE(model.stallMsFor(request), ms);
    // The pause is the device's, not the model's: the model answers the set as ever.
    if (ms > 0)
        QVERIFY(model.handleSnmp(request));
}

void TestDevsimAgent::stagedAgentSettings()
{
    // 48 and 46 are staged address and mask, 42 is the mask in force, and 50 triggers the apply.
    DeviceModel model = makeModel(Role::Decoder);
    QCOMPARE(model.valueText(48), QStringLiteral("127.0.10.5")); // staged starts as in force
    SnmpEffects effects;
    QCOMPARE(stationText(*model.handleSnmp(stationSet(48, 64, "127.0.11.5"), &effects)), QStringLiteral("127.0.11.5"));
    QCOMPARE(stationText(*model.handleSnmp(stationSet(46, 64, "255.255.0.0"), &effects)),
             QStringLiteral("255.255.0.0"));
    // Staging alone sets no applyAgent flag and changes nothing in force.
    QVERIFY(!effects.applyAgent);
    QCOMPARE(model.valueText(42), QStringLiteral("255.0.0.0")); // staged only

    // Writing 0 to 50 is accepted but raises no flag; only 1 does.
    QCOMPARE(stationText(*model.handleSnmp(stationSet(50, 66, "0"), &effects)), QStringLiteral("0"));
    QVERIFY(!effects.applyAgent);
    QCOMPARE(stationText(*model.handleSnmp(stationSet(50, 66, "1"), &effects)), QStringLiteral("1"));
    QVERIFY(effects.applyAgent);
    QCOMPARE(model.valueText(50), QStringLiteral("0")); // an action, not a setting

    // applyStagedAgent returns the staged address and puts the staged values in force: after it,
    // 42 shows the staged mask, 43 matches 47 and 45 matches 49.
    QCOMPARE(model.applyStagedAgent(), QStringLiteral("127.0.11.5"));
    QCOMPARE(model.valueText(42), QStringLiteral("255.255.0.0"));
    QCOMPARE(model.valueText(43), model.valueText(47));
    QCOMPARE(model.valueText(45), model.valueText(49));
}

void TestDevsimAgent::audioAddressChangeIsReported()
{
    DeviceModel model = makeModel(Role::Decoder);
    SnmpEffects same;
    // Setting the same address raises no audioMoved flag; only a real change does.
    model.handleSnmp(stationSet(14, 64, "127.0.10.5"), &same);
    QVERIFY(!same.audioMoved);
    SnmpEffects moved;
    model.handleSnmp(stationSet(14, 64, "127.0.10.77"), &moved);
    QVERIFY(moved.audioMoved);
    // The new address is also what audioAddress reports afterwards.
    QCOMPARE(model.audioAddress(), QStringLiteral("127.0.10.77"));
}

QTEST_GUILESS_MAIN(TestDevsimAgent)
#include "tst_devsim_agent.moc"
