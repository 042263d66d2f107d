#include "snmp/replyacceptance.h"

#include "snmp/berreader.h"
#include "snmp/snmpcodec.h"

#include <algorithm>

namespace snmp {

namespace {

constexpr std::uint8_t kGetResponse = 0xA2;

// 1.3.6.1.4.1.1507919.1 as content bytes; the parameter and the final 0 follow.
constexpr std::uint8_t kDeviceOid[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0xDC, 0x84, 0x4F, 0x01};

bool namesParameter(std::span<const std::uint8_t> oid, std::uint8_t parameter)
{
    return parameter < 0x80 && oid.size() == sizeof kDeviceOid + 2
           && std::equal(std::begin(kDeviceOid), std::end(kDeviceOid), oid.begin()) && oid[9] == parameter
           && oid[10] == 0;
}

} // namespace

bool acceptsReply(const AwaitedReply &awaited, std::uint32_t fromAddress, std::uint16_t fromPort,
                  std::span<const std::uint8_t> datagram)
{
    if (fromAddress != awaited.address || fromPort != awaited.port)
        return false;

    BerCursor top(datagram);
    auto message = top.enter(BerSequence);
    if (!message || !top.atEnd()) // one message, nothing after it
        return false;
    const auto version = message->readInteger32();
    if (!version || *version != 0) // SNMPv1, as every request went out
        return false;
    message->read(BerOctetString); // community: any, devices echo what they were given
    auto pdu = message->enter(kGetResponse);
    if (!pdu)
        return false;
    // The id went out as one content byte, which BER reads as signed.
    const auto requestId = pdu->readInteger32();
    pdu->readInteger32(); // error-status: an error is an answer too
    pdu->readInteger32(); // error-index
    auto bindings = pdu->enter(BerSequence);
    if (!requestId || *requestId != std::int8_t(awaited.requestId) || !bindings)
        return false;
    auto binding = bindings->enter(BerSequence);
    const auto oid = binding ? binding->read(BerObjectId) : std::nullopt;
    return oid && namesParameter(oid->content, awaited.parameter);
}

std::string acceptedReplyText(std::span<const std::uint8_t> datagram)
{
    BerCursor top(datagram);
    auto message = top.enter(BerSequence);
    if (!message)
        return {};
    message->readInteger32();      // version
    message->read(BerOctetString); // community
    auto pdu = message->enter(kGetResponse);
    if (!pdu)
        return {};
    pdu->readInteger32(); // request id
    const auto errorStatus = pdu->readInteger32();
    pdu->readInteger32(); // error-index
    auto bindings = pdu->enter(BerSequence);
    auto binding = bindings ? bindings->enter(BerSequence) : std::nullopt;
    const auto oid = binding ? binding->read(BerObjectId) : std::nullopt;
    if (!errorStatus || *errorStatus != 0 || !oid || oid->content.size() != sizeof kDeviceOid + 2)
        return {};
    const auto value = binding->read();
    if (!value || value->content.size() > 0xFF) // the device's values have one-byte lengths
        return {};
    return valueText(oid->content[sizeof kDeviceOid], value->tag, value->content);
}

int acceptedReplyErrorStatus(std::span<const std::uint8_t> datagram)
{
    BerCursor top(datagram);
    auto message = top.enter(BerSequence);
    if (!message)
        return 0;
    message->readInteger32();      // version
    message->read(BerOctetString); // community
    auto pdu = message->enter(kGetResponse);
    if (!pdu)
        return 0;
    pdu->readInteger32(); // request id
    return pdu->readInteger32().value_or(0);
}

std::string errorStatusName(int status)
{
    static constexpr const char *kNames[] = {"noError", "tooBig", "noSuchName", "badValue", "readOnly", "genErr"};
    if (status >= 0 && status < int(std::size(kNames)))
        return kNames[status];
    return "error-status " + std::to_string(status);
}

} // namespace snmp
