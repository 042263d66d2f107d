#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Appending whole lines to a log file the programs keep (the event log, the audit log): a reader
// never meets half a line written by us, whatever fails or whoever dies mid-write.
namespace platform {

struct LineFile
{
    QString path;
    qint64 rotateBytes = 10 * 1024 * 1024; // a line that would take the file past this rotates it first
    int keep = 1;                           // rotated files kept: path.1 (newest) ... path.keep
    bool sync = false;                      // fsync after each line: it must be on disk before going on
};

// Why an append (or the check before one) failed: the step and the errno.
struct AppendFailure
{
    QString step; // "open", "not a regular file", "rotate", "write", "sync", "close"
    int error = 0;

    // "write: No space left on device"
    QString text() const;
};

// Appends `line` (ending with '\n', no other line break inside). The file is created with mode
// 0600 and opened without following a link; a write that fails part-way is cut back to where it
// began, and a file that does not end with a line break (a writer killed mid-line) gets one before
// our line, so the fragment stays a line of its own that a reader skips.
[[nodiscard]] std::optional<AppendFailure> appendWholeLine(const LineFile &file, const QByteArray &line);

// Whether an append could be made now: the file opens (created if missing, 0600) as a regular
// file for appending, and its folder takes a rotation when one is due. Writes nothing.
[[nodiscard]] std::optional<AppendFailure> checkAppendable(const LineFile &file);

// path.N, the Nth rotated file (1 the newest).
QString rotatedLinePath(const QString &path, int n);

} // namespace platform
