#include "devicemodel.h"

#include "ber.h"
#include "parameterforms.h"
#include "snmp/catalogue.h"

#include <algorithm>

// The SNMPv1 agent of a device: requests parsed with the simulator's own BER reader and answered
// from the model's values.
namespace devsim {

namespace {

namespace cat = snmp::catalogue;

using ber::kEnterprise;

struct VarBind
{
    QByteArray oidRaw;
    std::vector<std::uint32_t> oid;
    ber::Tlv value;
    int parameter = 0; // 0 when the OID is not 1.3.6.1.4.1.1507919.1.n.0
};

int parameterOf(const std::vector<std::uint32_t> &oid)
{
    static const std::vector<std::uint32_t> prefix = {1, 3, 6, 1, 4, 1, kEnterprise, 1};
    if (oid.size() != prefix.size() + 2 || !std::equal(prefix.begin(), prefix.end(), oid.begin()) || oid.back() != 0)
        return 0;
    const std::uint32_t n = oid[prefix.size()];
    return n >= 1 && n <= 127 ? static_cast<int>(n) : 0;
}

std::vector<std::uint32_t> oidOf(int parameter)
{
    return {1, 3, 6, 1, 4, 1, kEnterprise, 1, static_cast<std::uint32_t>(parameter), 0};
}

enum ErrorStatus { NoError = 0, TooBig = 1, NoSuchName = 2, BadValue = 3, ReadOnly = 4, GenErr = 5 };

struct Request
{
    QByteArray versionRaw;
    QByteArray community;
    std::uint8_t pduTag = 0;
    QByteArray requestIdRaw;
    std::vector<VarBind> bindings;
};

std::optional<Request> parseRequest(const QByteArray &datagram)
{
    ber::Reader top(datagram);
    const auto message = top.readTlv(ber::Sequence);
    if (!message || !top.atEnd())
        return std::nullopt;
    Request request;
    ber::Reader m(message->content);
    const auto version = m.readTlv(ber::Integer);
    const auto community = m.readTlv(ber::OctetString);
    const auto pdu = m.readTlv();
    if (m.failed() || !m.atEnd())
        return std::nullopt;
    request.versionRaw = version->raw;
    request.community = community->content;
    request.pduTag = pdu->tag;

    ber::Reader p(pdu->content);
    const auto requestId = p.readTlv(ber::Integer);
    p.readInt(); // error-status and error-index of a request carry nothing
    p.readInt();
    const auto list = p.readTlv(ber::Sequence);
    if (p.failed() || !p.atEnd())
        return std::nullopt;
    // The answer echoes the id as it came: one that is no Integer32 (empty, wider than four bytes)
    // would make the answer as malformed as the request.
    if (requestId->content.isEmpty() || requestId->content.size() > 4)
        return std::nullopt;
    request.requestIdRaw = requestId->raw;

    ber::Reader l(list->content);
    while (!l.atEnd()) {
        const auto vb = l.readTlv(ber::Sequence);
        if (!vb)
            return std::nullopt;
        ber::Reader b(vb->content);
        const auto oid = b.readTlv(ber::ObjectId);
        const auto value = b.readTlv();
        if (b.failed() || !b.atEnd())
            return std::nullopt;
        const auto ids = ber::decodeOid(oid->content);
        if (!ids)
            return std::nullopt;
        request.bindings.push_back({oid->raw, *ids, *value, parameterOf(*ids)});
    }
    return request;
}

QByteArray buildResponse(const Request &request, int status, int index, const QByteArray &bindings)
{
    QByteArray pdu = request.requestIdRaw + ber::encodeInt(status) + ber::encodeInt(index)
                     + ber::encode(ber::Sequence, bindings);
    QByteArray message = request.versionRaw + ber::encode(ber::OctetString, request.community)
                         + ber::encode(ber::GetResponse, pdu);
    return ber::encode(ber::Sequence, message);
}

QByteArray echoBindings(const Request &request)
{
    QByteArray out;
    for (const VarBind &vb : request.bindings)
        out += ber::encode(ber::Sequence, vb.oidRaw + vb.value.raw);
    return out;
}

} // namespace

QByteArray DeviceModel::mutatedEcho(int parameter, const QByteArray &wanted) const
{
    QByteArray echo = wanted.isEmpty() ? valueBytes(parameter) : wanted;
    if (echo.isEmpty())
        return QByteArray(1, '\x01');
    // Change the byte the station compares first: the last octet of an address, the one number,
    // the first character of a text.
    const qsizetype at = valueTag(parameter) == ber::IpAddress ? echo.size() - 1 : 0;
    if (valueTag(parameter) == ber::OctetString)
        echo[at] = echo[at] == 'X' ? 'Y' : 'X';
    else
        echo[at] = static_cast<char>(echo[at] ^ 1);
    return echo;
}

int DeviceModel::stallMsFor(const QByteArray &datagram) const
{
    const QMap<int, int> &stalls = m_config.faults.stallOnSet;
    if (stalls.isEmpty())
        return 0;
    const auto request = parseRequest(datagram);
    if (!request || request->pduTag != ber::SetRequest)
        return 0;
    int ms = 0;
    for (const VarBind &vb : request->bindings)
        ms = std::max(ms, stalls.value(vb.parameter));
    return ms;
}

bool DeviceModel::shouldDrop()
{
    const int percent = m_config.faults.dropPercent;
    return percent > 0 && static_cast<int>(m_random.bounded(100)) < percent;
}

std::optional<QByteArray> DeviceModel::handleSnmp(const QByteArray &datagram, SnmpEffects *effects)
{
    const auto request = parseRequest(datagram);
    if (!request)
        return std::nullopt;
    ber::Reader versionReader(request->versionRaw);
    if (versionReader.readInt() != 0)
        return std::nullopt; // SNMPv1 only; other versions are not ours to answer
    if (request->pduTag != ber::GetRequest && request->pduTag != ber::GetNextRequest
        && request->pduTag != ber::SetRequest)
        return std::nullopt;
    // A community is held "!"-padded to 8 bytes; a client may give it with or without the padding.
    const auto matches = [&request](const QByteArray &held) {
        QByteArray bare = held;
        while (bare.endsWith('!'))
            bare.chop(1);
        return request->community == held || (!bare.isEmpty() && request->community == bare);
    };
    const bool readWrite = matches(m_values.at(cat::WriteCommunity));
    const bool readOnly = matches(m_values.at(cat::ReadCommunity));
    // A wrong community, or a Set with the read-only one, gets no answer at all, as v1 agents do.
    if (!readWrite && (!readOnly || request->pduTag == ber::SetRequest))
        return std::nullopt;

    const Faults &f = m_config.faults;
    for (std::size_t i = 0; i < request->bindings.size(); ++i) {
        if (f.silent.contains(request->bindings[i].parameter))
            return std::nullopt;
    }
    for (std::size_t i = 0; i < request->bindings.size(); ++i) {
        const auto it = f.errorStatus.find(request->bindings[i].parameter);
        if (it != f.errorStatus.end())
            return buildResponse(*request, it.value(), int(i) + 1, echoBindings(*request));
    }

    QByteArray bindings;
    if (request->pduTag == ber::GetRequest || request->pduTag == ber::GetNextRequest) {
        for (std::size_t i = 0; i < request->bindings.size(); ++i) {
            const VarBind &vb = request->bindings[i];
            int parameter = vb.parameter;
            QByteArray oidRaw = vb.oidRaw;
            if (request->pduTag == ber::GetNextRequest) {
                // The first parameter of this device whose OID sorts after the one asked for.
                parameter = 0;
                for (int n = 1; n <= 127 && parameter == 0; ++n) {
                    const auto candidate = oidOf(n);
                    if (hasParameter(n) && std::lexicographical_compare(vb.oid.begin(), vb.oid.end(),
                                                                        candidate.begin(), candidate.end()))
                        parameter = n;
                }
                if (parameter)
                    oidRaw = ber::encodeOid(oidOf(parameter));
            }
            if (!parameter || !hasParameter(parameter))
                return buildResponse(*request, NoSuchName, int(i) + 1, echoBindings(*request));
            bindings += ber::encode(ber::Sequence,
                                    oidRaw + ber::encode(valueTag(parameter), valueBytes(parameter)));
        }
        return buildResponse(*request, NoError, 0, bindings);
    }

    // Set: every binding is checked before any is applied, so a refused request changes nothing.
    std::vector<QByteArray> accepted;
    for (std::size_t i = 0; i < request->bindings.size(); ++i) {
        const VarBind &vb = request->bindings[i];
        const Spec *spec = specFor(vb.parameter);
        // v1 has no notWritable: a parameter that cannot be set is noSuchName for a Set.
        if (!vb.parameter || !hasParameter(vb.parameter) || !spec || !spec->writable)
            return buildResponse(*request, NoSuchName, int(i) + 1, echoBindings(*request));
        const auto value = acceptValue(vb.parameter, vb.value.tag, vb.value.content);
        if (!value)
            return buildResponse(*request, BadValue, int(i) + 1, echoBindings(*request));
        accepted.push_back(*value);
    }
    for (std::size_t i = 0; i < request->bindings.size(); ++i) {
        const VarBind &vb = request->bindings[i];
        QByteArray echo;
        if (f.wrong.contains(vb.parameter)) {
            echo = mutatedEcho(vb.parameter, accepted[i]);
        } else {
            if (vb.parameter == cat::SfnOption)
                foldCounters();
            const bool moved = vb.parameter == cat::IpAddress && m_values[cat::IpAddress] != accepted[i];
            m_values[vb.parameter] = accepted[i];
            echo = accepted[i];
            m_setLog.append({vb.parameter, valueText(vb.parameter)});
            if (effects && moved)
                effects->audioMoved = true;
            if (effects && vb.parameter == cat::AgentApply && accepted[i].at(0) == 1)
                effects->applyAgent = true;
        }
        bindings += ber::encode(ber::Sequence, vb.oidRaw + ber::encode(valueTag(vb.parameter), echo));
    }
    if (m_values.count(cat::AgentApply))
        m_values[cat::AgentApply] = QByteArray(1, '\0'); // the apply is an action, not a setting
    return buildResponse(*request, NoError, 0, bindings);
}

} // namespace devsim
