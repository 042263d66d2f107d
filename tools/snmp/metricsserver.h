#pragma once

#include "listenaddress.h"

#include <QByteArray>
#include <QObject>

#include <functional>

class QHttpServer;
class QTcpServer;

// GET /metrics over Qt HTTP Server; the body is made afresh for each scrape.
namespace snmptool {

class MetricsServer : public QObject
{
    Q_OBJECT
public:
    using Body = std::function<QByteArray()>;

    explicit MetricsServer(Body body, QObject *parent = nullptr);
    ~MetricsServer() override;

    // Binds and starts answering; the reason (address, port, system error) when it cannot.
    bool listen(const ListenAddress &where, QString *error);
    // The address and port in force (the port chosen by the system when 0 was asked).
    ListenAddress boundAddress() const;
    int scrapes() const { return m_scrapes; }

private:
    Body m_body;
    QHttpServer *m_http = nullptr;
    QTcpServer *m_tcp = nullptr;
    int m_scrapes = 0;
};

} // namespace snmptool
