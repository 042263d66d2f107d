#include "metricsserver.h"

#include "exposition.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>

namespace snmptool {

MetricsServer::MetricsServer(Body body, QObject *parent)
    : QObject(parent)
    , m_body(std::move(body))
    , m_http(new QHttpServer(this))
{
    m_http->route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get, [this] {
        ++m_scrapes;
        return QHttpServerResponse(QByteArray(kExpositionContentType), m_body());
    });
    m_http->route(QStringLiteral("/"), QHttpServerRequest::Method::Get, [] {
        return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"),
                                   QByteArrayLiteral("tramelon-snmp serve: the metrics are at /metrics\n"));
    });
}

MetricsServer::~MetricsServer() = default;

bool MetricsServer::listen(const ListenAddress &where, QString *error)
{
    // Our own QTcpServer, so a refused bind tells why (the convenience listen() only says 0).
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
    m_http->bind(m_tcp);
    return true;
}

ListenAddress MetricsServer::boundAddress() const
{
    if (!m_tcp)
        return {};
    return {m_tcp->serverAddress(), m_tcp->serverPort()};
}

} // namespace snmptool
