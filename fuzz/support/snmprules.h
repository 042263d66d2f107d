#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The reply-decoding rules written out a second time, plainly, for the harnesses to hold the
// station's decoder to.
namespace fuzzrules {

inline void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

inline std::string spacesTrimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return std::string(text);
}

// "XX:XX:XX:XX:XX:XX", upper-case hexadecimal.
inline bool isMacText(const std::string &text)
{
    if (text.size() != 17)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2 ? c != ':' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// The text a value of this tag decodes to when the reply carries no error.
inline std::string valueText(std::uint8_t parameter, std::uint8_t tag, const std::uint8_t *value, std::size_t length)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    switch (tag) {
    case 0x04:
        if (parameter == 15 && length == 6) {
            for (std::size_t i = 0; i < 6; ++i) {
                if (i)
                    out += ':';
                out += kHex[value[i] >> 4];
                out += kHex[value[i] & 15];
            }
            return out;
        }
        return spacesTrimmed(std::string_view(reinterpret_cast<const char *>(value), length));
    case 0x40:
        if (length < 2)
            return {};
        for (std::size_t i = 0; i < length; ++i)
            out += (i ? "." : "") + std::to_string(value[i]);
        return out;
    case 0x42: {
        if (length < 1 || length > 4)
            return {};
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < length; ++i)
            bits = (bits << 8) | value[i];
        // Four bytes are a signed number; fewer are unsigned.
        return length == 4 ? std::to_string(std::int32_t(bits)) : std::to_string(bits);
    }
    default:
        return {};
    }
}

inline std::string valueText(std::uint8_t parameter, std::uint8_t tag, const std::vector<std::uint8_t> &value)
{
    return valueText(parameter, tag, value.data(), value.size());
}

} // namespace fuzzrules
