#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

// Debian's real Alertmanager (prometheus-alertmanager), run by a test on loopback with one
// webhook receiver, alerts grouped per element and sent a second after they fire; clustering off,
// so nothing listens beyond the given address. Stopped and removed with the object.
class AlertmanagerInstance
{
public:
    AlertmanagerInstance() = default;
    ~AlertmanagerInstance();
    AlertmanagerInstance(const AlertmanagerInstance &) = delete;
    AlertmanagerInstance &operator=(const AlertmanagerInstance &) = delete;

    // The program on PATH, empty when it is not installed.
    static QString executable();

    // Listens on address:port, sends to `webhookUrl`; waits until it says it is ready.
    bool start(const QString &address, quint16 port, const QString &webhookUrl);
    void stop();
    QString error() const { return m_error; }
    QString log() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
};

// The receiving end of a webhook: takes each POST's JSON body and answers 200. Requests come
// in over the test's event loop.
class WebhookReceiver : public QObject
{
public:
    explicit WebhookReceiver(QObject *parent = nullptr);
    bool listen(const QString &address);
    QString url() const;
    // Every body received, oldest first.
    const QList<QJsonObject> &posts() const { return m_posts; }

private:
    void onConnection();

    QTcpServer m_server;
    QList<QJsonObject> m_posts;
};

// A TCP port nobody listens on at `address` now (the system's choice), for a program that must
// be given one.
quint16 freeTcpPort(const QString &address);
