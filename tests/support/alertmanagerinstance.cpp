/*
 * Runs a real Alertmanager on loopback for a test, plus a minimal HTTP server to receive what it
 * sends. start() writes a config into a temporary folder that routes every alert to one webhook,
 * launches the program with its output in a log file beside it, and waits on its readiness URL;
 * stop() and the destructor end the process through stopPeer. WebhookReceiver parses each POST out
 * of the bytes a connection delivers, keeps the JSON body and answers 200. freeTcpPort picks a
 * port for the program's listener.
 */
#include "alertmanagerinstance.h"
#include "peerprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

AlertmanagerInstance::~AlertmanagerInstance()
{
    stop();
}

QString AlertmanagerInstance::executable()
{
    return QStandardPaths::findExecutable(QStringLiteral("prometheus-alertmanager"));
}

bool AlertmanagerInstance::start(const QString &address, quint16 port, const QString &webhookUrl)
{
    // m_dir is created with the object; an invalid one means no folder could be made.
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString config = m_dir.filePath(QStringLiteral("alertmanager.yml"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = file.errorString();
        return false;
    }
    // repeat_interval of 1h keeps an unchanged group from being sent again during a test.
    file.write(QStringLiteral("route:\n"
                              "  receiver: test\n"
                              "  group_by: ['alertname', 'mac']\n"
                              "  group_wait: 1s\n"
                              "  group_interval: 1s\n"
                              "  repeat_interval: 1h\n"
                              "receivers:\n"
                              "  - name: test\n"
                              "    webhook_configs:\n"
                              "      - url: '%1'\n")
                   .arg(webhookUrl)
                   .toUtf8());
    file.close();
    // Standard output and errors merge into alertmanager.log, the file waitUntilReady and log()
    // are given.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("alertmanager.log")));
    // An empty cluster address turns the gossip listener (0.0.0.0:9094 by default) off.
    m_process.start(executable(), {QStringLiteral("--config.file=") + config,
                                   QStringLiteral("--storage.path=") + m_dir.filePath(QStringLiteral("data")),
                                   QStringLiteral("--web.listen-address=%1:%2").arg(address).arg(port),
                                   QStringLiteral("--cluster.listen-address="), QStringLiteral("--log.level=warn")});
    // waitForStarted only shows that the process launched, so a missing executable fails here;
    // readiness is checked next.
    if (!m_process.waitForStarted()) {
        m_error = m_process.errorString();
        return false;
    }
    const QUrl ready(QStringLiteral("http://%1:%2/-/ready").arg(address).arg(port));
    // An empty m_error means ready; otherwise it holds waitUntilReady's message.
    m_error = waitUntilReady(m_process, ready, QStringLiteral("alertmanager"), m_dir.filePath(QStringLiteral("alertmanager.log")));
    return m_error.isEmpty();
}

void AlertmanagerInstance::stop()
{
    stopPeer(m_process);
}

QString AlertmanagerInstance::log() const
{
    return logTail(const_cast<QTemporaryDir &>(m_dir).filePath(QStringLiteral("alertmanager.log")));
}

WebhookReceiver::WebhookReceiver(QObject *parent)
    : QObject(parent)
{
    // Each new connection is handled in onConnection for as long as the receiver lives.
    connect(&m_server, &QTcpServer::newConnection, this, &WebhookReceiver::onConnection);
}

bool WebhookReceiver::listen(const QString &address)
{
    // Port 0 lets the system choose; url() reports the port actually taken.
    return m_server.listen(QHostAddress(address), 0);
}

QString WebhookReceiver::url() const
{
    // The /alerts path only appears in the URL handed to Alertmanager; onConnection accepts a POST
    // to any path.
    return QStringLiteral("http://%1:%2/alerts").arg(m_server.serverAddress().toString()).arg(m_server.serverPort());
}

void WebhookReceiver::onConnection()
{
    // Takes every queued connection, since one signal can stand for several.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // The socket deletes itself on disconnect, and because the lambda's context is the socket,
        // the lambda goes with it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // One request at a time per connection: headers, then Content-Length bytes of JSON.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // Bytes left from an earlier readyRead wait in a property of the socket and are joined
            // with the new ones, so a request split across reads completes later.
            QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
            for (;;) {
                const qsizetype end = buffered.indexOf("\r\n\r\n");
                if (end < 0)
                    break;
                qsizetype length = 0;
                // Header names are matched regardless of case; a request without Content-Length
                // counts as having an empty body.
                for (const QByteArray &line : buffered.left(end).split('\n')) {
                    if (line.trimmed().toLower().startsWith("content-length:"))
                        length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
                }
                // Waits for the whole body: headers ending at 100 with Content-Length 50 need 154
                // bytes, end plus the 4-byte blank line plus length.
                if (buffered.size() < end + 4 + length)
                    break;
                // A body that is not a JSON object is still recorded, as an empty QJsonObject.
                m_posts << QJsonDocument::fromJson(buffered.mid(end + 4, length)).object();
                // The loop handles several requests that arrived in one read, one after another.
                buffered.remove(0, end + 4 + length);
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
            }
            socket->setProperty("buffered", buffered);
        });
    }
}

quint16 freeTcpPort(const QString &address)
{
    QTcpServer probe;
    // Returns 0 when the address cannot be bound; the probe closes with the function, releasing
    // the port.
    return probe.listen(QHostAddress(address), 0) ? probe.serverPort() : 0;
}
