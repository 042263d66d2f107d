/*
 * Tests the SNMP trap decoder, its re-encoder and its text rendering on hand-built BER datagrams.
 * Small helpers build tags, short or long lengths, OIDs, bindings, whole v1 traps and v2c
 * notifications. Two fixed byte strings hold what net-snmp's snmptrap sends. decode() checks each
 * decoded field through the text functions and then decodes the result of encodeTrap() again to
 * compare it. rejected() checks the error kind, the BER error and the byte offset reported for
 * broken input. The remaining tests cover the reply to an inform, the rendering of single values
 * and TimeTicks.
 */
#include "snmp/trapmessage.h"
#include "snmp/traptext.h"

#include <QTest>

using snmp::BerError;
using snmp::TrapError;

// Registers the two error enums so they can be data columns in rejected_data() and compared with
// QTEST.
Q_DECLARE_METATYPE(snmp::TrapError)
Q_DECLARE_METATYPE(snmp::BerError)

namespace {

// Only the low eight bits of each int are kept, so 0xDC and 220 give the same byte and 256 gives
// 0.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int value : values)
        out.append(static_cast<char>(value));
    return out;
}

// Long-form length in `count` bytes, as some agents write even for short contents.
QByteArray longTlv(int tag, const QByteArray &content, int count = 2)
{
    // 0x80 ORed with the number of length bytes: count 2 gives 0x82.
    QByteArray out = bytes({tag, 0x80 | count});
    // Length bytes go from most to least significant: 300 content bytes with count 2 give 01 2C.
    // Higher bytes of a size that needs more than count bytes are dropped.
    for (int i = count - 1; i >= 0; --i)
        out.append(static_cast<char>((content.size() >> (8 * i)) & 0xFF));
    return out + content;
}

// Short form where it fits.
QByteArray tlv(int tag, const QByteArray &content)
{
    // A single length byte for up to 127 content bytes; from 128 on, long form with two length
    // bytes.
    return content.size() < 0x80 ? bytes({tag, static_cast<int>(content.size())}) + content : longTlv(tag, content);
}

// 0x30 is the constructed SEQUENCE tag.
QByteArray seq(const QByteArray &content) { return tlv(0x30, content); }
// One content byte only: integer(77) gives 02 01 4D, while integer(200) would read back as -56.
QByteArray integer(int value) { return tlv(0x02, bytes({value & 0xFF})); } // -128..127
// An OCTET STRING of the C string without its terminating zero.
QByteArray text(const char *value) { return tlv(0x04, QByteArray(value)); }

// 1.3.6.1.4.1.1507919.1.n.0: a device parameter.
QByteArray parameterOid(int n) { return tlv(0x06, bytes({0x2B, 0x06, 0x01, 0x04, 0x01, 0xDC, 0x84, 0x4F, 0x01, n, 0x00})); }
// The same bytes as parameterOid() without the n.0 ending; v1Fields() uses it as the enterprise
// field.
const QByteArray kEnterprise = tlv(0x06, bytes({0x2B, 0x06, 0x01, 0x04, 0x01, 0xDC, 0x84, 0x4F, 0x01}));
// sysUpTime.0, which a v2c notification must carry as its first binding.
const QByteArray kSysUpTime = tlv(0x06, bytes({0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x03, 0x00}));
// snmpTrapOID.0, the second fixed binding, whose value names the notification.
const QByteArray kSnmpTrapOid = tlv(0x06, bytes({0x2B, 0x06, 0x01, 0x06, 0x03, 0x01, 0x01, 0x04, 0x01, 0x00}));
// snmpTraps.n: standardTrap(1) renders as coldStart and standardTrap(4) as linkUp, per the rows
// below.
QByteArray standardTrap(int n) { return tlv(0x06, bytes({0x2B, 0x06, 0x01, 0x06, 0x03, 0x01, 0x01, 0x05, n})); }

// A VarBind, a SEQUENCE of a name and a value; the helper does not check that the name is an OID.
QByteArray binding(const QByteArray &name, const QByteArray &value) { return seq(name + value); }

// The Trap-PDU's fields before its variable-bindings.
QByteArray v1Fields(int generic, int specific, const QByteArray &agent = bytes({127, 0, 100, 5}))
{
    return kEnterprise                         // enterprise
           + tlv(0x40, agent)                  // agent-addr
           + integer(generic)                  // generic-trap
           + integer(specific)                 // specific-trap
           + tlv(0x43, bytes({0x30, 0x39}));   // time-stamp 12345
}

QByteArray v1Trap(int generic, int specific, const QByteArray &bindings, const QByteArray &community = "mossgate")
{
    // Version 0 is SNMPv1, and 0xA4 is the v1 Trap-PDU; notification() uses 0xA7 for a v2 trap and
    // 0xA6 for an inform.
    return seq(integer(0)                                                 // version-1
               + tlv(0x04, community)                                     // community
               + tlv(0xA4, v1Fields(generic, specific) + seq(bindings))); // Trap-PDU
}

QByteArray notification(int pduTag, const QByteArray &trapOid, const QByteArray &bindings)
{
    // request-id 77 must come back unchanged in the reply checked by informIsAcknowledged(). The
    // fixed sysUpTime value is what decode() reads as the timestamp of every built v2c message.
    // Any extra bindings follow the two fixed ones.
    return seq(integer(1)                                   // version-2c
               + text("mossgate")                           // community
               + tlv(pduTag, integer(77)                    // request-id
                                 + integer(0) + integer(0)  // error-status, error-index
                                 + seq(binding(kSysUpTime, tlv(0x43, bytes({0x01, 0x00}))) // sysUpTime.0 = 256
                                       + binding(kSnmpTrapOid, trapOid)                     // snmpTrapOID.0
                                       + bindings)));
}

// What net-snmp's snmptrap 5.9 sends for
// snmptrap -v1 -c mossgate HOST 1.3.6.1.4.1.1507919.1 127.0.100.5 0 0 12345
//     1.3.6.1.4.1.1507919.1.35.0 s TX-HILLTOP 1.3.6.1.4.1.1507919.1.39.0 a 127.0.0.1
const QByteArray kNetSnmpV1 = QByteArray::fromHex(
    "305c02010004086d6f737367617465a44d06092b06010401dc844f0140047f0064050201000201004302303930303019060b2b0601"
    "0401dc844f012300040a54582d48494c4c544f503013060b2b06010401dc844f01270040047f000001");

// snmptrap -v2c -c mossgate HOST 54321 1.3.6.1.4.1.1507919.0.3 with one binding of each type it can send
// (u 37, s, x, c 42, i -5, t 100, o, C 2^64-1): a long-form length on the message and the PDU.
const QByteArray kNetSnmpV2c = QByteArray::fromHex(
    "3081e602010104086d6f737367617465a781d6020426af22360201000201003081c7300f06082b06010201010300430300d43130"
    "18060a2b060106030101040100060a2b06010401dc844f00033010060b2b06010401dc844f012100420125300d06082b06010201"
    "0105000401783015060b2b06010401dc844f010f0004062e8bf20000013010060b2b06010401dc844f01040041012a3010060b2b"
    "06010401dc844f0102000201fb3010060b2b06010401dc844f0116004301643012060b2b06010401dc844f011e0006032b060130"
    "18060b2b06010401dc844f011f00460900ffffffffffffffff");

} // namespace

// The data functions build their datagrams from the helpers above, so a change to a helper changes
// many rows at once.
class TestTrapDecoder : public QObject
{
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void rejected_data();
    void rejected();
    void informIsAcknowledged();
    void bindingText_data();
    void bindingText();
    void ticks_data();
    void ticks();
};

void TestTrapDecoder::decode_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("community");
    QTest::addColumn<QString>("enterprise");
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("kind");
    // Rows add these values with a u suffix, because Qt Test fails a row whose value type differs
    // from the column's.
    QTest::addColumn<uint>("timestamp");
    // Rendered bindings in message order, taken from trap.payload(). For v2c this list leaves out
    // the fixed sysUpTime.0 and snmpTrapOID.0 but keeps any later ones, such as
    // snmpTrapEnterprise.0.
    QTest::addColumn<QStringList>("payload");

    // The enterprise is rendered as the dotted OID, with a name in parentheses for the known
    // prefix.
    const QString ours = "1.3.6.1.4.1.1507919.1 (Korvalin)";
    QTest::newRow("net-snmp v1 coldStart") << kNetSnmpV1 << "v1 trap" << "\"mossgate\"" << ours << "127.0.100.5"
                                           << "coldStart" << 12345u
                                           << QStringList{"parameter 35 (device name) = STRING \"TX-HILLTOP\"",
                                                          "parameter 39 (trap destination address) = IpAddress 127.0.0.1"};
    // Generic-trap names indexed by number, 0 to 5; the v2c standard rows use them too.
    const char *const generics[] = {"coldStart", "warmStart", "linkDown", "linkUp", "authenticationFailure",
                                    "egpNeighborLoss"};
    // Each generic number with no bindings renders as its name, with the fixed timestamp 12345.
    for (int generic = 0; generic <= 5; ++generic)
        QTest::addRow("v1 generic %d", generic) << v1Trap(generic, 0, {}) << "v1 trap" << "\"mossgate\"" << ours
                                                << "127.0.100.5" << generics[generic] << 12345u << QStringList{};
    // Generic 6 is enterpriseSpecific and is shown with its specific number; 0x42 is the Gauge32
    // tag.
    QTest::newRow("v1 enterpriseSpecific") << v1Trap(6, 3, binding(parameterOid(32), tlv(0x42, bytes({2}))))
                                           << "v1 trap" << "\"mossgate\"" << ours << "127.0.100.5"
                                           << "enterpriseSpecific 3" << 12345u
                                           << QStringList{"parameter 32 (audio routing (silence-detector mode)) = Gauge32 2"};
    // A generic number above 6 is shown as plain numbers rather than rejected.
    QTest::newRow("v1 generic out of range") << v1Trap(9, 1, {}) << "v1 trap" << "\"mossgate\"" << ours
                                             << "127.0.100.5" << "generic 9 specific 1" << 12345u << QStringList{};
    // An empty community still decodes; it is shown between quotes like any other.
    QTest::newRow("v1 empty community") << v1Trap(0, 0, {}, "") << "v1 trap" << "\"\"" << ours << "127.0.100.5"
                                        << "coldStart" << 12345u << QStringList{};

    // A v2c message has no agent-addr field, so the agent shows as 0.0.0.0. The enterprise comes
    // from snmpTrapOID.0: for an enterpriseSpecific OID ending .0.3 both numbers are dropped,
    // giving specific 3; for a standard trap only the last is dropped. The timestamp comes from
    // sysUpTime.0. In the inform row, 00 FF FF FF FF is Gauge32 4294967295, and the leading zero
    // keeps it positive.
    QTest::newRow("net-snmp v2c every type")
        << kNetSnmpV2c << "v2c trap" << "\"mossgate\"" << "1.3.6.1.4.1.1507919 (Korvalin)" << "0.0.0.0"
        << "enterpriseSpecific 3" << 54321u
        << QStringList{"parameter 33 (silence-detector threshold) = Gauge32 37",
                       "sysName.0 = STRING \"x\"",
                       "parameter 15 (MAC address) = STRING hex 2E 8B F2 00 00 01",
                       "parameter 4 (good audio frames (decoder)) = Counter32 42",
                       "parameter 2 (buffer size) = INTEGER -5",
                       "parameter 22 (PTP clock difference) = TimeTicks 100 (00:00:01.00)",
                       "parameter 30 (SFN option) = OID 1.3.6.1",
                       "parameter 31 = Counter64 18446744073709551615"};
    // snmpTraps.N is generic trap N-1: all six, so a shifted or shuffled mapping shows.
    for (int generic = 0; generic <= 5; ++generic)
        QTest::addRow("v2c standard %s", generics[generic])
            << notification(0xA7, standardTrap(generic + 1), {}) << "v2c trap" << "\"mossgate\""
            << "1.3.6.1.6.3.1.1.5" << "0.0.0.0" << generics[generic] << 256u << QStringList{};
    // snmpTrapEnterprise.0 names the enterprise of a standard trap.
    QTest::newRow("v2c linkDown with enterprise")
        << notification(0xA7, standardTrap(3),
                        binding(tlv(0x06, bytes({0x2B, 0x06, 0x01, 0x06, 0x03, 0x01, 0x01, 0x04, 0x03, 0x00})),
                                kEnterprise)
                            + binding(tlv(0x06, bytes({0x2B, 0x06, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01, 0x01, 0x02})),
                                      integer(2)))
        << "v2c trap" << "\"mossgate\"" << ours << "0.0.0.0" << "linkDown" << 256u
        << QStringList{"snmpTrapEnterprise.0 = OID 1.3.6.1.4.1.1507919.1", "ifIndex.2 = INTEGER 2"};
    // Without a zero before the last sub-identifier, only the last is dropped from the enterprise.
    QTest::newRow("v2c inform, rare types")
        << notification(0xA6, tlv(0x06, bytes({0x2B, 0x06, 0x01, 0x04, 0x01, 0xDC, 0x84, 0x4F, 0x01, 0x07})),
                        binding(parameterOid(1), tlv(0x05, {})) + binding(parameterOid(2), tlv(0x80, {}))
                            + binding(parameterOid(3), tlv(0x81, {})) + binding(parameterOid(5), tlv(0x82, {}))
                            + binding(parameterOid(6), tlv(0x44, bytes({0x9F, 0x78, 0x04})))
                            + binding(parameterOid(14), tlv(0x40, bytes({10, 0, 0, 255})))
                            + binding(parameterOid(16), tlv(0x42, bytes({0x00, 0xFF, 0xFF, 0xFF, 0xFF})))
                            + binding(parameterOid(17), tlv(0x41, bytes({0x00, 0x00, 0x01}))))
        << "v2c inform" << "\"mossgate\"" << ours << "0.0.0.0" << "enterpriseSpecific 7" << 256u
        << QStringList{"parameter 1 (audio attenuation) = NULL",
                       "parameter 2 (buffer size) = noSuchObject",
                       "parameter 3 (bad audio frames (decoder)) = noSuchInstance",
                       "parameter 5 (bad audio frames (encoder)) = endOfMibView",
                       "parameter 6 (good audio frames (encoder)) = Opaque hex 9F 78 04",
                       "parameter 14 (Ethernet IP address) = IpAddress 10.0.0.255",
                       "parameter 16 (Ethernet frames received with errors) = Gauge32 4294967295",
                       "parameter 17 (Ethernet frames received without errors) = Counter32 1"};
    // Long-form lengths where short ones would do are still definite lengths.
    QTest::newRow("long-form lengths")
        << longTlv(0x30, integer(0) + text("public")
                             + longTlv(0xA4, kEnterprise + tlv(0x40, bytes({127, 0, 100, 7})) + integer(1) + integer(0)
                                                 + tlv(0x43, bytes({0x00})) + longTlv(0x30, {}, 4),
                                       1))
        << "v1 trap" << "\"public\"" << ours << "127.0.100.7" << "warmStart" << 0u << QStringList{};
}

// Each row is decoded, every rendered field is compared with its column, and the message is then
// encoded and decoded again.
void TestTrapDecoder::decode()
{
    QFETCH(QByteArray, datagram);
    // The span is only a view of datagram's bytes, so datagram must stay alive while it is used.
    const auto data = std::span(reinterpret_cast<const std::uint8_t *>(datagram.constData()), datagram.size());
    // The result tests true on success with trap set; on failure it carries error, ber and offset,
    // which rejected() checks.
    const auto result = snmp::decodeTrap(data);
    QVERIFY2(result, snmp::trapErrorText(result).c_str());
    const snmp::TrapMessage &trap = *result.trap;

    QTEST(QString::fromStdString(snmp::versionText(trap)), "version");
    QTEST(QString::fromStdString(snmp::bytesText(trap.community)), "community");
    QTEST(QString::fromStdString(snmp::enterpriseText(trap.enterprise)), "enterprise");
    QTEST(QString::fromStdString(snmp::addressText(trap.agentAddress)), "agent");
    QTEST(QString::fromStdString(snmp::trapKindText(trap.genericTrap, trap.specificTrap)), "kind");
    QTEST(uint(trap.timestamp), "timestamp");
    QStringList payload;
    for (const auto &binding : trap.payload())
        payload << QString::fromStdString(snmp::bindingText(binding));
    QTEST(payload, "payload");

    // Written out again, the message reads back the same.
    const auto again = snmp::decodeTrap(snmp::encodeTrap(trap));
    QVERIFY2(again, snmp::trapErrorText(again).c_str());
    QVERIFY(*again.trap == trap);
}

void TestTrapDecoder::rejected_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<TrapError>("error");
    QTest::addColumn<BerError>("ber");
    // The byte offset of the failure, counted from the start of the datagram.
    QTest::addColumn<int>("offset");

    // An empty datagram fails at offset 0, where the first tag should be.
    QTest::newRow("empty") << QByteArray() << TrapError::Malformed << BerError::Truncated << 0;
    QTest::newRow("tag only") << bytes({0x30}) << TrapError::Malformed << BerError::Truncated << 0;
    // Every cut reports offset 0, because the outer SEQUENCE's declared length already runs past
    // the end of the cut data.
    for (const int cut : {2, 10, 20, 40, 60, 93})
        QTest::addRow("v1 cut to %d bytes", cut) << kNetSnmpV1.left(cut) << TrapError::Malformed
                                                 << BerError::Truncated << 0;
    // chopped(1) drops the last byte; again the outer length fails first, at offset 0.
    QTest::newRow("v2c cut inside its last binding") << kNetSnmpV2c.chopped(1) << TrapError::Malformed
                                                     << BerError::Truncated << 0;
    // Inner lengths that run past their parent are cut short there, not at the datagram's end.
    QByteArray longBinding = v1Trap(0, 0, binding(parameterOid(35), text("abc")));
    // The fourth byte from the end is the length of the "abc" string; raising it to 127 takes it
    // far past its binding's end.
    longBinding[longBinding.size() - 4] = 0x7F;
    // Offset size - 5 is the string's own tag, so the failure is placed at the element whose
    // length overruns its parent.
    QTest::newRow("value longer than its binding") << longBinding << TrapError::Malformed << BerError::Truncated
                                                   << int(longBinding.size() - 5);
    // 0x80 as a length byte is the indefinite form, which is refused even with an end marker 00 00
    // after the content.
    QTest::newRow("indefinite length") << bytes({0x30, 0x80, 0x02, 0x01, 0x00, 0x00, 0x00}) << TrapError::Malformed
                                       << BerError::IndefiniteLength << 0;
    // 0x85 announces five length bytes, more than are accepted, even though their value is only 3.
    QTest::newRow("five length bytes") << bytes({0x30, 0x85, 0, 0, 0, 0, 3, 2, 1, 0}) << TrapError::Malformed
                                       << BerError::Oversized << 0;
    // 0x31 is a SET, not a SEQUENCE.
    QTest::newRow("not a sequence") << bytes({0x31, 0x03, 0x02, 0x01, 0x00}) << TrapError::Malformed
                                    << BerError::UnexpectedTag << 0;
    // 0x3F has all five low bits set, which marks a tag number that continues in the following
    // bytes; such tags are refused.
    QTest::newRow("multi-byte tag") << bytes({0x3F, 0x01, 0x03, 0x00}) << TrapError::Malformed
                                    << BerError::UnexpectedTag << 0;
    // The offset is where the extra byte starts, just past the message.
    QTest::newRow("bytes after the message") << kNetSnmpV1 + bytes({0x00}) << TrapError::Malformed
                                             << BerError::TrailingBytes << int(kNetSnmpV1.size());
    // Version 3 is NotSnmp with no BER error, at offset 2 where the version INTEGER starts.
    QTest::newRow("version 3") << seq(integer(3) + text("x") + tlv(0xA7, {})) << TrapError::NotSnmp
                               << BerError::None << 2;
    // A version of the wrong type is a BER tag error at the same offset.
    QTest::newRow("version as text") << seq(text("0") + text("x")) << TrapError::Malformed
                                     << BerError::UnexpectedTag << 2;
    // Offset 8 is the PDU tag: 2 bytes of outer header, 3 of version and 3 of the one-byte
    // community.
    QTest::newRow("v1 GetRequest") << seq(integer(0) + text("x") + tlv(0xA0, {})) << TrapError::NotATrap
                                   << BerError::UnexpectedTag << 8;
    // The PDU tag must match the version: v1 takes 0xA4, and v2c takes 0xA7 or 0xA6, in both
    // directions.
    QTest::newRow("v1 version, v2 trap") << seq(integer(0) + text("x") + tlv(0xA7, {})) << TrapError::NotATrap
                                         << BerError::UnexpectedTag << 8;
    QTest::newRow("v2c version, v1 trap") << seq(integer(1) + text("x") + tlv(0xA4, {})) << TrapError::NotATrap
                                          << BerError::UnexpectedTag << 8;
    // Both fixed bindings are present but in the wrong order; the failure is reported at the PDU's
    // offset 8.
    QTest::newRow("v2c without sysUpTime first")
        << seq(integer(1) + text("x")
               + tlv(0xA7, integer(1) + integer(0) + integer(0)
                               + seq(binding(kSnmpTrapOid, standardTrap(1)) + binding(kSysUpTime, tlv(0x43, bytes({1}))))))
        << TrapError::NotANotification << BerError::None << 8;
    // An empty binding list fails the same check as the wrong order.
    QTest::newRow("v2c with no bindings") << seq(integer(1) + text("x") + tlv(0xA7, integer(1) + integer(0) + integer(0) + seq({})))
                                          << TrapError::NotANotification << BerError::None << 8;

    // A broken value in the only binding of a v1 trap; the value sits 2 + 2 + 13 bytes from the list's end.
    const auto badValue = [](const QByteArray &value) { return v1Trap(6, 1, binding(parameterOid(1), value)); };
    // The trap without bindings ends where the binding list's content begins. The value then
    // follows the binding's 2-byte header and the 13-byte parameter OID, as long as every length
    // stays in short form.
    const int valueAt = int(v1Trap(6, 1, {}).size()) + 2 + 13;
    // A NULL must have no content.
    QTest::newRow("NULL with content") << badValue(tlv(0x05, bytes({0}))) << TrapError::Malformed
                                       << BerError::BadContent << valueAt;
    // An IpAddress must be exactly four bytes.
    QTest::newRow("IpAddress of five bytes") << badValue(tlv(0x40, bytes({1, 2, 3, 4, 5}))) << TrapError::Malformed
                                             << BerError::BadContent << valueAt;
    // More than four content bytes is Oversized for an INTEGER, while an empty one is BadContent.
    QTest::newRow("INTEGER of five bytes") << badValue(tlv(0x02, bytes({0x01, 0, 0, 0, 0}))) << TrapError::Malformed
                                           << BerError::Oversized << valueAt;
    QTest::newRow("empty INTEGER") << badValue(tlv(0x02, {})) << TrapError::Malformed << BerError::BadContent
                                   << valueAt;
    // 01 00 00 00 00 is 2^32, one past the top of Counter32.
    QTest::newRow("Counter32 of 2^32") << badValue(tlv(0x41, bytes({0x01, 0, 0, 0, 0}))) << TrapError::Malformed
                                       << BerError::Oversized << valueAt;
    // 0x80 has its sign bit set, so the unsigned type would read negative and is refused.
    QTest::newRow("negative Gauge32") << badValue(tlv(0x42, bytes({0x80}))) << TrapError::Malformed
                                      << BerError::BadContent << valueAt;
    // 01 followed by eight zero bytes is 2^64, one past the top of Counter64.
    QTest::newRow("Counter64 of 2^64") << badValue(tlv(0x46, bytes({0x01, 0, 0, 0, 0, 0, 0, 0, 0})))
                                       << TrapError::Malformed << BerError::Oversized << valueAt;
    // A sub-identifier may not begin with 0x80, which adds only an empty seven-bit group.
    QTest::newRow("OID padded with 0x80") << badValue(tlv(0x06, bytes({0x2B, 0x80, 0x01}))) << TrapError::Malformed
                                          << BerError::BadContent << valueAt;
    // 0x86 has its continuation bit set, but nothing follows it.
    QTest::newRow("OID cut inside a sub-identifier") << badValue(tlv(0x06, bytes({0x2B, 0x86}))) << TrapError::Malformed
                                                     << BerError::BadContent << valueAt;
    // The groups 0x10, 0, 0, 0, 0 make 0x10 shifted left by 28, which is 2^32.
    QTest::newRow("OID sub-identifier beyond 32 bits") << badValue(tlv(0x06, bytes({0x2B, 0x90, 0x80, 0x80, 0x80, 0x00})))
                                                       << TrapError::Malformed << BerError::BadContent << valueAt;
    // Application tag 0x45 is not among the value types the decoder accepts.
    QTest::newRow("NsapAddress") << badValue(tlv(0x45, bytes({1}))) << TrapError::Malformed
                                 << BerError::UnexpectedTag << valueAt;
    // Offset valueAt + 3 is the second INTEGER, because integer(1) takes three bytes.
    QTest::newRow("a third element in a binding")
        << v1Trap(6, 1, seq(parameterOid(1) + integer(1) + integer(2))) << TrapError::Malformed
        << BerError::TrailingBytes << valueAt + 3;
    // Without the SEQUENCE wrapper the OID sits where the binding would start, 15 bytes before
    // valueAt.
    QTest::newRow("binding that is not a sequence") << v1Trap(6, 1, parameterOid(1)) << TrapError::Malformed
                                                    << BerError::UnexpectedTag << valueAt - 15;
    const QByteArray shortAgent = seq(integer(0) + text("x") + tlv(0xA4, v1Fields(0, 0, bytes({127, 0, 100})) + seq({})));
    // The offset counts 8 up to the PDU tag, 2 for the PDU header, then the enterprise OID;
    // agent-addr starts there.
    QTest::newRow("agent address of three bytes") << shortAgent << TrapError::Malformed << BerError::BadContent
                                                  << 8 + 2 + int(kEnterprise.size());

    // kMaxTrapDatagram appended zero bytes push the total past the limit, and the offset reported
    // is the limit itself.
    QTest::newRow("datagram beyond the limit") << kNetSnmpV1 + QByteArray(int(snmp::kMaxTrapDatagram), '\0')
                                               << TrapError::Oversized << BerError::None
                                               << int(snmp::kMaxTrapDatagram);
    // One binding more than the limit, each as small as BER allows: 0.0 = NULL in seven bytes.
    QByteArray many;
    // i runs from 0 to kMaxTrapBindings inclusive, which gives kMaxTrapBindings + 1 bindings.
    for (std::size_t i = 0; i <= snmp::kMaxTrapBindings; ++i)
        many += binding(tlv(0x06, bytes({0x00})), tlv(0x05, {}));
    // Every level uses a two-byte long-form length, because the list soon passes 127 bytes.
    const QByteArray manyTrap = longTlv(0x30, integer(0) + text("mossgate") + longTlv(0xA4, v1Fields(6, 1) + longTlv(0x30, many)));
    // Offset size - 7 is the start of the last binding, the first one over the limit.
    QTest::newRow("too many bindings") << manyTrap << TrapError::Oversized << BerError::None
                                       << int(manyTrap.size() - 7);
}

void TestTrapDecoder::rejected()
{
    QFETCH(QByteArray, datagram);
    const auto data = std::span(reinterpret_cast<const std::uint8_t *>(datagram.constData()), datagram.size());
    const auto result = snmp::decodeTrap(data);
    // Every row must fail, its error, BER error and offset must match, and the failure must have a
    // text.
    QVERIFY(!result);
    QTEST(result.error, "error");
    QTEST(result.ber, "ber");
    QTEST(int(result.offset), "offset");
    QVERIFY(!snmp::trapErrorText(result).empty());
}

void TestTrapDecoder::informIsAcknowledged()
{
    const QByteArray inform = notification(0xA6, standardTrap(1), binding(parameterOid(35), text("TX")));
    const auto result = snmp::decodeTrap(std::span(reinterpret_cast<const std::uint8_t *>(inform.constData()), inform.size()));
    QVERIFY(result);
    // informResponse() returns the bytes of the reply.
    const auto response = snmp::informResponse(*result.trap);
    // The expected reply keeps the version, community, request-id 77 and all bindings in order,
    // changes the PDU tag to 0xA2 (Response), and sets both error fields to zero.
    const QByteArray expected = seq(integer(1) + text("mossgate")
                                    + tlv(0xA2, integer(77) + integer(0) + integer(0)
                                                    + seq(binding(kSysUpTime, tlv(0x43, bytes({0x01, 0x00})))
                                                          + binding(kSnmpTrapOid, standardTrap(1))
                                                          + binding(parameterOid(35), text("TX")))));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(response.data()), qsizetype(response.size())), expected);
}

void TestTrapDecoder::bindingText_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");

    // A newline is written as \x0A, so one binding always stays on one log line.
    QTest::newRow("line break cannot start a new line") << text("line\nbreak") << "STRING \"line\\x0Abreak\"";
    // Each quote and backslash in the value gets a backslash in front.
    QTest::newRow("quote and backslash") << text("say \"hi\\\"") << "STRING \"say \\\"hi\\\\\\\"\"";
    // Bytes that are not valid UTF-8 are read as Latin-1, so 0xE9 shows as é.
    QTest::newRow("Latin-1 text as UTF-8") << tlv(0x04, bytes({'c', 0xE9, 'u'})) << QString::fromUtf8("STRING \"c\u00E9u\"");
    // Content that is mostly non-printable is shown as hex, every byte included.
    QTest::newRow("mostly binary as hex") << tlv(0x04, bytes({0, 1, 'a', 2})) << "STRING hex 00 01 61 02";
    // DEL and C1 bytes such as 0x85 are escaped as \x.. inside a string that otherwise stays text.
    QTest::newRow("DEL and C1 bytes escaped") << tlv(0x04, bytes({'a', 'b', 'c', 0x7F, 'd', 'e', 'f', 0x85}))
                                              << "STRING \"abc\\x7Fdef\\x85\"";
    QTest::newRow("empty string") << text("") << "STRING \"\"";
    // A string longer than 64 bytes shows its first 64 and the full byte count.
    QTest::newRow("long string cut") << tlv(0x04, QByteArray(100, 'x'))
                                     << "STRING \"" + QString(64, 'x') + "\" ... (100 bytes)";
    // 80 00 00 00 is the lowest 32-bit INTEGER.
    QTest::newRow("negative integer") << tlv(0x02, bytes({0x80, 0x00, 0x00, 0x00})) << "INTEGER -2147483648";
    // 4294967295 hundredths is 42949672.95 s: 497 days of 86400 s, and 8872.95 s, that is
    // 2:27:52.95, left over.
    QTest::newRow("TimeTicks of days") << tlv(0x43, bytes({0x00, 0xFF, 0xFF, 0xFF, 0xFF}))
                                       << "TimeTicks 4294967295 (497d 02:27:52.95)";
    // An OID value that names a standard trap is shown by its name.
    QTest::newRow("OID that names a standard trap") << standardTrap(4) << "OID linkUp";
}

void TestTrapDecoder::bindingText()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    // Each value goes into the only binding of a v1 enterpriseSpecific trap, under parameter 99.
    const QByteArray datagram = v1Trap(6, 1, binding(parameterOid(99), value));
    const auto result = snmp::decodeTrap(std::span(reinterpret_cast<const std::uint8_t *>(datagram.constData()), datagram.size()));
    QVERIFY2(result, snmp::trapErrorText(result).c_str());
    // A v1 trap has no fixed bindings, so the single value is at index 0 of bindings.
    QCOMPARE(result.trap->bindings.size(), std::size_t(1));
    // A number the firmware does not use shows without a meaning.
    QCOMPARE(QString::fromStdString(snmp::bindingText(result.trap->bindings[0])),
             "parameter 99 = " + expected);
}

void TestTrapDecoder::ticks_data()
{
    QTest::addColumn<qulonglong>("hundredths");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0ull << "00:00:00.00";
    // 8639999 hundredths is 86399.99 s, one hundredth short of a day, so no day part is shown.
    QTest::newRow("just under a day") << 8639999ull << "23:59:59.99";
    // 8640000 is 100 × 86400; the day count appears only from a whole day on.
    QTest::newRow("a day") << 8640000ull << "1d 00:00:00.00";
}

void TestTrapDecoder::ticks()
{
    QFETCH(qulonglong, hundredths);
    QTEST(QString::fromStdString(snmp::ticksText(hundredths)), "expected");
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, with no display needed.
QTEST_GUILESS_MAIN(TestTrapDecoder)
#include "tst_trapdecoder.moc"
