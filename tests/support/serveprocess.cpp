/*
 * Runs the serve tool as a child process. Its stdout and stderr are collected into m_out and m_err
 * by drain(), which every reader calls first. This way, output read while waiting for the
 * "listening on" line is still there for out() and err() later.
 */
#include "serveprocess.h"

#include <QDeadlineTimer>
#include <QTest>

ServeProcess::~ServeProcess()
{
    // Sends SIGTERM (terminate) first and gives the process 5 s to end. Only after that is it
    // killed.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QString ServeProcess::toolPath()
{
    // The path is fixed at build time by the TRAMELON_BINARY_DIR macro.
    return QStringLiteral(TRAMELON_BINARY_DIR "/tools/snmp/tramelon-snmp");
}

void ServeProcess::start(const QStringList &arguments)
{
    m_process.start(toolPath(), QStringList{QStringLiteral("serve")} + arguments);
}

QString ServeProcess::waitForListening(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        drain();
        const qsizetype at = m_out.indexOf("listening on ");
        const qsizetype end = at < 0 ? -1 : m_out.indexOf('\n', at);
        if (end > 0)
            return QString::fromUtf8(m_out.mid(at + 13, end - at - 13));
        // Stops waiting at once when the process has ended without printing that line.
        if (m_process.state() == QProcess::NotRunning)
            return {};
        // qWait keeps the test's event loop running, so the simulated devices can answer the tool
        // meanwhile.
        QTest::qWait(20);
    }
    return {};
}

bool ServeProcess::waitForEnd(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    // Drains again after the end, so out() and err() include the last output.
    drain();
    return m_process.state() == QProcess::NotRunning;
}

QString ServeProcess::out()
{
    drain();
    return QString::fromUtf8(m_out);
}

QString ServeProcess::err()
{
    drain();
    return QString::fromUtf8(m_err);
}

void ServeProcess::drain()
{
    m_out += m_process.readAllStandardOutput();
    m_err += m_process.readAllStandardError();
}
