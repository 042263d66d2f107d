#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a Qt signal on the event loop. A signal handler may only do
// async-signal-safe work, so it writes the signal number into a pipe that the loop watches. Only
// the first is caught: a second SIGINT or SIGTERM ends the process at once, as if none were watched.
namespace snmptool {

class SignalStop : public QObject
{
    Q_OBJECT
public:
    explicit SignalStop(QObject *parent = nullptr);
    ~SignalStop() override; // restores the previous handlers

    // False (and error()) when the pipe or the handlers could not be set up.
    bool isValid() const { return m_notifier != nullptr; }
    QString error() const { return m_error; }

    // "SIGINT", "SIGTERM", or "a signal".
    static const char *signalName(int signalNumber);

signals:
    void stopRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
    QString m_error;
};

} // namespace snmptool
