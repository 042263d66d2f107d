#include "devicemodel.h"
#include "snmp/berreader.h"
#include "trace.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// One simulated device answers a run of requests: gets, get-nexts and sets of one or several
// parameters with the read or write community (or a wrong one), staged agent settings and their
// apply, faults switched on and off between requests, and now and then a datagram of raw input.
// Every reply is read back with the station's own BER reader, apart from the simulator's: it must
// be one well-formed GetResponse that echoes the request's community and request id, with the
// bindings the request asked for; a refused set changes nothing and an accepted one reads back.
namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const QByteArray &data)
{
    return Bytes(data.begin(), data.end());
}

QByteArray tlv(std::uint8_t tag, const QByteArray &content)
{
    QByteArray out(1, char(tag));
    const qsizetype n = content.size();
    if (n < 0x80) {
        out.append(char(n));
    } else if (n < 0x100) {
        out.append(char(0x81)).append(char(n));
    } else {
        out.append(char(0x82)).append(char(n >> 8)).append(char(n & 0xFF));
    }
    return out + content;
}

QByteArray oidContent(int parameter)
{
    // 1.3.6.1.4.1.1507919.1.n.0; n above 127 takes two bytes.
    QByteArray content = QByteArray::fromHex("2B06010401DC844F01");
    if (parameter > 127)
        content.append(char(0x80 | (parameter >> 7)));
    content.append(char(parameter & 0x7F)).append('\0');
    return content;
}

struct Binding
{
    int parameter = 0;
    std::uint8_t tag = 0x05;
    QByteArray value;
};

struct Sent
{
    QByteArray datagram;
    QByteArray community;
    QByteArray requestIdContent;
    std::uint8_t pdu = 0xA0;
    std::vector<Binding> bindings;
    QByteArray bindingsContent; // the variable-bindings list as sent
};

Sent buildRequest(std::uint8_t pdu, const QByteArray &community, const QByteArray &requestId,
                  const std::vector<Binding> &bindings)
{
    Sent sent{{}, community, requestId, pdu, bindings, {}};
    for (const Binding &b : bindings)
        sent.bindingsContent += tlv(0x30, tlv(0x06, oidContent(b.parameter)) + tlv(b.tag, b.value));
    const QByteArray body = tlv(0x02, requestId) + tlv(0x02, QByteArray(1, '\0')) + tlv(0x02, QByteArray(1, '\0'))
                            + tlv(0x30, sent.bindingsContent);
    sent.datagram = tlv(0x30, tlv(0x02, QByteArray(1, '\0')) + tlv(0x04, community) + tlv(pdu, body));
    return sent;
}

// The parameters the device's role has, found once per input.
std::vector<int> g_parameters;

// Every parameter's value bytes and tag: what a refused request must leave as it was.
std::vector<QByteArray> valuesOf(const devsim::DeviceModel &model)
{
    std::vector<QByteArray> all(128);
    for (int n : g_parameters)
        all[std::size_t(n)] = QByteArray(1, char(model.valueTag(n))) + model.valueBytes(n);
    return all;
}

struct Reply
{
    Bytes raw; // what the elements below point into
    QByteArray community;
    Bytes requestId;
    std::int32_t status = 0;
    std::int32_t index = 0;
    Bytes bindingsContent;
    std::vector<std::pair<std::vector<std::uint32_t>, snmp::BerElement>> bindings;
};

// The reply as the station's reader sees it; every step must succeed.
Reply readReply(const QByteArray &datagram)
{
    Reply reply;
    reply.raw = bytesOf(datagram);
    snmp::BerCursor top(reply.raw);
    auto message = top.enter(snmp::BerSequence);
    check(message.has_value() && top.finish());
    check(message->readInteger32() == 0);
    const auto community = message->read(snmp::BerOctetString);
    check(community.has_value());
    reply.community = QByteArray(reinterpret_cast<const char *>(community->content.data()),
                                 qsizetype(community->content.size()));
    auto pdu = message->enter(0xA2);
    check(pdu.has_value() && message->finish());
    const auto id = pdu->read(snmp::BerInteger);
    check(id.has_value() && !id->content.empty() && id->content.size() <= 4);
    reply.requestId.assign(id->content.begin(), id->content.end());
    const auto status = pdu->readInteger32();
    const auto index = pdu->readInteger32();
    check(status.has_value() && index.has_value());
    reply.status = *status;
    reply.index = *index;
    const auto list = pdu->read(snmp::BerSequence);
    check(list.has_value() && pdu->finish());
    reply.bindingsContent.assign(list->content.begin(), list->content.end());
    if (reply.status == 0) {
        // An answer with values: each binding read in full.
        snmp::BerCursor items(list->content);
        while (!items.atEnd()) {
            auto binding = items.enter(snmp::BerSequence);
            check(binding.has_value());
            const auto oid = binding->read(snmp::BerObjectId);
            check(oid.has_value());
            const auto ids = snmp::berObjectId(oid->content);
            const auto value = binding->read();
            check(ids.has_value() && value.has_value() && binding->finish());
            reply.bindings.emplace_back(*ids, *value);
        }
        check(items.finish());
    }
    return reply;
}

std::vector<std::uint32_t> oidOf(int parameter)
{
    return {1, 3, 6, 1, 4, 1, 1507919, 1, std::uint32_t(parameter), 0};
}

QByteArray contentOf(const snmp::BerElement &element)
{
    return QByteArray(reinterpret_cast<const char *>(element.content.data()), qsizetype(element.content.size()));
}

// A value for a set of the parameter: mostly of its own form, sometimes anything.
Binding pickBinding(FuzzedDataProvider &in, const devsim::DeviceModel &model, bool set)
{
    Binding b;
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        b.parameter = in.ConsumeIntegralInRange(39, 50); // the agent settings
        break;
    case 1:
        b.parameter = in.ConsumeIntegralInRange(0, 200);
        break;
    default:
        b.parameter = in.ConsumeIntegralInRange(1, 127);
    }
    if (!set) {
        b.tag = 0x05;
        return b;
    }
    const std::uint8_t own = model.valueTag(b.parameter);
    b.tag = in.ConsumeIntegralInRange(0, 5) > 0 && own ? own : in.ConsumeIntegral<std::uint8_t>() & 0x5F;
    if ((b.tag & 0x1F) == 0x1F)
        b.tag = 0x04;
    switch (b.tag) {
    case 0x40:
        b.value = QByteArray::fromStdString(in.ConsumeBytesAsString(in.ConsumeBool() ? 4 : in.ConsumeIntegralInRange(0, 6)));
        break;
    case 0x42: {
        const int width = in.ConsumeIntegralInRange(1, 3);
        b.value = QByteArray::fromStdString(in.ConsumeBytesAsString(std::size_t(width)));
        if (b.value.isEmpty())
            b.value = QByteArray(1, '\0');
        break;
    }
    default:
        b.value = QByteArray::fromStdString(in.ConsumeRandomLengthString(24));
    }
    return b;
}

void changeFaults(FuzzedDataProvider &in, devsim::DeviceModel &model)
{
    devsim::Faults &f = model.faults();
    const int parameter = in.ConsumeIntegralInRange(1, 127);
    switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
        f.silent.contains(parameter) ? void(f.silent.remove(parameter)) : void(f.silent.insert(parameter));
        break;
    case 1:
        f.errorStatus.insert(parameter, in.ConsumeIntegralInRange(1, 5));
        break;
    case 2:
        f.errorStatus.remove(parameter);
        break;
    case 3:
        f.wrong.contains(parameter) ? void(f.wrong.remove(parameter)) : void(f.wrong.insert(parameter));
        break;
    default:
        f.audioStopped = in.ConsumeBool();
        f.badRxPerSecond = in.ConsumeIntegralInRange(0, 1000);
    }
}

void checkAnswer(const Sent &sent, const std::optional<QByteArray> &answer, devsim::DeviceModel &model,
                 const std::vector<QByteArray> &before, const devsim::SnmpEffects &effects, bool rightCommunity)
{
    const devsim::Faults &f = model.faults();
    bool silent = false, anyError = false;
    for (const Binding &b : sent.bindings) {
        silent = silent || f.silent.contains(b.parameter);
        anyError = anyError || f.errorStatus.contains(b.parameter);
    }
    if (!rightCommunity || silent) {
        check(!answer.has_value());
        check(valuesOf(model) == before);
        return;
    }
    check(answer.has_value());
    const Reply reply = readReply(*answer);
    check(reply.community == sent.community);
    check(QByteArray(reinterpret_cast<const char *>(reply.requestId.data()), qsizetype(reply.requestId.size()))
          == sent.requestIdContent);
    check(reply.status >= 0 && reply.status <= 5);
    if (reply.status != 0) {
        // An error echoes the request's bindings and points at one of them; nothing changes.
        check(reply.index >= 1 && std::size_t(reply.index) <= sent.bindings.size());
        check(QByteArray(reinterpret_cast<const char *>(reply.bindingsContent.data()),
                         qsizetype(reply.bindingsContent.size()))
              == sent.bindingsContent);
        check(valuesOf(model) == before);
        check(!effects.applyAgent);
        return;
    }
    check(!anyError);
    check(reply.index == 0);
    check(reply.bindings.size() == sent.bindings.size());
    for (std::size_t i = 0; i < sent.bindings.size(); ++i) {
        const Binding &b = sent.bindings[i];
        const auto &[oid, value] = reply.bindings[i];
        if (sent.pdu == 0xA1) { // get-next: a parameter of this device after the one asked
            check(oid.size() == 10 && oid[8] >= 1 && oid[8] <= 127 && std::lexicographical_compare(
                      oidOf(b.parameter).begin(), oidOf(b.parameter).end(), oid.begin(), oid.end()));
            check(value.tag == model.valueTag(int(oid[8])));
            check(contentOf(value) == model.valueBytes(int(oid[8])));
            continue;
        }
        check(oid == oidOf(b.parameter));
        check(value.tag == model.valueTag(b.parameter));
        if (sent.pdu == 0xA0) {
            check(contentOf(value) == model.valueBytes(b.parameter));
        } else if (b.parameter != 50) {
            // A set is echoed with what the device now holds (the last binding of a parameter
            // named twice wins); told to answer wrongly, it echoes something else and keeps its value.
            bool last = true;
            for (std::size_t j = i + 1; j < sent.bindings.size(); ++j)
                last = last && sent.bindings[j].parameter != b.parameter;
            if (f.wrong.contains(b.parameter)) {
                check(contentOf(value) != model.valueBytes(b.parameter));
                check(model.valueBytes(b.parameter) == before[std::size_t(b.parameter)].mid(1));
            } else if (last) {
                check(contentOf(value) == model.valueBytes(b.parameter));
            }
        }
    }
    const std::vector<QByteArray> after = valuesOf(model);
    for (int n : g_parameters) {
        bool named = sent.pdu == 0xA3 && (n == 50);
        for (const Binding &b : sent.bindings)
            named = named || (sent.pdu == 0xA3 && b.parameter == n);
        if (!named)
            check(after[std::size_t(n)] == before[std::size_t(n)]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // A fresh device per input, so a crash reproduces from its input alone.
    devsim::DeviceConfig config;
    static constexpr devsim::Role kRoles[] = {devsim::Role::Encoder, devsim::Role::Decoder, devsim::Role::Any};
    config.role = kRoles[in.ConsumeIntegralInRange(0, 2)];
    config.address = QStringLiteral("127.0.60.1");
    qint64 now = 1000;
    auto created = devsim::DeviceModel::create(config, [&now] { return now; }, nullptr);
    check(created.has_value());
    devsim::DeviceModel &model = *created;
    g_parameters.clear();
    for (int n = 1; n <= 127; ++n)
        if (model.hasParameter(n))
            g_parameters.push_back(n);

    const int steps = in.ConsumeIntegralInRange(1, 12);
    for (int step = 0; step < steps && in.remaining_bytes() > 0; ++step) {
        now += in.ConsumeIntegralInRange(0, 5000);
        const int what = in.ConsumeIntegralInRange(0, 9);
        if (what == 0) {
            changeFaults(in, model);
            continue;
        }
        if (what == 1) {
            // A datagram of raw input: any answer is still one well-formed message.
            const QByteArray raw = QByteArray::fromStdString(in.ConsumeRandomLengthString(200));
            devsim::SnmpEffects effects;
            if (const auto reply = model.handleSnmp(raw, &effects))
                (void)readReply(*reply);
            (void)devsim::describeSnmp(raw);
            if (const auto reply = model.handleDelay(raw))
                check(reply->size() == 61);
            continue;
        }
        // As held now: a set of 40 or 41 changes them from the next request on.
        const QByteArray held[] = {model.readCommunity().toLatin1(), model.writeCommunity().toLatin1()};
        static constexpr std::uint8_t kPdus[] = {0xA0, 0xA1, 0xA3};
        const std::uint8_t pdu = kPdus[in.ConsumeIntegralInRange(0, 2)];
        // Held "!"-padded to 8; sent with or without the padding, or wrong.
        const int who = in.ConsumeIntegralInRange(0, 3);
        QByteArray community = who < 2 ? held[who] : QByteArray::fromStdString(in.ConsumeRandomLengthString(12));
        if (who < 2 && in.ConsumeBool())
            while (community.endsWith('!'))
                community.chop(1);
        const auto holds = [&](const QByteArray &h) {
            QByteArray bare = h;
            while (bare.endsWith('!'))
                bare.chop(1);
            return community == h || (!bare.isEmpty() && community == bare);
        };
        const bool rightCommunity = holds(held[1]) || (pdu != 0xA3 && holds(held[0]));
        // Mostly an Integer32 as SNMPv1 has it; now and then empty or too wide, which is no
        // request an agent can answer.
        const int idLength = in.ConsumeIntegralInRange(0, 9);
        QByteArray requestId = QByteArray::fromStdString(in.ConsumeBytesAsString(std::size_t(idLength)));
        requestId.resize(idLength, '\x01');
        const bool validId = idLength >= 1 && idLength <= 4;
        std::vector<Binding> bindings;
        const int count = in.ConsumeIntegralInRange(1, 4);
        for (int i = 0; i < count; ++i)
            bindings.push_back(pickBinding(in, model, pdu == 0xA3));
        const Sent sent = buildRequest(pdu, community, requestId, bindings);

        const std::vector<QByteArray> before = valuesOf(model);
        devsim::SnmpEffects effects;
        const auto answer = model.handleSnmp(sent.datagram, &effects);
        checkAnswer(sent, answer, model, before, effects, rightCommunity && validId);
        if (effects.applyAgent) {
            // The agent restarts on the staged settings: the ones in force now read as staged.
            const QString address = model.applyStagedAgent();
            check(address == model.stagedAgentAddress());
            check(model.valueBytes(42) == model.valueBytes(46));
            check(model.valueBytes(43) == model.valueBytes(47));
            check(model.valueBytes(45) == model.valueBytes(49));
        }
    }
    return 0;
}
