#pragma once

#include "listenaddress.h"

#include <QByteArray>
#include <QHash>
#include <QObject>

#include <functional>

class QTcpServer;
class QTcpSocket;
class QTimer;

// serve's HTTP endpoint: GET /metrics (made afresh for each scrape, gzipped when asked),
// /-/healthy and /-/ready as Prometheus's own components answer them, and a pointer at /.
//
// Written over QTcpServer rather than Qt HTTP Server: Qt HTTP Server 6.4 keeps idle connections
// for ever, reads every pipelined request of a client that never reads its answers, and has no
// limit on header size or time, so a handful of careless or hostile clients stop all scrapes.
// A scrape endpoint needs only GET and HEAD without a body, which a small responder does with
// every limit in sight.
namespace snmptool {

struct HttpLimits
{
    int maxConnections = 256;     // open at once; a client over it gets 503 and is closed
    int idleTimeoutMs = 60000;    // a kept-alive connection with no request, or an answer not read
    int requestTimeoutMs = 10000; // from a request's first byte to the end of its head
    int maxHeadBytes = 16384;     // a longer request head is answered 431 and closed
};

class MetricsServer : public QObject
{
    Q_OBJECT
public:
    using Body = std::function<QByteArray()>;

    explicit MetricsServer(Body body, QObject *parent = nullptr);
    ~MetricsServer() override;

    // Before listen(). The defaults suit a scrape every few seconds from a few Prometheus servers.
    void setLimits(const HttpLimits &limits) { m_limits = limits; }
    // /-/ready answers 200 once this says so (the first poll round done), 503 before; always
    // ready when unset.
    void setReadiness(std::function<bool()> ready) { m_ready = std::move(ready); }

    // Binds and starts answering; the reason (address, port, system error) when it cannot.
    bool listen(const ListenAddress &where, QString *error);
    // The address and port in force (the port chosen by the system when 0 was asked).
    ListenAddress boundAddress() const;
    int scrapes() const { return m_scrapes; }
    int openConnections() const { return int(m_connections.size()); }

private:
    struct Connection;
    void accept();
    void serve(QTcpSocket *socket);
    void respond(QTcpSocket *socket, Connection &connection, int status, const QByteArray &contentType,
                 const QByteArray &body, bool headOnly, bool keepAlive, const QByteArray &extraHeaders = {});
    void drop(QTcpSocket *socket);

    Body m_body;
    std::function<bool()> m_ready;
    HttpLimits m_limits;
    QTcpServer *m_tcp = nullptr;
    QHash<QTcpSocket *, Connection *> m_connections;
    int m_scrapes = 0;
};

} // namespace snmptool
