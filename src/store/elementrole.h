#pragma once

#include <QString>

#include <cstdint>

// An element's role, and the only place that turns it into text or back: the record's "role"
// value and the caption the windows, the fleet view and the command line show.
namespace store {

enum class Role : std::uint8_t { Unknown, Encoder, Decoder };

// The stored "role": a whole number with blanks around it ignored, 1 an ENCODER and 2 a DECODER
// ("02" and " 2 " too); anything else, a missing key included, is Unknown.
Role roleFromStored(const QString &stored);
// What the record holds for a role: "1" or "2"; empty for Unknown, which is never written.
QString storedRoleText(Role role);

// "ENCODER", "DECODER" or "UNKNOWN": shown, never read back.
QString roleCaption(Role role);

} // namespace store
