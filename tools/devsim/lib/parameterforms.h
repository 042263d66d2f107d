#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// How a simulated device holds each parameter, and the byte forms its values, agent and delay
// responder share.
namespace devsim {

inline constexpr std::uint32_t kCounterModulus = 0x80000000u; // counters stay positive in four bytes

// How the device holds and checks each parameter.
enum class Form { Byte, Ip, Name, Community, Mac, Text, Counter, Signed, Delay };

struct Spec
{
    int number;
    Form form;
    int min = 0;
    int max = 255;
    bool writable = false;
};

// nullptr for a parameter no role has.
const Spec *specFor(int number);
std::uint8_t tagFor(Form form);

std::optional<QByteArray> ipBytes(const QString &text);
QString ipText(const QByteArray &bytes);
QByteArray padded(const QByteArray &bytes, int size, char pad);
// Always four bytes, big-endian two's complement.
QByteArray int32Bytes(std::int32_t value);
// Per-device seed for the wandering values and the drop draw.
std::uint64_t seedOf(const QString &mac);

} // namespace devsim
