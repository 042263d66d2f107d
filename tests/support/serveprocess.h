#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// `tramelon-snmp serve` as a process of its own, while the test's event loop keeps serving its
// simulated devices. Stopped with SIGTERM when dropped, killed if it does not end.
class ServeProcess
{
public:
    ServeProcess() = default;
    ~ServeProcess();
    ServeProcess(const ServeProcess &) = delete;
    ServeProcess &operator=(const ServeProcess &) = delete;

    static QString toolPath();

    // Runs `tramelon-snmp serve ARGUMENTS...`.
    void start(const QStringList &arguments);
    // The URL of its "listening on" line, or empty when it ended (or said nothing) first.
    QString waitForListening(int timeoutMs = 15000);
    // Waits for the end; false when it did not end in time.
    bool waitForEnd(int timeoutMs = 15000);

    QProcess &process() { return m_process; }
    // All it has written so far.
    QString out();
    QString err();

private:
    void drain();

    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};
