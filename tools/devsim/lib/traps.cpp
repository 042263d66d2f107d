#include "traps.h"

#include "ber.h"

namespace devsim {

namespace {

constexpr std::uint32_t kEnterprise = 1507919;

QByteArray oidContent(const std::vector<std::uint32_t> &oid)
{
    QByteArray content;
    content.append(static_cast<char>(oid[0] * 40 + oid[1]));
    for (std::size_t i = 2; i < oid.size(); ++i) {
        QByteArray sub;
        std::uint32_t v = oid[i];
        sub.prepend(static_cast<char>(v & 0x7F));
        while (v >>= 7)
            sub.prepend(static_cast<char>(0x80 | (v & 0x7F)));
        content.append(sub);
    }
    return content;
}

} // namespace

QByteArray buildV1Trap(const QByteArray &community, const QByteArray &agentAddress, int generic, int specific,
                       std::uint32_t uptimeHundredths, const QList<TrapBinding> &bindings)
{
    QByteArray list;
    for (const TrapBinding &binding : bindings) {
        const QByteArray name = ber::encode(
            ber::ObjectId, oidContent({1, 3, 6, 1, 4, 1, kEnterprise, 1, static_cast<std::uint32_t>(binding.parameter), 0}));
        list += ber::encode(ber::Sequence, name + ber::encode(binding.tag, binding.value));
    }
    const QByteArray pdu = ber::encode(ber::ObjectId, oidContent({1, 3, 6, 1, 4, 1, kEnterprise, 1})) // enterprise
                           + ber::encode(ber::IpAddress, agentAddress)                                 // agent-addr
                           + ber::encodeInt(generic)                                                   // generic-trap
                           + ber::encodeInt(specific)                                                  // specific-trap
                           + ber::encode(ber::TimeTicks, ber::integerContent(uptimeHundredths))        // time-stamp
                           + ber::encode(ber::Sequence, list);                                         // variable-bindings
    return ber::encode(ber::Sequence, ber::encodeInt(0) + ber::encode(ber::OctetString, community)
                                          + ber::encode(ber::TrapV1, pdu));
}

} // namespace devsim
