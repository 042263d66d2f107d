// The audit log reader over arbitrary bytes: the station's view and anyone's copy of the file read
// through it. Every entry it accepts must write back as one line that reads as the same entry,
// and a file can never give more entries than it has whole lines.
#include "provisioning/auditentry.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    provisioning::AuditReading reading;
    provisioning::readAuditLines(bytes, {}, reading);
    if (reading.entries.size() > bytes.count('\n'))
        std::abort();
    for (const provisioning::AuditEntry &entry : reading.entries) {
        const QByteArray line = entry.toLine();
        if (line.count('\n') != 1 || !line.endsWith('\n'))
            std::abort();
        const auto again = provisioning::AuditEntry::fromLine(line);
        if (!again || !(*again == entry))
            std::abort();
    }
    // A filter keeps a subset, never more.
    provisioning::AuditReading one;
    provisioning::readAuditLines(bytes, QStringLiteral("2E:8B:F2:00:00:01"), one);
    if (one.entries.size() > reading.entries.size() || one.skipped != reading.skipped)
        std::abort();
    return 0;
}
