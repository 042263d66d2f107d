/*
 * Byte-level file helpers: a write that truncates, a read that returns all or nothing, and the
 * POSIX permission bits read through stat.
 */
#include "filebytes.h"

#include <QFile>

#include <sys/stat.h>

bool putFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Success needs every byte written; a short write reports false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int fileMode(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}
