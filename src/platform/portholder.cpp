/*
 * Finds the process that holds a UDP port by reading the kernel's socket tables under /proc or a
 * given root. boundInodes collects the inodes of sockets bound to the port, in udp for the address
 * or the wildcard and in udp6 for the wildcard only. udpPortHolder then walks every process's
 * descriptor links for a socket with one of those inodes and names the first match from its comm
 * file.
 */
#include "platform/portholder.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSet>
#include <QtEndian>

namespace platform {

namespace {

// /proc/net/udp prints the address's four bytes, as they lie in memory, as one native 32-bit
// number in hex: 127.0.0.1 is 0100007F on a little-endian machine.
QString procAddress(const QHostAddress &address)
{
    const quint32 asStored = qToBigEndian(address.toIPv4Address());
    // Eight uppercase hex digits, ready to compare with the table's text.
    return QStringLiteral("%1").arg(asStored, 8, 16, QLatin1Char('0')).toUpper();
}

// Socket inodes bound to the port on the address or on every address.
QSet<QString> boundInodes(const QString &table, const QString &address, quint16 port)
{
    QSet<QString> inodes;
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return inodes;
    // The table prints the port as four uppercase hex digits: 161 becomes 00A1.
    const QString wanted = QStringLiteral("%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    file.readLine(); // header
    while (!file.atEnd()) {
        // simplified collapses the column padding so that split yields the fields: field 1 is
        // local address:port and field 9 the inode.
        const QStringList fields = QString::fromLatin1(file.readLine()).simplified().split(QLatin1Char(' '));
        if (fields.size() < 10)
            continue;
        const QString local = fields.at(1);
        const qsizetype colon = local.lastIndexOf(QLatin1Char(':'));
        if (colon < 0 || local.mid(colon + 1).toUpper() != wanted)
            continue;
        const QString host = local.left(colon).toUpper();
        // An all-zero host is a wildcard bind and matches whatever address was asked for; an empty
        // wanted address matches only the wildcard.
        if (host == address || host.count(QLatin1Char('0')) == host.size())
            inodes.insert(fields.at(9));
    }
    return inodes;
}

} // namespace

QString udpPortHolder(const QString &address, quint16 port, const QString &procRoot)
{
    const QHostAddress parsed(address.trimmed());
    // Text that is not IPv4 leaves wanted empty, so only wildcard sockets count.
    const QString wanted = parsed.protocol() == QAbstractSocket::IPv4Protocol ? procAddress(parsed) : QString();
    QSet<QString> inodes = boundInodes(procRoot + QStringLiteral("/net/udp"), wanted, port);
    inodes += boundInodes(procRoot + QStringLiteral("/net/udp6"), QString(), port);
    // An inode of 0 is dropped so that it can match no descriptor.
    inodes.remove(QStringLiteral("0"));
    if (inodes.isEmpty())
        return {};

    const QDir proc(procRoot);
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        // Only numeric entries are process folders.
        pid.toUInt(&numeric);
        if (!numeric)
            continue;
        const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
        // The fd folder of a process whose folder cannot be read lists nothing, so that process is
        // skipped.
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = QFile::symLinkTarget(fds.filePath(fd));
            const QString link = target.isEmpty() ? QString() : QFileInfo(target).fileName();
            if (!link.startsWith(QLatin1String("socket:[")))
                continue;
            // A link reads socket:[12345]; dropping the 8-character prefix and the closing bracket
            // leaves 12345.
            if (!inodes.contains(link.mid(8).chopped(1)))
                continue;
            QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
            // comm ends with a newline, which trimmed removes; an unreadable or empty comm falls
            // back to a generic name.
            QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
            if (name.isEmpty())
                name = QStringLiteral("a program");
            return QStringLiteral("%1 (process %2)").arg(name, pid);
        }
    }
    return {};
}

QString udpPortHolder(const QString &address, quint16 port)
{
    return udpPortHolder(address, port, QStringLiteral("/proc"));
}

} // namespace platform
