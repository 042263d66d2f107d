#pragma once

#include <QProcess>
#include <QString>
#include <QUrl>

// A real peer program started by a test (Prometheus, Alertmanager), its output in a log file.

// Asks `ready` until it answers without error, for at most 30 s while `process` runs. Empty when
// ready; otherwise why, naming the program and ending with the tail of its log.
QString waitUntilReady(QProcess &process, const QUrl &ready, const QString &program, const QString &logPath);
// Terminates the program, killing it when it does not end within 10 s.
void stopPeer(QProcess &process);
// The last 4,000 bytes of the log, or nothing when it cannot be read.
QString logTail(const QString &logPath);
