/*
 * Reads the process's state from Linux /proc. caught() looks in the hexadecimal SigCgt mask of
 * /proc/PID/status, where signal n is bit n-1. waitUntilCaught polls that mask every 10 ms until
 * the deadline. sendTwoStopsAtOnce stops the process, polls /proc/PID/stat until the state is T,
 * sends both signals and then continues the process.
 */
#include "signalwatch.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <csignal>

namespace {

bool caught(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // A process that has gone away, or a missing SigCgt line, counts as not caught. The caller
    // simply keeps polling until its deadline.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            // mid(7) skips the seven characters of "SigCgt:".
            const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            // For example, SIGTERM is 15, so bit 14 is tested, which is mask value 0x4000.
            return ok && (mask >> (signalNumber - 1)) & 1u;
        }
    }
    return false;
}

} // namespace

bool waitUntilCaught(qint64 pid, int signalNumber, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!caught(pid, signalNumber)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

bool sendTwoStopsAtOnce(qint64 pid, int first, int second)
{
    if (::kill(pid_t(pid), SIGSTOP) != 0)
        return false;
    // Held for certain before the two are sent; a running program could take one at once.
    QDeadlineTimer deadline(15000);
    for (;;) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        // A stat line reads "pid (name) state ...", so the state letter sits two characters after
        // the last ')'.
        const qsizetype close = text.lastIndexOf(')'); // the program's name may hold anything
        if (close > 0 && text.mid(close + 2, 1) == "T")
            break;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    // Both signals stay pending while the process is stopped and are delivered once SIGCONT lets
    // it run.
    return ::kill(pid_t(pid), first) == 0 && ::kill(pid_t(pid), second) == 0 && ::kill(pid_t(pid), SIGCONT) == 0;
}
