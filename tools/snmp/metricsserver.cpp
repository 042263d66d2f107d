/*
 * Answers HTTP scrapes over bare QTcpServer sockets, keeping one Connection record per admitted
 * socket in m_connections. accept admits a socket or refuses it and wires its signals. serve reads
 * and parses one request head and routes it by path. respond writes the whole answer at once and
 * re-arms the timer, and drop forgets and aborts the socket. A connection reads its next pipelined
 * request only after its last answer has been fully written, driven by bytesWritten, so a client
 * never has more than one answer waiting.
 */
#include "metricsserver.h"

#include "exposition.h"
#include "gzipbody.h"
#include "httprequest.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace snmptool {

// The timer is a child of the socket and goes with it. The record itself is deleted by drop or by
// the destructor.
struct MetricsServer::Connection
{
    QTimer *timer = nullptr;
    QByteArray buffer;         // the request head being read
    bool closing = false;      // the last answer is on its way; nothing more is read
};

namespace {

// Codes not listed get "Error".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    }
    return "Error";
}

const QByteArray kTextType = "text/plain; charset=utf-8";

// A closing answer whose body is the reason phrase and a newline, for a socket that has no
// Connection record. For 503 the body "Service Unavailable\n" is 20 bytes, so Content-Length is
// 20.
QByteArray statusOnly(int status)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\nContent-Type: " + kTextType
           + "\r\nContent-Length: " + QByteArray::number(reasonPhrase(status).size() + 1)
           + "\r\nConnection: close\r\n\r\n" + reasonPhrase(status) + '\n';
}

} // namespace

MetricsServer::MetricsServer(Body body, QObject *parent)
    : QObject(parent)
    , m_body(std::move(body))
{
}

MetricsServer::~MetricsServer()
{
    qDeleteAll(m_connections);
}

bool MetricsServer::listen(const ListenAddress &where, QString *error)
{
    // The server is kept only when it binds; on failure it is deleted, so boundAddress stays
    // empty.
    auto *tcp = new QTcpServer(this);
    if (!tcp->listen(where.address, where.port)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(where.address.toString())
                     .arg(where.port)
                     .arg(tcp->errorString());
        delete tcp;
        return false;
    }
    m_tcp = tcp;
    connect(m_tcp, &QTcpServer::newConnection, this, &MetricsServer::accept);
    return true;
}

ListenAddress MetricsServer::boundAddress() const
{
    if (!m_tcp)
        return {};
    return {m_tcp->serverAddress(), m_tcp->serverPort()};
}

void MetricsServer::accept()
{
    while (QTcpSocket *socket = m_tcp->nextPendingConnection()) {
        // A refused socket never enters m_connections, so it is not counted against the limit, and
        // it deletes itself once disconnected.
        if (m_connections.size() >= m_limits.maxConnections) {
            // Said, not silently dropped: a scraper then reports 503 rather than a reset.
            socket->write(statusOnly(503));
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            continue;
        }
        // Unread pipelined requests stay in the kernel: TCP then slows the sender down.
        socket->setReadBufferSize(m_limits.maxHeadBytes + 1);
        auto *connection = new Connection;
        connection->timer = new QTimer(socket);
        connection->timer->setSingleShot(true);
        connection->timer->start(m_limits.idleTimeoutMs);
        // One timer serves both limits; when it fires the connection is dropped, whatever it was
        // doing.
        connect(connection->timer, &QTimer::timeout, socket, [this, socket] { drop(socket); });
        m_connections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        // While bytes are still queued, each write renews the idle timer. Once the queue is empty,
        // a closing connection is shut, and otherwise any waiting request is served.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            Connection *c = m_connections.value(socket);
            if (!c || socket->bytesToWrite() > 0) {
                if (c)
                    c->timer->start(m_limits.idleTimeoutMs); // progress: the reader is alive
                return;
            }
            if (c->closing) {
                socket->disconnectFromHost();
                return;
            }
            c->timer->start(m_limits.idleTimeoutMs);
            serve(socket); // the next pipelined request, if one waits
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        // Bytes may already be waiting when the socket is handed over.
        serve(socket);
    }
}

void MetricsServer::drop(QTcpSocket *socket)
{
    // take() makes drop safe to call twice, for example when disconnected follows abort.
    Connection *connection = m_connections.take(socket);
    if (!connection)
        return;
    delete connection;
    // Signals to this are cut before abort, so the disconnected signal that abort may raise cannot
    // reach drop again.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void MetricsServer::serve(QTcpSocket *socket)
{
    Connection *connection = m_connections.value(socket);
    // One answer at a time: the next request is read only when the last answer has left.
    if (!connection || connection->closing || socket->bytesToWrite() > 0)
        return;
    // The request timer starts only on a request's first byte; later bytes do not extend it.
    const bool wasEmpty = connection->buffer.isEmpty();
    // Reads at most enough to bring the buffer to maxHeadBytes + 1. With the default 16384 and
    // 16000 bytes held, at most 385 more are read.
    connection->buffer += socket->read(m_limits.maxHeadBytes + 1 - connection->buffer.size());
    if (connection->buffer.isEmpty())
        return;
    if (wasEmpty)
        connection->timer->start(m_limits.requestTimeoutMs); // not renewed by more bytes: a slow drip ends

    RequestHead head;
    const HeadStatus status = parseRequestHead(connection->buffer, &head);
    if (status == HeadStatus::Incomplete) {
        // A buffer past the limit with no complete head gets 431 and is closed.
        if (connection->buffer.size() > m_limits.maxHeadBytes)
            respond(socket, *connection, 431, kTextType, "request head too large\n", false, false);
        return;
    }
    // A body is never read, so any request that announces one gets 400 and is closed rather than
    // leaving its bytes to be read as the next head.
    if (status == HeadStatus::Malformed || head.hasBody) {
        respond(socket, *connection, 400, kTextType, "bad request\n", false, false);
        return;
    }
    // Only the parsed head is removed; pipelined bytes after it stay for the next serve.
    connection->buffer.remove(0, head.length);
    const bool headOnly = head.method == "HEAD";
    if (head.method != "GET" && !headOnly) {
        respond(socket, *connection, 405, kTextType, "only GET and HEAD\n", false, head.keepAlive,
                "Allow: GET, HEAD\r\n");
        return;
    }
    if (head.path == "/metrics") {
        ++m_scrapes;
        // The scrape count rises before the body is built, and the body is made afresh for each
        // request.
        const QByteArray body = m_body();
        if (acceptsGzip(head.acceptEncoding))
            respond(socket, *connection, 200, kExpositionContentType, gzipCompress(body), headOnly, head.keepAlive,
                    "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n");
        else
            respond(socket, *connection, 200, kExpositionContentType, body, headOnly, head.keepAlive,
                    "Vary: Accept-Encoding\r\n");
    } else if (head.path == "/-/healthy") {
        respond(socket, *connection, 200, kTextType, "tramelon-snmp serve is Healthy.\n", headOnly, head.keepAlive);
    } else if (head.path == "/-/ready") {
        // With no readiness function set, the endpoint is always ready.
        if (!m_ready || m_ready())
            respond(socket, *connection, 200, kTextType, "tramelon-snmp serve is Ready.\n", headOnly, head.keepAlive);
        else
            respond(socket, *connection, 503, kTextType, "Service Unavailable\n", headOnly, head.keepAlive);
    } else if (head.path == "/") {
        respond(socket, *connection, 200, kTextType, "tramelon-snmp serve: the metrics are at /metrics\n", headOnly,
                head.keepAlive);
    } else {
        respond(socket, *connection, 404, kTextType, "not found\n", headOnly, head.keepAlive);
    }
}

void MetricsServer::respond(QTcpSocket *socket, Connection &connection, int status, const QByteArray &contentType,
                            const QByteArray &body, bool headOnly, bool keepAlive, const QByteArray &extraHeaders)
{
    // Content-Length is the size of the body even for HEAD, which omits the body itself.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\nContent-Type: "
                     + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders;
    if (!keepAlive)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!headOnly)
        out += body;
    // A closing answer makes the bytesWritten handler disconnect once the answer has left. The
    // idle timer then bounds how long a client may take to read it.
    connection.closing = !keepAlive;
    connection.timer->start(m_limits.idleTimeoutMs);
    socket->write(out);
}

} // namespace snmptool
