/*
 * Checks snmp::acceptsReply and snmp::acceptedReplyText against hand-built datagrams, with no
 * socket involved. answer() builds the device's reply field by field, and withByte() changes one
 * byte of a copy, so most rows differ from the accepted answer in a single field. acceptance()
 * passes each datagram with a sender address and port to acceptsReply and expects a yes or a no.
 * valueReadWhereTheMessagePutsIt() first requires that acceptsReply takes the datagram, then
 * checks that acceptedReplyText finds the value wherever the encoding puts it, or gives empty
 * text.
 */
#include "snmp/replyacceptance.h"
#include "snmp/snmpcodec.h"

#include <QTest>

// Which datagram answers a request, decided without a socket. The request asked 127.0.50.2 port
// 161 about parameter 35 with request id 200, which one content byte carries as the BER integer -56.
namespace {

constexpr std::uint32_t kDevice = 0x7F003202; // 127.0.50.2
constexpr std::uint16_t kPort = 161;
// What the request waited for, in the order used again in valueReadWhereTheMessagePutsIt: device
// address, port, request id 200 and parameter 35.
const snmp::AwaitedReply kAwaited{kDevice, kPort, 200, 35};

// QByteArray::fromHex skips characters that are not hex digits, so the blanks in the rows only
// group the bytes by field.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The device's answer, field by field.
QByteArray answer()
{
    return hex("30 31"                                  // message, 49 bytes
               " 02 01 00"                              // version 0
               " 04 08 6d6f7373676174 65"               // community "mossgate"
               " a2 22"                                 // GetResponse, 34 bytes
               " 02 01 c8"                              // request id 200 (-56)
               " 02 01 00"                              // error-status
               " 02 01 00"                              // error-index
               " 30 17 30 15"                           // bindings, the one binding
               " 06 0b 2b06010401dc844f01 23 00"        // 1.3.6.1.4.1.1507919.1.35.0
               " 04 06 4e4f52544820");                  // "NORTH "
}

// The datagram is taken by value, so each row changes its own copy and answer() stays intact for
// the next row.
QByteArray withByte(QByteArray datagram, int at, char value)
{
    datagram[at] = value;
    return datagram;
}

} // namespace

class TestReplyAcceptance : public QObject
{
    Q_OBJECT
private slots:
    void acceptance_data();
    void acceptance();
    void valueReadWhereTheMessagePutsIt_data();
    void valueReadWhereTheMessagePutsIt();
};

// Offsets into answer() that the one-byte rows use: 0 message tag, 1 its length, 7 first community
// byte, 15 PDU tag, 16 PDU length, 17 request-id tag, 19 request-id content, 22 error-status, 32
// to 40 the enterprise part of the OID, 41 the parameter arc, 42 the instance, 43 the value tag.
void TestReplyAcceptance::acceptance_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<quint32>("fromAddress");
    QTest::addColumn<quint16>("fromPort");
    QTest::addColumn<bool>("accepted");

    const QByteArray a = answer();
    QTest::newRow("the answer") << a << kDevice << kPort << true;
    // The error-status becomes 2, and the row is still accepted: acceptsReply does not judge the
    // error-status.
    QTest::newRow("an error answer is an answer") << withByte(a, 22, 2) << kDevice << kPort << true;
    // The first community byte changes and the datagram is still taken, so the community plays no
    // part in matching.
    QTest::newRow("another community") << withByte(a, 7, 'M') << kDevice << kPort << true;
    // The message and PDU lengths use the 0x81 long form, so every later field sits one byte
    // further on than in answer().
    QTest::newRow("lengths in long form")
        << hex("30 81 32 02 01 00 04 08 6d6f737367617465 a2 81 22 02 01 c8 02 01 00 02 01 00"
               " 30 17 30 15 06 0b 2b06010401dc844f01 23 00 04 06 4e4f52544820")
        << kDevice << kPort << true;
    // ff c8 is a two-byte, non-minimal encoding of -56. It is accepted, so the id is matched by
    // its value and not by its bytes.
    QTest::newRow("id -56 in two bytes") << hex("30 32 02 01 00 04 08 6d6f737367617465 a2 23 02 02 ffc8 02 01 00"
                                                " 02 01 00 30 17 30 15 06 0b 2b06010401dc844f01 23 00"
                                                " 04 06 4e4f52544820")
                                         << kDevice << kPort << true;

    QTest::newRow("another address") << a << kDevice + 1 << kPort << false;
    QTest::newRow("another port") << a << kDevice << quint16(162) << false;
    QTest::newRow("another request id") << withByte(a, 19, char(0xC9)) << kDevice << kPort << false;
    // 00 c8 encodes +200. It is refused, so the awaited 200 matches only the one-byte signed
    // reading -56.
    QTest::newRow("id read as unsigned 200") << hex("30 32 02 01 00 04 08 6d6f737367617465 a2 23 02 02 00c8"
                                                    " 02 01 00 02 01 00 30 17 30 15 06 0b 2b06010401dc844f01"
                                                    " 23 00 04 06 4e4f52544820")
                                             << kDevice << kPort << false;
    QTest::newRow("GetRequest") << withByte(a, 15, char(0xA0)) << kDevice << kPort << false;
    QTest::newRow("SetRequest") << withByte(a, 15, char(0xA3)) << kDevice << kPort << false;
    QTest::newRow("trap") << withByte(a, 15, char(0xA4)) << kDevice << kPort << false;
    QTest::newRow("another parameter") << withByte(a, 41, 36) << kDevice << kPort << false;
    QTest::newRow("another enterprise") << withByte(a, 39, 0x50) << kDevice << kPort << false;
    QTest::newRow("instance other than 0") << withByte(a, 42, 1) << kDevice << kPort << false;
    QTest::newRow("id not an INTEGER") << withByte(a, 17, 0x04) << kDevice << kPort << false;
    QTest::newRow("message not a SEQUENCE") << withByte(a, 0, 0x31) << kDevice << kPort << false;
    QTest::newRow("indefinite length") << withByte(a, 1, char(0x80)) << kDevice << kPort << false;
    // 0x40 claims a 64-byte PDU, but only the 34 bytes at offsets 17 to 50 follow it.
    QTest::newRow("length past the end") << withByte(a, 16, 0x40) << kDevice << kPort << false;
    // Keeping 38 bytes ends the datagram at offset 37, inside the OID bytes at 32 to 40.
    QTest::newRow("cut in the OID") << a.left(38) << kDevice << kPort << false;
    // The binding list is present but empty (30 00), so there is no parameter to match.
    QTest::newRow("no bindings") << hex("30 1a 02 01 00 04 08 6d6f737367617465 a2 0b 02 01 c8 02 01 00 02 01 00 30 00")
                                 << kDevice << kPort << false;
    QTest::newRow("empty") << QByteArray() << kDevice << kPort << false;
}

void TestReplyAcceptance::acceptance()
{
    QFETCH(QByteArray, datagram);
    QFETCH(quint32, fromAddress);
    QFETCH(quint16, fromPort);
    QFETCH(bool, accepted);
    // The span only views the QByteArray's storage, which the local datagram keeps alive through
    // the call.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(datagram.constData()),
                                              std::size_t(datagram.size()));
    QCOMPARE(snmp::acceptsReply(kAwaited, fromAddress, fromPort, bytes), accepted);
}

// A device echoes the community it was given; with another length than eight, or long-form
// lengths, the value is not where the fixed-offset decoding looks, and must still read right.
void TestReplyAcceptance::valueReadWhereTheMessagePutsIt_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("text");

    QTest::newRow("the device's own layout") << answer() << "NORTH";
    // A six-byte community moves every later field two bytes earlier, and the message length drops
    // to 0x2f.
    QTest::newRow("community \"public\"")
        << hex("30 2f 02 01 00 04 06 7075626c6963 a2 22 02 01 c8 02 01 00 02 01 00"
               " 30 17 30 15 06 0b 2b06010401dc844f01 23 00 04 06 4e4f52544820")
        << "NORTH";
    QTest::newRow("a twelve-byte community")
        << hex("30 35 02 01 00 04 0c 6d6f737367617465 31323334 a2 22 02 01 c8 02 01 00 02 01 00"
               " 30 17 30 15 06 0b 2b06010401dc844f01 23 00 04 06 4e4f52544820")
        << "NORTH";
    QTest::newRow("lengths in long form")
        << hex("30 81 32 02 01 00 04 08 6d6f737367617465 a2 81 22 02 01 c8 02 01 00 02 01 00"
               " 30 17 30 15 06 0b 2b06010401dc844f01 23 00 04 06 4e4f52544820")
        << "NORTH";
    // The OID's parameter arc here is 0x0f, which is 15. Six bytes under an OCTET STRING are
    // expected back as colon-separated upper-case hex.
    QTest::newRow("a MAC under a short community")
        << hex("30 2b 02 01 00 04 02 6162 a2 22 02 01 c8 02 01 00 02 01 00"
               " 30 17 30 15 06 0b 2b06010401dc844f01 0f 00 04 06 2e8bf2001a0c")
        << "2E:8B:F2:00:1A:0C";
    // An empty community and a value under tag 0x42, expected back as decimal text.
    QTest::newRow("a number under an empty community")
        << hex("30 26 02 01 00 04 00 a2 1f 02 01 c8 02 01 00 02 01 00"
               " 30 14 30 12 06 0b 2b06010401dc844f01 23 00 42 03 01e240")
        << "123456";
    // An error answer is still accepted, as in acceptance_data, but gives no text.
    QTest::newRow("an error answer") << withByte(answer(), 22, 2) << "";
    // Offset 43 is the value tag. An unrecognised tag gives empty text even though the datagram is
    // accepted.
    QTest::newRow("an unknown tag") << withByte(answer(), 43, 0x05) << "";
}

void TestReplyAcceptance::valueReadWhereTheMessagePutsIt()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, text);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(datagram.constData()),
                                              std::size_t(datagram.size()));
    // Only the MAC row's text has five colons, and that row asks about parameter 15. Every other
    // row asks about 35.
    const std::uint8_t parameter = text.count(u':') == 5 ? 15 : 35;
    QVERIFY(snmp::acceptsReply({kDevice, kPort, 200, parameter}, kDevice, kPort, bytes)); // every row is an answer
    QCOMPARE(QString::fromLatin1(snmp::acceptedReplyText(bytes)), text);
}

// The test needs no widgets, so it runs under QCoreApplication.
QTEST_GUILESS_MAIN(TestReplyAcceptance)
#include "tst_replyacceptance.moc"
