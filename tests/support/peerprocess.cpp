/*
 * Helpers that wait for, stop and diagnose an external program started by a test, whose output is
 * in a log file.
 */
#include "peerprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

QString waitUntilReady(QProcess &process, const QUrl &ready, const QString &program, const QString &logPath)
{
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // Checked on each round, so a program that exits early is reported at once with its log
        // instead of after 30 s.
        if (process.state() == QProcess::NotRunning)
            return program + QStringLiteral(" ended at start:\n") + logTail(logPath);
        // A fresh manager for each attempt. Each request waits up to 5 s, and a hanging request
        // counts as not ready.
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(ready));
        const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000);
        const bool ok = finished && reply->error() == QNetworkReply::NoError;
        delete reply;
        if (ok)
            return {};
        QTest::qWait(200);
    }
    return program + QStringLiteral(" was not ready within 30 s:\n") + logTail(logPath);
}

void stopPeer(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // A polite terminate comes first; kill only after 10 s, followed by up to 5 s more waiting.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString logTail(const QString &logPath)
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the last 4000 bytes are kept, which may split a UTF-8 character at the start.
    return QString::fromUtf8(file.readAll().right(4000));
}
