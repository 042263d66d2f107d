#pragma once

#include <cstdint>
#include <span>

// Whether a datagram is the answer to one GetRequest: a version-1 GetResponse carrying the request
// id that was sent and a binding about the parameter that was asked. The sender's address and port
// are the caller's to check.
namespace station {

bool replyAnswers(std::span<const std::uint8_t> reply, std::uint8_t requestId, std::uint8_t parameter);

} // namespace station
