#include "devicemodel.h"
#include "trace.h"

#include <cstddef>
#include <cstdint>

// Any datagram at the simulated device's two ports: the BER reader must neither read outside the
// datagram nor fail to terminate, and an answer is always one well-formed message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A fresh device per input, so a crash reproduces from its input alone.
    devsim::DeviceConfig config;
    config.role = devsim::Role::Any;
    config.address = QStringLiteral("127.0.10.1");
    auto model = *devsim::DeviceModel::create(config, [] { return qint64(1000); }, nullptr);
    const QByteArray datagram(reinterpret_cast<const char *>(data), qsizetype(size));
    devsim::SnmpEffects effects;
    if (const auto reply = model.handleSnmp(datagram, &effects)) {
        if (reply->isEmpty() || static_cast<std::uint8_t>(reply->at(0)) != 0x30)
            __builtin_trap();
        (void)devsim::describeSnmp(*reply);
    }
    (void)devsim::describeSnmp(datagram);
    if (const auto reply = model.handleDelay(datagram); reply && reply->size() != 61)
        __builtin_trap();
    (void)devsim::describeDelay(datagram);
    return 0;
}
