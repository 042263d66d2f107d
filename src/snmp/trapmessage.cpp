/*
 * Decodes one SNMPv1 or SNMPv2c trap datagram into a TrapMessage by walking it with BerCursor
 * objects: first the outer message sequence, version and community, then a peek at the PDU tag,
 * which chooses either the v1 Trap-PDU field layout or the notification's request-id and error
 * fields, and finally the bindings. The reader helpers report bad content by failing the cursor
 * they were given, and callers pass that failure up with failWith, so the fault and its offset
 * reach the TrapDecodeResult. A notification must then start with sysUpTime.0 and snmpTrapOID.0
 * and is translated into the v1 fields. trapErrorText turns a failed result into one line.
 */
#include "snmp/trapmessage.h"

#include <algorithm>

namespace snmp {

namespace {

// The snmpTraps prefix: a standard notification's OID is exactly this plus one sub-identifier from
// 1 to 6.
const Oid kSnmpTraps = {1, 3, 6, 1, 6, 3, 1, 1, 5};
// A binding with this name and an OID value overrides the enterprise of a standard notification.
const Oid kSnmpTrapEnterprise = {1, 3, 6, 1, 6, 3, 1, 1, 4, 3, 0};

// Holds a failure found outside the cursors (too many bindings), because readBindings can only
// return a bool.
struct Failure
{
    TrapError error;
    BerError ber;
    std::size_t offset;
};

// The result has no trap, so its bool test is false.
TrapDecodeResult failed(TrapError error, BerError ber, std::size_t offset)
{
    TrapDecodeResult result;
    result.error = error;
    result.ber = ber;
    result.offset = offset;
    return result;
}

// Turns the cursor's own error and offset into a Malformed result, so it only makes sense for a
// cursor that has already failed.
TrapDecodeResult malformed(const BerCursor &cursor)
{
    return failed(TrapError::Malformed, cursor.error(), cursor.errorOffset());
}

// Reads any one value element and fills only the TrapValue field its tag uses. On bad content it
// fails the cursor at the element's offset, so the caller sees the fault through the cursor and
// not only through the empty optional.
std::optional<TrapValue> readValue(BerCursor &cursor)
{
    const auto element = cursor.read();
    if (!element)
        return std::nullopt;
    TrapValue value;
    value.tag = element->tag;
    const auto content = element->content;
    const auto bad = [&](BerError error) -> std::optional<TrapValue> {
        cursor.fail(error, element->offset);
        return std::nullopt;
    };
    switch (element->tag) {
    case BerInteger: {
        // Empty content is BadContent; any other content that berSigned rejects is reported as
        // Oversized.
        const auto number = berSigned(content, 4);
        if (!number)
            return bad(content.empty() ? BerError::BadContent : BerError::Oversized);
        value.integer = *number;
        break;
    }
    case BerOctetString:
    case BerOpaque:
        value.bytes.assign(content.begin(), content.end());
        break;
    case BerIpAddress:
        // The content must be exactly four bytes: a five-byte address is BadContent.
        if (content.size() != 4)
            return bad(BerError::BadContent);
        value.bytes.assign(content.begin(), content.end());
        break;
    case BerNull:
    case BerNoSuchObject:
    case BerNoSuchInstance:
    case BerEndOfMibView:
        // NULL and the three exception markers must carry no content at all.
        if (!content.empty())
            return bad(BerError::BadContent);
        break;
    case BerObjectId: {
        auto oid = berObjectId(content);
        if (!oid)
            return bad(BerError::BadContent);
        value.oid = std::move(*oid);
        break;
    }
    case BerCounter32:
    case BerGauge32:
    case BerTimeTicks:
    case BerCounter64: {
        // Counter64 is checked against 64 bits and the other three tags against 32. A rejection
        // with empty content, or with a first byte whose high bit is set, counts as BadContent;
        // any other rejection counts as Oversized.
        const auto number = berUnsigned(content, element->tag == BerCounter64 ? 64 : 32);
        if (!number)
            return bad(content.empty() || (content[0] & 0x80) ? BerError::BadContent : BerError::Oversized);
        value.number = *number;
        break;
    }
    default:
        // Any other tag, a nested SEQUENCE included, fails the element as UnexpectedTag.
        return bad(BerError::UnexpectedTag);
    }
    return value;
}

std::optional<Oid> readOid(BerCursor &cursor)
{
    // read(BerObjectId) requires that tag. Content that berObjectId rejects fails the cursor, and
    // the empty optional is handed back.
    const auto element = cursor.read(BerObjectId);
    if (!element)
        return std::nullopt;
    auto oid = berObjectId(element->content);
    if (!oid)
        cursor.fail(BerError::BadContent, element->offset);
    return oid;
}

// VarBindList: SEQUENCE OF SEQUENCE { name OBJECT IDENTIFIER, value }.
bool readBindings(BerCursor &pdu, std::vector<TrapBinding> &bindings, std::optional<Failure> &limit)
{
    auto list = pdu.enter(BerSequence);
    if (!list)
        return false;
    while (!list->atEnd() && !list->failed()) {
        // The check runs before each entry is read, so when 128 bindings are already held, the
        // next one is reported through limit as Oversized at its offset rather than as a cursor
        // failure.
        if (bindings.size() == kMaxTrapBindings) {
            limit = Failure{TrapError::Oversized, BerError::None, list->offset()};
            return false;
        }
        auto binding = list->enter(BerSequence);
        if (!binding)
            break;
        TrapBinding entry;
        // The name and the value are read in that order. finish then checks that nothing follows
        // the value, and failWith carries any fault of the binding into the list, so an entry is
        // kept only when the whole binding read cleanly.
        if (auto name = readOid(*binding))
            entry.name = std::move(*name);
        if (auto value = readValue(*binding))
            entry.value = std::move(*value);
        binding->finish();
        list->failWith(*binding);
        if (!list->failed())
            bindings.push_back(std::move(entry));
    }
    // Any fault in the list is passed on to pdu, which is what the returned bool reflects.
    list->finish();
    pdu.failWith(*list);
    return !pdu.failed();
}

bool startsWith(const Oid &oid, const Oid &prefix)
{
    // The size test comes first so that std::equal never reads past the end of oid.
    return oid.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), oid.begin());
}

// RFC 3584 section 3.2: the v1 view of a notification.
void translateNotification(TrapMessage &trap)
{
    const Oid &trapOid = trap.trapOid;
    // Standard means exactly snmpTraps plus one sub-identifier from 1 to 6. For example, …5.3
    // (linkDown) gives genericTrap 2, specificTrap 0, and the enterprise snmpTraps unless a
    // snmpTrapEnterprise.0 binding sets it; if there are several such bindings, the last one wins.
    const bool standard = trapOid.size() == kSnmpTraps.size() + 1 && startsWith(trapOid, kSnmpTraps)
                          && trapOid.back() >= 1 && trapOid.back() <= 6;
    if (standard) {
        trap.genericTrap = static_cast<std::int32_t>(trapOid.back() - 1);
        trap.specificTrap = 0;
        trap.enterprise = kSnmpTraps;
        for (const TrapBinding &binding : trap.bindings)
            if (binding.name == kSnmpTrapEnterprise && binding.value.tag == BerObjectId)
                trap.enterprise = binding.value.oid;
        return;
    }
    // Any other OID is enterprise-specific: the last sub-identifier is the specific trap, and the
    // enterprise is the OID without it, also dropping a zero just before it. For example,
    // 1.3.6.1.4.1.99999.0.7 gives specific 7 and enterprise 1.3.6.1.4.1.99999, and so does
    // 1.3.6.1.4.1.99999.7.
    trap.genericTrap = EnterpriseSpecific;
    trap.specificTrap = static_cast<std::int32_t>(trapOid.back());
    const bool zeroBeforeLast = trapOid.size() >= 2 && trapOid[trapOid.size() - 2] == 0;
    trap.enterprise.assign(trapOid.begin(), trapOid.end() - (zeroBeforeLast ? 2 : 1));
}

} // namespace

std::span<const TrapBinding> TrapMessage::payload() const
{
    // A v1 trap keeps every binding. A notification skips its two head bindings, or fewer if it
    // has fewer, so subspan never starts past the end.
    const std::size_t skip = version == TrapVersion::V1 ? 0 : std::min<std::size_t>(2, bindings.size());
    return std::span<const TrapBinding>(bindings).subspan(skip);
}

const Oid &sysUpTimeOid()
{
    static const Oid oid = {1, 3, 6, 1, 2, 1, 1, 3, 0};
    return oid;
}

const Oid &snmpTrapOidOid()
{
    static const Oid oid = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
    return oid;
}

TrapDecodeResult decodeTrap(std::span<const std::uint8_t> datagram)
{
    // This is checked before any parsing; the offset reported is the limit itself.
    if (datagram.size() > kMaxTrapDatagram)
        return failed(TrapError::Oversized, BerError::None, kMaxTrapDatagram);

    BerCursor top(datagram);
    auto message = top.enter(BerSequence);
    // top.finish rejects bytes trailing the outer sequence.
    if (!message || !top.finish())
        return malformed(top);

    TrapMessage trap;
    const auto versionAt = message->offset();
    const auto version = message->readInteger32();
    if (!version)
        return malformed(*message);
    // 0 and 1 match TrapVersion's values, so the cast below holds. Any other number is NotSnmp at
    // the version's offset.
    if (*version != 0 && *version != 1)
        return failed(TrapError::NotSnmp, BerError::None, versionAt);
    trap.version = static_cast<TrapVersion>(*version);

    const auto community = message->read(BerOctetString);
    if (!community)
        return malformed(*message);
    trap.community.assign(community->content.begin(), community->content.end());

    const auto pduAt = message->offset();
    // peek is a copy, so reading the header does not move message; message then enters the PDU by
    // the same tag.
    BerCursor peek = *message; // the PDU's tag decides how to read it
    const auto pduHeader = peek.read();
    if (!pduHeader)
        return malformed(peek);
    const std::uint8_t pduTag = pduHeader->tag;
    // The PDU has to match the version: a Trap-PDU is accepted only under v1, and SNMPv2-Trap or
    // InformRequest only under v2c. For example, a v1 message carrying an SNMPv2-Trap is NotATrap.
    const bool v1Trap = trap.version == TrapVersion::V1 && pduTag == BerTrapV1;
    const bool notification = trap.version == TrapVersion::V2c && (pduTag == BerTrapV2 || pduTag == BerInformRequest);
    if (!v1Trap && !notification)
        return failed(TrapError::NotATrap, BerError::UnexpectedTag, pduAt);
    trap.pduTag = pduTag;

    auto pdu = message->enter(pduTag);
    // message->finish rejects bytes after the PDU.
    if (!pdu || !message->finish())
        return malformed(*message);

    std::optional<Failure> limit;
    if (v1Trap) {
        // Trap-PDU: enterprise, agent-addr, generic-trap, specific-trap, time-stamp, variable-bindings.
        if (auto enterprise = readOid(*pdu))
            trap.enterprise = std::move(*enterprise);
        // Each field is read in turn and falls back to zero when unreadable. A fault stays in pdu,
        // and the bindings are read only while pdu has not failed.
        if (const auto agent = pdu->read(BerIpAddress)) {
            if (agent->content.size() != 4)
                pdu->fail(BerError::BadContent, agent->offset);
            else
                std::copy(agent->content.begin(), agent->content.end(), trap.agentAddress.begin());
        }
        trap.genericTrap = pdu->readInteger32().value_or(0);
        trap.specificTrap = pdu->readInteger32().value_or(0);
        if (const auto ticks = pdu->read(BerTimeTicks)) {
            const auto value = berUnsigned(ticks->content, 32);
            if (!value)
                pdu->fail(BerError::BadContent, ticks->offset);
            // TimeTicks was checked against 32 bits, so the cast keeps the whole value.
            trap.timestamp = static_cast<std::uint32_t>(value.value_or(0));
        }
    } else {
        trap.requestId = pdu->readInteger32().value_or(0);
        trap.errorStatus = pdu->readInteger32().value_or(0);
        trap.errorIndex = pdu->readInteger32().value_or(0);
    }
    if (!pdu->failed())
        readBindings(*pdu, trap.bindings, limit);
    // The binding limit is reported ahead of any cursor fault or trailing-byte check.
    if (limit)
        return failed(limit->error, limit->ber, limit->offset);
    // This catches both a fault left in pdu and bytes after the bindings.
    if (!pdu->finish())
        return malformed(*pdu);

    if (notification) {
        const auto &b = trap.bindings;
        // Both head bindings must be present, with the right names and the right value types,
        // before the timestamp and trapOid are taken from them.
        const bool headed = b.size() >= 2 && b[0].name == sysUpTimeOid() && b[0].value.tag == BerTimeTicks
                            && b[1].name == snmpTrapOidOid() && b[1].value.tag == BerObjectId;
        if (!headed)
            return failed(TrapError::NotANotification, BerError::None, pduAt);
        trap.timestamp = static_cast<std::uint32_t>(b[0].value.number);
        trap.trapOid = b[1].value.oid;
        translateNotification(trap);
    }

    TrapDecodeResult result;
    result.trap = std::move(trap);
    return result;
}

std::string trapErrorText(const TrapDecodeResult &result)
{
    // Only some texts use the offset suffix: for NotSnmp or NotANotification the offset would tell
    // the operator little.
    const std::string at = " at byte " + std::to_string(result.offset);
    switch (result.error) {
    case TrapError::None:
        return "no error";
    case TrapError::Malformed:
        return std::string(berErrorText(result.ber)) + at;
    case TrapError::Oversized:
        return "oversized" + at;
    case TrapError::NotSnmp:
        return "not SNMPv1 or SNMPv2c";
    case TrapError::NotATrap:
        return "not a trap" + at;
    case TrapError::NotANotification:
        return "notification without sysUpTime.0 and snmpTrapOID.0";
    }
    // This is reached only for a value outside the enumerators.
    return "unknown error";
}

} // namespace snmp
