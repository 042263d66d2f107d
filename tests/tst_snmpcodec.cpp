/*
 * Unit tests for the SNMP byte codec: they build GetRequest and SetRequest datagrams and compare
 * them byte for byte or at fixed offsets, check which set requests are refused, check the request
 * id counter, and decode hand-made GetResponse datagrams into text. Expected datagrams are
 * assembled from small byte pieces by concat, ascii and reply. The offsets the tests check
 * (request id at 19, PDU tag at 15, parameter at 41, value tag at 43) hold because every community
 * used is exactly 8 bytes long. Data-driven tests pair a _data slot that fills rows with a slot of
 * the same name that fetches each row.
 */
#include "snmp/snmpcodec.h"

#include <QTest>

using snmp::Bytes;

Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(std::string)

namespace {

// Joins the pieces in the order given, so the byte tables below read top to bottom in wire order;
// an empty list gives an empty Bytes.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Copies the characters up to the terminator and leaves the terminator out, so ascii("mossgate")
// is exactly 8 bytes.
Bytes ascii(const char *text)
{
    return Bytes(text, text + std::strlen(text));
}

// A device GetResponse with an 8-byte community, one varbind of parameter n.
Bytes reply(std::uint8_t parameter, std::uint8_t tag, Bytes value, std::uint8_t errorStatus = 0)
{
    // The value length must fit in one byte because it goes into a short-form length. The pieces
    // add up to 45 header bytes plus the value: tag at 43, length at 44, value from 45. A 6-byte
    // value therefore gives a 51-byte datagram.
    const auto length = static_cast<std::uint8_t>(value.size());
    return concat({
        {0x30, static_cast<std::uint8_t>(43 + length - 2)}, // message (length not read by the decoder)
        {0x02, 0x01, 0x00},                                   // version
        {0x04, 0x08}, ascii("mossgate"),                      // community
        {0xA2, 0x00},                                         // GetResponse
        {0x02, 0x01, 0x07},                                   // request-id
        {0x02, 0x01, errorStatus},                            // error-status: offset 22
        {0x02, 0x01, 0x00},                                   // error-index
        {0x30, 0x00, 0x30, 0x00},                             // varbind list, varbind
        {0x06, 0x0B, 0x2B, 0x06, 0x01, 0x04, 0x01, 0xDC, 0x84, 0x4F, 0x01, parameter, 0x00}, // offset 41 = n
        {tag, length},                                        // offsets 43, 44
        value,
    });
}

} // namespace

// Qt Test runs each private slot as a test function; the slots need no QApplication, hence the
// appless main at the end.
class TestSnmpCodec : public QObject
{
    Q_OBJECT
private slots:
    void getRequestIsByteExact();
    void setRequest_data();
    void setRequest();
    void refusedRequests_data();
    void refusedRequests();
    void requestIdWrapsAfter250();
    void decode_data();
    void decode();
    void replyParameter();
};

// Expects 45 bytes: the outer length 0x2B (43) counts everything after its own two header bytes,
// and the PDU length 0x1C (28) counts everything after offset 16. The varbind carries a NULL (0x05
// 0x00) in place of a value.
void TestSnmpCodec::getRequestIsByteExact()
{
    const Bytes expected = concat({
        {0x30, 0x2B, 0x02, 0x01, 0x00, 0x04, 0x08},
        ascii("mossgate"),
        {0xA0, 0x1C, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00},
        {0x30, 0x11, 0x30, 0x0F, 0x06, 0x0B, 0x2B, 0x06, 0x01, 0x04, 0x01, 0xDC, 0x84, 0x4F, 0x01, 0x0F, 0x00},
        {0x05, 0x00},
    });
    // Community "mossgate", parameter 15 (the byte at offset 41) and request id 1 (the byte at
    // offset 19).
    const auto request = snmp::buildGetRequest("mossgate", 15, 1);
    QVERIFY(request);
    QCOMPARE(request->size(), std::size_t(45));
    QCOMPARE(*request, expected);
    // Blanks around the community are not sent.
    QCOMPARE(*snmp::buildGetRequest("  mossgate ", 15, 1), expected);
}

// Rows give the value as the user typed it and the exact tag, length and value bytes expected from
// offset 43 on.
void TestSnmpCodec::setRequest_data()
{
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<Bytes>("valueBytes"); // tag, length, value as sent

    // Parameter 35 is trimmed and then padded with blanks to 16 bytes; trimmed text longer than 16
    // goes out as an empty OCTET STRING rather than being cut.
    QTest::newRow("name padded to 16") << 35 << 4 << QByteArray("  TX-NORTH  ")
                                       << concat({{0x04, 16}, ascii("TX-NORTH        ")});
    QTest::newRow("name of 17 sent empty") << 35 << 4 << QByteArray("ABCDEFGHIJKLMNOPQ") << Bytes{0x04, 0x00};
    // Parameters 41 and 40 are padded to 8 bytes, here with '!'; "wrenfold" is already 8 so
    // nothing is added, and 9 characters go out empty.
    QTest::newRow("community padded with !") << 41 << 4 << QByteArray("abc") << concat({{0x04, 8}, ascii("abc!!!!!")});
    QTest::newRow("read-only community padded") << 40 << 4 << QByteArray("wrenfold") << concat({{0x04, 8}, ascii("wrenfold")});
    QTest::newRow("community of 9 sent empty") << 41 << 4 << QByteArray("abcdefghi") << Bytes{0x04, 0x00};
    QTest::newRow("other text as is") << 38 << 4 << QByteArray(" SN42 ") << concat({{0x04, 4}, ascii("SN42")});
    // Type 64 sends four raw bytes. Blanks inside each piece are dropped, and a piece with a
    // leading zero is read as decimal, so "010" becomes 10 and "021" becomes 21.
    QTest::newRow("address") << 14 << 64 << QByteArray("192.168.1.15") << Bytes{0x40, 4, 192, 168, 1, 15};
    QTest::newRow("address with blanks and leading zero") << 13 << 64 << QByteArray(" 10. 0 .010.1")
                                                          << Bytes{0x40, 4, 10, 0, 10, 1};
    QTest::newRow("leading zero is decimal, not octal") << 14 << 64 << QByteArray("127.0.0.021")
                                                       << Bytes{0x40, 4, 127, 0, 0, 21};
    // Type 66 sends a single byte for 0..255, with no sign byte added in front of 0x80 or 0xFF;
    // 300 does not fit and goes out with length 0.
    QTest::newRow("number 0") << 1 << 66 << QByteArray("0") << Bytes{0x42, 1, 0x00};
    QTest::newRow("number 255 one byte") << 1 << 66 << QByteArray("255") << Bytes{0x42, 1, 0xFF};
    QTest::newRow("number 128 one byte") << 2 << 66 << QByteArray("128") << Bytes{0x42, 1, 0x80};
    QTest::newRow("number 300 sent empty") << 1 << 66 << QByteArray("300") << Bytes{0x42, 0x00};
}

// Checks the length fields of a set request against v, the length of the value bytes. With an
// 8-byte community the datagram is 45 + v bytes. For the 16-byte name row (v = 16) the size is 61,
// r[1] = 59, the PDU length r[16] = 44, the varbind list length r[27] = 33 and the varbind length
// r[29] = 31.
void TestSnmpCodec::setRequest()
{
    QFETCH(int, parameter);
    QFETCH(int, type);
    QFETCH(QByteArray, value);
    QFETCH(Bytes, valueBytes);

    const auto request = snmp::buildSetRequest("wrenfold", std::uint8_t(parameter), std::uint8_t(type),
                                               value.toStdString(), 9);
    QVERIFY(request);
    // valueBytes holds tag and length ahead of the value, so 2 is taken off to get the value
    // length alone.
    const std::size_t v = valueBytes.size() - 2;
    QCOMPARE(request->size(), 37 + 8 + v);
    const Bytes &r = *request;
    QCOMPARE(r[1], std::uint8_t(35 + 8 + v));
    // 0xA3 is the SetRequest PDU tag; the request id passed below (9) must reappear at offset 19.
    QCOMPARE(r[15], std::uint8_t(0xA3));
    QCOMPARE(r[16], std::uint8_t(28 + v));
    QCOMPARE(r[19], std::uint8_t(9)); // request id
    QCOMPARE(r[27], std::uint8_t(17 + v));
    QCOMPARE(r[29], std::uint8_t(15 + v));
    QCOMPARE(r[41], std::uint8_t(parameter));
    QCOMPARE(Bytes(r.begin() + 43, r.end()), valueBytes);
}

// Each row must make buildSetRequest return nothing at all, so that no partial datagram can be
// sent.
void TestSnmpCodec::refusedRequests_data()
{
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("community");
    QTest::addColumn<QByteArray>("value");

    // Addresses must be exactly four decimal pieces of 0..255. Shorthand forms, hexadecimal
    // pieces, letters and empty pieces are refused rather than read the way the C library would
    // read them.
    QTest::newRow("three-piece address") << 14 << 64 << QByteArray("wrenfold") << QByteArray("10.0.1");
    QTest::newRow("five-piece address") << 14 << 64 << QByteArray("wrenfold") << QByteArray("10.0.1.2.3");
    QTest::newRow("empty address") << 39 << 64 << QByteArray("wrenfold") << QByteArray("");
    QTest::newRow("address piece 256") << 14 << 64 << QByteArray("wrenfold") << QByteArray("10.0.1.256");
    QTest::newRow("address with letters") << 14 << 64 << QByteArray("wrenfold") << QByteArray("10.0.a.1");
    QTest::newRow("address with empty piece") << 14 << 64 << QByteArray("wrenfold") << QByteArray("10..1.1");
    QTest::newRow("address in shorthand") << 14 << 64 << QByteArray("wrenfold") << QByteArray("127.1");
    QTest::newRow("hexadecimal address piece") << 14 << 64 << QByteArray("wrenfold") << QByteArray("0x7f.0.0.1");
    QTest::newRow("negative number") << 1 << 66 << QByteArray("wrenfold") << QByteArray("-1");
    QTest::newRow("fraction") << 1 << 66 << QByteArray("wrenfold") << QByteArray("1.5");
    QTest::newRow("not a number") << 1 << 66 << QByteArray("wrenfold") << QByteArray("ten");
    QTest::newRow("empty number") << 1 << 66 << QByteArray("wrenfold") << QByteArray("");
    // The parameter byte is the last sub-identifier but one in the OID; 128 or more would need a
    // multi-byte BER sub-identifier, and the encoder refuses it instead.
    QTest::newRow("parameter 128") << 128 << 66 << QByteArray("wrenfold") << QByteArray("1");
    // 40 + 53 = 93 bytes of community and value, one more than the 92 accepted in
    // requestIdWrapsAfter250.
    QTest::newRow("community plus value over 92") << 38 << 4 << QByteArray(40, 'c') << QByteArray(53, 'v');
    // A type the devices do not know would go out as an element no BER reader takes (an empty
    // INTEGER, a tag announcing more tag bytes) and never as the value asked for.
    QTest::newRow("type INTEGER") << 9 << 2 << QByteArray("wrenfold") << QByteArray("1");
    QTest::newRow("type NULL") << 9 << 5 << QByteArray("wrenfold") << QByteArray("1");
    QTest::newRow("type with a multi-byte tag") << 9 << 0x1F << QByteArray("wrenfold") << QByteArray("1");
    QTest::newRow("type SEQUENCE") << 9 << 0x30 << QByteArray("wrenfold") << QByteArray("1");
    QTest::newRow("type Counter") << 9 << 0x41 << QByteArray("wrenfold") << QByteArray("1");
}

// Any row from refusedRequests_data must produce an empty optional.
void TestSnmpCodec::refusedRequests()
{
    QFETCH(int, parameter);
    QFETCH(int, type);
    QFETCH(QByteArray, community);
    QFETCH(QByteArray, value);
    QVERIFY(!snmp::buildSetRequest(community.toStdString(), std::uint8_t(parameter), std::uint8_t(type),
                                   value.toStdString(), 1));
}

// Ids run from 1 to 250 and then start again at 1; peek shows the next id without using it up. The
// check at the end shows where the 92-byte limit comes from: the outer length is 35 + community +
// value, and 35 + 40 + 52 = 127, the largest short-form BER length.
void TestSnmpCodec::requestIdWrapsAfter250()
{
    snmp::RequestIdCounter ids;
    QCOMPARE(ids.next(), std::uint8_t(1));
    // Uses up ids 2..249, so the next one handed out is 250.
    for (int i = 2; i < 250; ++i)
        ids.next();
    QCOMPARE(ids.peek(), std::uint8_t(250));
    QCOMPARE(ids.next(), std::uint8_t(250));
    QCOMPARE(ids.next(), std::uint8_t(1));
    // 92 bytes of community and value is the most short-form lengths carry.
    QVERIFY(snmp::buildSetRequest(std::string(40, 'c'), 38, 4, std::string(52, 'v'), 1));
}

// Rows pair a reply datagram built by reply() with the text the decoder should return; an empty
// expected text means the datagram was not accepted.
void TestSnmpCodec::decode_data()
{
    QTest::addColumn<Bytes>("datagram");
    QTest::addColumn<QString>("expected");

    // Six OCTET STRING bytes come out as a colon-separated hex MAC only for parameter 15; the next
    // row shows that 6 bytes of parameter 35 stay text.
    QTest::newRow("MAC of parameter 15") << reply(15, 0x04, {0x2E, 0x8B, 0xF2, 0x00, 0x1A, 0x0C})
                                         << "2E:8B:F2:00:1A:0C";
    QTest::newRow("6 bytes of another parameter are text") << reply(35, 0x04, ascii("ABCDEF")) << "ABCDEF";
    QTest::newRow("text trimmed") << reply(35, 0x04, ascii("  TX-NORTH      ")) << "TX-NORTH";
    QTest::newRow("address") << reply(14, 0x40, {192, 168, 1, 15}) << "192.168.1.15";
    // An IpAddress with fewer than 4 bytes gives no text.
    QTest::newRow("address of one byte") << reply(14, 0x40, {192}) << "";
    QTest::newRow("gauge 1 byte") << reply(1, 0x42, {200}) << "200";
    // Gauge values of 1 to 3 bytes are read unsigned (0x8001 = 32769, 0x010203 = 66051), but 4
    // bytes are read as signed, so 0xFFFFFFF0 gives -16. Lengths of 0 or 5 give no text.
    QTest::newRow("gauge 2 bytes unsigned") << reply(20, 0x42, {0x80, 0x01}) << "32769";
    QTest::newRow("gauge 2 bytes max") << reply(20, 0x42, {0xFF, 0xFF}) << "65535";
    QTest::newRow("gauge 3 bytes") << reply(20, 0x42, {0x01, 0x02, 0x03}) << "66051";
    QTest::newRow("gauge 4 bytes signed") << reply(22, 0x42, {0xFF, 0xFF, 0xFF, 0xF0}) << "-16";
    QTest::newRow("gauge 4 bytes positive") << reply(22, 0x42, {0x00, 0x01, 0x00, 0x00}) << "65536";
    QTest::newRow("gauge 5 bytes") << reply(22, 0x42, {0, 0, 0, 0, 1}) << "";
    QTest::newRow("gauge 0 bytes") << reply(22, 0x42, {}) << "";
    // The error-status byte at offset 22 is 2, so the value is ignored even though one is present.
    QTest::newRow("error-status 2 with a value") << reply(7, 0x42, {1}, 2) << "";
    QTest::newRow("unknown tag") << reply(7, 0x02, {1}) << "";
    // The length byte still says 8 but only 5 value bytes remain after the resize, so the decoder
    // must not read past the end.
    Bytes truncated = reply(35, 0x04, ascii("ABCDEFGH"));
    truncated.resize(truncated.size() - 3);
    QTest::newRow("value runs past the end") << truncated << "";
    // Cut right after the tag at offset 43, so the length byte at 44 is missing.
    Bytes exact44 = reply(1, 0x42, {});
    exact44.resize(44);
    QTest::newRow("44 bytes") << exact44 << "";
    QTest::newRow("empty") << Bytes{} << "";
}

// Decode_SNMP_Response returns bytes that are compared as Latin-1 text.
void TestSnmpCodec::decode()
{
    QFETCH(Bytes, datagram);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromLatin1(snmp::Decode_SNMP_Response(datagram)), expected);
}

// replyParameter reads offset 41. A reply cut to 41 bytes ends at offset 40, so no parameter is
// reported.
void TestSnmpCodec::replyParameter()
{
    QCOMPARE(snmp::replyParameter(reply(33, 0x42, {1})), std::optional<std::uint8_t>(33));
    Bytes shortReply = reply(33, 0x42, {1});
    shortReply.resize(41);
    QVERIFY(!snmp::replyParameter(shortReply));
}

// Builds a main() that runs the test class without creating any Qt application object.
QTEST_APPLESS_MAIN(TestSnmpCodec)
#include "tst_snmpcodec.moc"
