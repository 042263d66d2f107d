/*
 * The running station listens on a local socket that only its own user may reach. A connection
 * that sends exactly the request line gets the answer line, is closed from this side, and
 * raiseRequested is emitted. requestRaise is the asking side. It writes the request once
 * connected, then runs its own event loop until it has a newline, a full-length answer, an error,
 * a disconnect or the timeout. It is true only for an exact answer line.
 */
#include "station/raisechannel.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

namespace station {

namespace {

const QByteArray kRequest = QByteArrayLiteral("raise\n");
const QByteArray kAnswer = QByteArrayLiteral("raised\n");
constexpr qint64 kLongestLine = 64; // anything longer is not ours

} // namespace

QString raiseSocketPath(const QString &lockPath)
{
    const QFileInfo lock(lockPath);
    // Only the last suffix is replaced, so "/run/s/station.lock" gives "/run/s/station.raise" and
    // "a.b.lock" gives "a.b.raise".
    return lock.dir().filePath(lock.completeBaseName() + QStringLiteral(".raise"));
}

RaiseServer::RaiseServer(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &RaiseServer::onNewConnection);
}

RaiseServer::~RaiseServer()
{
    m_server->close(); // removes the socket file
}

bool RaiseServer::listen(const QString &path)
{
    m_path = path;
    // A socket file left from an earlier run would make listen fail, so it is removed first.
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

QString RaiseServer::errorString() const
{
    return m_server->errorString();
}

void RaiseServer::onNewConnection()
{
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        // A peer that never finishes its line is dropped rather than kept open.
        QTimer::singleShot(2000, client, [client] { client->abort(); });
        connect(client, &QLocalSocket::readyRead, client, [this, client] {
            // A partial line waits for more data; once more than kLongestLine bytes have come
            // without a newline, the peer is dropped.
            if (!client->canReadLine()) {
                if (client->bytesAvailable() > kLongestLine)
                    client->abort();
                return;
            }
            const QByteArray line = client->readLine(kLongestLine);
            // Anything but the exact request line, such as another word or extra text on the line,
            // ends the connection with no answer.
            if (line != kRequest) {
                client->abort();
                return;
            }
            client->write(kAnswer);
            client->flush();
            client->disconnectFromServer();
            // Emitted after the answer is written, so the asker counts as answered whatever the
            // raise itself does.
            emit raiseRequested();
        });
    }
}

bool requestRaise(const QString &path, int timeoutMs)
{
    QLocalSocket socket;
    QEventLoop loop;
    QByteArray answer;
    QObject::connect(&socket, &QLocalSocket::connected, &loop, [&] { socket.write(kRequest); });
    QObject::connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        answer += socket.read(kLongestLine);
        if (answer.endsWith('\n') || answer.size() >= kLongestLine)
            loop.quit();
    });
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    socket.connectToServer(path);
    // A connect that fails at once leaves the socket unconnected with an error set, so the loop is
    // skipped instead of waiting out the timeout.
    if (socket.state() != QLocalSocket::UnconnectedState || socket.error() == QLocalSocket::UnknownSocketError)
        loop.exec();
    // Bytes that came with the disconnect are added; any text beyond "raised\n" makes the result
    // false.
    if (socket.isOpen())
        answer += socket.readAll();
    return answer == kAnswer;
}

} // namespace station
