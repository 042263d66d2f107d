#pragma once

#include <QByteArray>
#include <QString>

// Files at the byte level, for tests that plant exact contents or read back what a writer left.
bool putFile(const QString &path, const QByteArray &bytes);
// The whole file; empty when it cannot be read.
QByteArray fileBytes(const QString &path);
// The permission bits (st_mode & 07777); -1 when the file is not there.
int fileMode(const QString &path);
