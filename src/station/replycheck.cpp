#include "station/replycheck.h"

namespace station {

namespace {

// 1.3.6.1.4.1.1507919.1 as the station encodes it.
constexpr std::uint8_t kOidPrefix[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0xDC, 0x84, 0x4F, 0x01};

} // namespace

bool replyAnswers(std::span<const std::uint8_t> reply, std::uint8_t requestId, std::uint8_t parameter)
{
    // Every length the station's requests carry is short-form, and so is the device's echo.
    std::size_t at = 0;
    const auto byte = [&reply, &at](std::uint8_t &out) {
        if (at >= reply.size())
            return false;
        out = reply[at++];
        return true;
    };
    const auto expect = [&byte](std::uint8_t wanted) {
        std::uint8_t b = 0;
        return byte(b) && b == wanted;
    };
    // A short-form length that fits in what is left.
    const auto length = [&byte, &reply, &at](std::size_t &out) {
        std::uint8_t b = 0;
        if (!byte(b) || b >= 0x80 || at + b > reply.size())
            return false;
        out = b;
        return true;
    };
    std::size_t n = 0;
    if (!expect(0x30) || !length(n) || at + n != reply.size())
        return false;
    if (!expect(0x02) || !expect(0x01) || !expect(0x00)) // version 1 (0)
        return false;
    if (!expect(0x04) || !length(n))
        return false;
    at += n; // community
    if (!expect(0xA2) || !length(n) || at + n != reply.size())
        return false;
    if (!expect(0x02) || !expect(0x01) || !expect(requestId))
        return false;
    for (int i = 0; i < 2; ++i) { // error-status, error-index
        if (!expect(0x02) || !length(n))
            return false;
        at += n;
    }
    if (!expect(0x30) || !length(n) || !expect(0x30) || !length(n) || !expect(0x06) || !expect(0x0B))
        return false;
    for (const std::uint8_t b : kOidPrefix) {
        if (!expect(b))
            return false;
    }
    return expect(parameter) && expect(0x00);
}

} // namespace station
