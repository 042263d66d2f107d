/*
 * Checks the metrics HTTP endpoint in two ways. parseRequestHead is fed raw request bytes and its
 * fields are compared row by row, and a MetricsServer listening on a loopback address is driven
 * over real sockets by a raw Client that writes bytes exactly as given and splits answers by
 * Content-Length. The answers test checks status, content type, encoding (undone with the system
 * gzip tool) and whether the body callback ran. keepAliveServesInTurn checks that pipelined
 * requests are answered in order. survivesClients sets tight HttpLimits, runs one misbehaving
 * client and then proves a normal gzipped scrape still works.
 */
#include "gzipbody.h"
#include "httprequest.h"
#include "metricsserver.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

using namespace snmptool;

namespace {

// Every server listens here on port 0, and the real port is taken from boundAddress, so runs never
// clash over a fixed port.
const QHostAddress kHost(QStringLiteral("127.0.83.1"));

// One raw client: what it sends is exactly what the test wrote, and nothing is read for it.
class Client
{
public:
    // qWaitFor spins the event loop until the socket connects, returning false after 5 s.
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(kHost, port);
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    // flush pushes the bytes to the socket at once instead of waiting for the event loop; the test
    // never waits for them to be written.
    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // Reads until one whole answer (head and Content-Length bytes of body) is in, or the time is up.
    QByteArray answer(int timeoutMs = 5000)
    {
        // Bytes are gathered into m_in until a head end is found. The body length comes from
        // Content-Length, whose value starts 16 bytes after the lowercased "content-length: " and
        // runs to the next CR: "Content-Length: 19\r\n" gives 19. With no such header the length
        // is 0. Bytes past one answer stay in m_in for the next call, which is what lets pipelined
        // answers be taken one at a time.
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            m_in += m_socket.readAll();
            const qsizetype headEnd = m_in.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                const QByteArray head = m_in.left(headEnd + 4);
                const qsizetype at = head.toLower().indexOf("content-length: ");
                const qsizetype length = at < 0 ? 0 : head.mid(at + 16, head.indexOf('\r', at) - at - 16).toLongLong();
                // A HEAD answer announces a Content-Length but carries no body, so waiting for
                // those bytes would time out.
                const bool headOnly = m_headOnly;
                const qsizetype whole = headEnd + 4 + (headOnly ? 0 : length);
                if (m_in.size() >= whole) {
                    const QByteArray one = m_in.left(whole);
                    m_in.remove(0, whole);
                    return one;
                }
            }
            // A closed socket with nothing left to read ends the wait early and yields an empty
            // answer, which statusOf turns into 0.
            if (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0)
                break;
            // qWait runs the event loop, which is what lets readAll see new bytes.
            QTest::qWait(5);
        }
        return {};
    }
    // True when the server closed the connection within the time.
    bool closedWithin(int timeoutMs)
    {
        // Bytes are still drained while waiting, so an answer the server sends just before closing
        // (the 431 row) stays available through received().
        return QTest::qWaitFor(
            [this] {
                m_in += m_socket.readAll();
                return m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
    }
    // The flag stays set for every later answer on this client.
    void setHeadOnly(bool headOnly) { m_headOnly = headOnly; }
    QTcpSocket &socket() { return m_socket; }
    const QByteArray &received() const { return m_in; }

private:
    QTcpSocket m_socket;
    // Holds received bytes that no answer call has returned yet.
    QByteArray m_in;
    bool m_headOnly = false;
};

// Takes the three digits after "HTTP/1.1 ". An empty answer or any other version gives 0.
int statusOf(const QByteArray &answer)
{
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

QByteArray headerOf(const QByteArray &answer, const QByteArray &name)
{
    // The head is cut to just after the last header line's CRLF. Splitting on LF leaves CRs
    // behind, which trimmed removes. The name match ignores case and the first matching line wins;
    // an absent header gives empty, which is what rows expecting no Content-Encoding compare
    // against.
    const QByteArray head = answer.left(answer.indexOf("\r\n\r\n") + 2);
    for (const QByteArray &line : head.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

QByteArray bodyOf(const QByteArray &answer)
{
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

// Decompression goes through an external gzip -dc, so that tool must be on the path. A failure
// returns marker text, so the comparison fails visibly instead of matching an empty body.
QByteArray gunzip(const QByteArray &data)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc")});
    if (!gzip.waitForStarted())
        return "gzip did not start";
    gzip.write(data);
    gzip.closeWriteChannel();
    gzip.waitForFinished(30000);
    return gzip.exitCode() == 0 ? gzip.readAllStandardOutput() : QByteArray("gzip refused it");
}

QByteArray get(const QByteArray &path, const QByteArray &more = {})
{
    // Extra header lines in more must each end in CRLF; the final CRLF closes the head.
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.83.1\r\n" + more + "\r\n";
}

} // namespace

class TestHttpEndpoint : public QObject
{
    Q_OBJECT
private slots:
    void requestHeads_data();
    void requestHeads();
    void answers_data();
    void answers();
    void keepAliveServesInTurn();
    void survivesClients_data();
    void survivesClients();
};

void TestHttpEndpoint::requestHeads_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("keepAlive");
    QTest::addColumn<QByteArray>("acceptEncoding");
    QTest::addColumn<bool>("hasBody");
    // The status enum is stored as int so the data column can hold it.
    const int complete = int(HeadStatus::Complete);
    const int incomplete = int(HeadStatus::Incomplete);
    const int malformed = int(HeadStatus::Malformed);
    // The scrape row's Accept-Encoding must come back as "gzip", and keep-alive is the HTTP/1.1
    // default.
    QTest::newRow("Prometheus's scrape")
        << QByteArray("GET /metrics HTTP/1.1\r\nHost: a\r\nAccept: text/plain;version=0.0.4;q=1,*/*;q=0.1\r\n"
                      "Accept-Encoding: gzip\r\nUser-Agent: Prometheus/2.42.0\r\nX-Prometheus-Scrape-Timeout-Seconds: 10\r\n\r\n")
        << complete << QByteArray("GET") << QByteArray("/metrics") << true << QByteArray("gzip") << false;
    // HTTP/1.0 closes unless the client sends Connection: Keep-Alive, as the next row shows.
    QTest::newRow("HTTP/1.0 closes") << QByteArray("GET / HTTP/1.0\r\n\r\n") << complete << QByteArray("GET")
                                     << QByteArray("/") << false << QByteArray() << false;
    QTest::newRow("HTTP/1.0 kept alive when asked")
        << QByteArray("GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n") << complete << QByteArray("GET")
        << QByteArray("/") << true << QByteArray() << false;
    // close is found as one token of a comma list, not only as the whole value.
    QTest::newRow("HTTP/1.1 asked to close") << QByteArray("HEAD /-/ready HTTP/1.1\r\nConnection: x, close\r\n\r\n")
                                             << complete << QByteArray("HEAD") << QByteArray("/-/ready") << false
                                             << QByteArray() << false;
    // Bare LF line ends are accepted, and leading blank lines are skipped, per the next row.
    QTest::newRow("bare line feeds") << QByteArray("GET /metrics HTTP/1.1\nHost: a\n\n") << complete
                                     << QByteArray("GET") << QByteArray("/metrics") << true << QByteArray() << false;
    QTest::newRow("blank lines before") << QByteArray("\r\n\r\nGET /metrics HTTP/1.1\r\n\r\n") << complete
                                        << QByteArray("GET") << QByteArray("/metrics") << true << QByteArray()
                                        << false;
    // The query, including its bracket characters, is dropped from path.
    QTest::newRow("query dropped") << QByteArray("GET /metrics?name[]=x HTTP/1.1\r\n\r\n") << complete
                                   << QByteArray("GET") << QByteArray("/metrics") << true << QByteArray() << false;
    // Repeated Accept-Encoding lines are joined with a comma in their order, with header names
    // matched regardless of case.
    QTest::newRow("two Accept-Encoding lines")
        << QByteArray("GET / HTTP/1.1\r\nAccept-Encoding: br\r\naccept-encoding: gzip\r\n\r\n") << complete
        << QByteArray("GET") << QByteArray("/") << true << QByteArray("br,gzip") << false;
    // hasBody comes from a positive Content-Length or chunked transfer encoding. A length of 0
    // counts as no body.
    QTest::newRow("a body") << QByteArray("POST /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello") << complete
                            << QByteArray("POST") << QByteArray("/metrics") << true << QByteArray() << true;
    QTest::newRow("chunked") << QByteArray("GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << complete
                             << QByteArray("GET") << QByteArray("/") << true << QByteArray() << true;
    QTest::newRow("empty body") << QByteArray("GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << complete
                                << QByteArray("GET") << QByteArray("/") << true << QByteArray() << false;
    // A head without its blank line is Incomplete rather than Malformed, and so is a lone CRLF.
    QTest::newRow("head not ended") << QByteArray("GET /metrics HTTP/1.1\r\nHost: a\r\n") << incomplete
                                    << QByteArray() << QByteArray() << false << QByteArray() << false;
    QTest::newRow("nothing yet") << QByteArray("\r\n") << incomplete << QByteArray() << QByteArray() << false
                                 << QByteArray() << false;
    // An HTTP/2 preface, an absolute-form target, a blank before the colon, a folded continuation
    // line, a negative length and a doubled blank in the request line are all Malformed.
    QTest::newRow("HTTP/2 preface") << QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") << malformed << QByteArray()
                                    << QByteArray() << false << QByteArray() << false;
    QTest::newRow("absolute target") << QByteArray("GET http://a/metrics HTTP/1.1\r\n\r\n") << malformed
                                     << QByteArray() << QByteArray() << false << QByteArray() << false;
    QTest::newRow("blank before colon") << QByteArray("GET / HTTP/1.1\r\nHost : a\r\n\r\n") << malformed
                                        << QByteArray() << QByteArray() << false << QByteArray() << false;
    QTest::newRow("folded line") << QByteArray("GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n") << malformed << QByteArray()
                                 << QByteArray() << false << QByteArray() << false;
    QTest::newRow("negative length") << QByteArray("GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << malformed
                                     << QByteArray() << QByteArray() << false << QByteArray() << false;
    QTest::newRow("two blanks in the request line") << QByteArray("GET  /metrics HTTP/1.1\r\n\r\n") << malformed
                                                    << QByteArray() << QByteArray() << false << QByteArray() << false;
    // The length is given explicitly because the literal holds a zero byte, which would otherwise
    // end it early.
    QTest::newRow("binary") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15) << malformed
                            << QByteArray() << QByteArray() << false << QByteArray() << false;
}

void TestHttpEndpoint::requestHeads()
{
    QFETCH(QByteArray, data);
    QFETCH(int, status);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(bool, keepAlive);
    QFETCH(QByteArray, acceptEncoding);
    QFETCH(bool, hasBody);
    RequestHead head;
    QCOMPARE(int(parseRequestHead(data, &head)), status);
    // Fields are only meaningful for a Complete head, so other statuses stop here.
    if (status != int(HeadStatus::Complete))
        return;
    QCOMPARE(head.method, method);
    QCOMPARE(head.path, path);
    QCOMPARE(head.keepAlive, keepAlive);
    QCOMPARE(head.acceptEncoding, acceptEncoding);
    QCOMPARE(head.hasBody, hasBody);
    // The length covers the head only, so a pipelined request after it is not eaten.
    QVERIFY(data.left(head.length).endsWith("\n\n") || data.left(head.length).endsWith("\r\n\r\n"));
}

// ready feeds the readiness callback. /-/healthy answers 200 even when not ready, while /-/ready
// answers 503. body is compared after gzip decoding when encoding is set.
void TestHttpEndpoint::answers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body"); // after decoding
    QTest::addColumn<QByteArray>("encoding");
    const QByteArray exposition = "text/plain; version=0.0.4";
    const QByteArray text = "text/plain; charset=utf-8";
    const QByteArray metrics = "# TYPE x gauge\nx 1\n";
    QTest::newRow("metrics") << get("/metrics") << true << 200 << exposition << metrics << QByteArray();
    QTest::newRow("metrics gzipped") << get("/metrics", "Accept-Encoding: gzip\r\n") << true << 200 << exposition
                                     << metrics << QByteArray("gzip");
    // q=0 refuses gzip, so the answer goes out uncompressed.
    QTest::newRow("gzip refused by quality") << get("/metrics", "Accept-Encoding: gzip;q=0\r\n") << true << 200
                                             << exposition << metrics << QByteArray();
    QTest::newRow("metrics with a query") << get("/metrics?x=1") << true << 200 << exposition << metrics
                                          << QByteArray();
    QTest::newRow("HEAD metrics") << QByteArray("HEAD /metrics HTTP/1.1\r\n\r\n") << true << 200 << exposition
                                  << QByteArray() << QByteArray();
    QTest::newRow("healthy") << get("/-/healthy") << false << 200 << text
                             << QByteArray("tramelon-snmp serve is Healthy.\n") << QByteArray();
    QTest::newRow("ready") << get("/-/ready") << true << 200 << text << QByteArray("tramelon-snmp serve is Ready.\n")
                           << QByteArray();
    QTest::newRow("not ready yet") << get("/-/ready") << false << 503 << text << QByteArray("Service Unavailable\n")
                                   << QByteArray();
    // Paths are matched whole: a longer name or a path below /metrics both give 404.
    QTest::newRow("unknown path") << get("/metricsx") << true << 404 << text << QByteArray("not found\n")
                                  << QByteArray();
    QTest::newRow("path below") << get("/metrics/x") << true << 404 << text << QByteArray("not found\n")
                                << QByteArray();
    // POST is refused with 405 even with an empty body.
    QTest::newRow("POST") << QByteArray("POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << true << 405 << text
                          << QByteArray("only GET and HEAD\n") << QByteArray();
    QTest::newRow("DELETE") << QByteArray("DELETE /metrics HTTP/1.1\r\n\r\n") << true << 405 << text
                            << QByteArray("only GET and HEAD\n") << QByteArray();
    // The Content-Length header is followed by the head's end and then three body bytes, which
    // makes a GET with a body and a 400.
    QTest::newRow("a body on GET") << get("/metrics", "Content-Length: 3\r\n") + "abc" << true << 400 << text
                                   << QByteArray("bad request\n") << QByteArray();
    QTest::newRow("garbage") << QByteArray("\x16\x03\x01\r\n\r\n") << true << 400 << text
                             << QByteArray("bad request\n") << QByteArray();
}

void TestHttpEndpoint::answers()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, ready);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, encoding);
    // made counts calls of the body callback; the callback's text is 19 bytes.
    int made = 0;
    MetricsServer server([&made] {
        ++made;
        return QByteArray("# TYPE x gauge\nx 1\n");
    });
    server.setReadiness([ready] { return ready; });
    QString error;
    QVERIFY2(server.listen({kHost, 0}, &error), qPrintable(error));
    Client client;
    QVERIFY(client.connectTo(server.boundAddress().port));
    // Must be set before the answer is read, or the client would wait for a body that never comes.
    client.setHeadOnly(request.startsWith("HEAD"));
    client.send(request);
    const QByteArray answer = client.answer();
    QCOMPARE(statusOf(answer), status);
    QCOMPARE(headerOf(answer, "Content-Type"), contentType);
    QCOMPARE(headerOf(answer, "Content-Encoding"), encoding);
    const QByteArray received = bodyOf(answer);
    QCOMPARE(encoding.isEmpty() ? received : gunzip(received), body);
    // The body is made only for an answer that carries it.
    QCOMPARE(made, contentType.startsWith("text/plain; version=") ? 1 : 0);
    if (request.startsWith("HEAD"))
        QCOMPARE(headerOf(answer, "Content-Length"), QByteArray::number(QByteArray("# TYPE x gauge\nx 1\n").size()));
    // A request that cannot be framed ends the connection; others keep it.
    QCOMPARE(client.closedWithin(300), status == 400);
}

void TestHttpEndpoint::keepAliveServesInTurn()
{
    int made = 0;
    // The callback returns how many times it has run, so each body tells which build it was.
    MetricsServer server([&made] { return QByteArray::number(++made) + '\n'; });
    QString error;
    QVERIFY2(server.listen({kHost, 0}, &error), qPrintable(error));
    Client client;
    QVERIFY(client.connectTo(server.boundAddress().port));
    // Three pipelined in one write, the last asking to close: three answers in order, then the end.
    client.send(get("/metrics") + get("/-/healthy") + get("/metrics", "Connection: close\r\n"));
    QCOMPARE(bodyOf(client.answer()), QByteArray("1\n"));
    QCOMPARE(statusOf(client.answer()), 200);
    const QByteArray last = client.answer();
    QCOMPARE(bodyOf(last), QByteArray("2\n"));
    QCOMPARE(headerOf(last, "Connection"), QByteArray("close"));
    QVERIFY(client.closedWithin(2000));
    QCOMPARE(server.scrapes(), 2);
}

void TestHttpEndpoint::survivesClients_data()
{
    QTest::addColumn<QString>("abuse");
    QTest::newRow("idle clients") << "idle";
    QTest::newRow("over the connection cap") << "cap";
    QTest::newRow("pipelined flood, answers unread") << "flood";
    QTest::newRow("slow drip") << "drip";
    QTest::newRow("1 MB of headers") << "headers";
}

void TestHttpEndpoint::survivesClients()
{
    QFETCH(QString, abuse);
    // A scrape-sized answer, so unread answers fill the kernel's buffers quickly.
    const QByteArray metrics = QByteArray("# TYPE x gauge\n") + QByteArray(200000, '#') + "\nx 1\n";
    MetricsServer server([&metrics] { return metrics; });
    HttpLimits limits;
    // The cap row keeps a 60 s idle timeout so the eight clients filling the cap are not dropped
    // while the ninth is tried. The other rows idle out after 400 ms, a head must arrive within
    // 500 ms, and a head is limited to 8192 bytes.
    limits.maxConnections = 8;
    limits.idleTimeoutMs = abuse == QLatin1String("cap") ? 60000 : 400;
    limits.requestTimeoutMs = 500;
    limits.maxHeadBytes = 8192;
    server.setLimits(limits);
    QString error;
    QVERIFY2(server.listen({kHost, 0}, &error), qPrintable(error));
    const quint16 port = server.boundAddress().port;
    // Each Client owns a QTcpSocket, a QObject that cannot be copied or moved, so clients are held
    // by pointer to survive vector growth.
    std::vector<std::unique_ptr<Client>> abusers;
    // Stops at the first failed connect; clients already opened stay in abusers.
    const auto open = [&](int count) {
        for (int i = 0; i < count; ++i) {
            abusers.push_back(std::make_unique<Client>());
            if (!abusers.back()->connectTo(port))
                return false;
        }
        return true;
    };

    if (abuse == QLatin1String("idle")) {
        // Eight silent clients fill the cap. Each must be closed by the idle timeout, after which
        // the server reports none open.
        QVERIFY(open(limits.maxConnections));
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), limits.maxConnections, 2000);
        // Idle past the timeout: each is closed, and the room is free again.
        for (auto &idle : abusers)
            QVERIFY(idle->closedWithin(3000));
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 2000);
    } else if (abuse == QLatin1String("cap")) {
        QVERIFY(open(limits.maxConnections));
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), limits.maxConnections, 2000);
        // The ninth client gets a 503 and is closed. A client already inside is still given the
        // full body. Clearing abusers destroys their sockets, which lets the open count return to
        // 0.
        Client over;
        QVERIFY(over.connectTo(port));
        over.send(get("/metrics"));
        const QByteArray refused = over.answer();
        QCOMPARE(statusOf(refused), 503);
        QVERIFY(over.closedWithin(2000));
        // Those already in keep working.
        abusers.front()->send(get("/metrics"));
        QCOMPARE(bodyOf(abusers.front()->answer()), metrics);
        abusers.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 2000);
    } else if (abuse == QLatin1String("flood")) {
        QVERIFY(open(1));
        Client &flood = *abusers.front();
        // A one-byte read buffer stops the socket from pulling answers out of the kernel, so the
        // receive window fills.
        flood.socket().setReadBufferSize(1); // the client reads nothing of its answers
        QByteArray many;
        // Each request is 43 bytes, so this is about 860,000 bytes in one write.
        for (int i = 0; i < 20000; ++i)
            many += get("/metrics");
        flood.send(many);
        QTest::qWait(1500);
        // Answers are made only as fast as the client takes them: a handful fill the kernel's
        // buffers, and the rest of the 20,000 requests wait unread (TCP slows the sender).
        QVERIFY2(server.scrapes() < 200, qPrintable(QString::number(server.scrapes())));
    } else if (abuse == QLatin1String("drip")) {
        QVERIFY(open(1));
        Client &drip = *abusers.front();
        // The request is 153 bytes; at one byte per 20 ms wait it would take about 3 s, well past
        // the 500 ms request limit.
        const QByteArray request = get("/metrics", "X-Slow: " + QByteArray(100, 'a') + "\r\n");
        // A byte every 20 ms: each is progress, but the head is not done within the request time.
        bool closed = false;
        // The last byte is never sent, so the head cannot finish and only the server's time limit
        // can close the connection; closedWithin also serves as the 20 ms pause.
        for (qsizetype i = 0; i < request.size() - 1 && !closed; ++i) {
            drip.send(request.mid(i, 1));
            closed = drip.closedWithin(20);
        }
        QVERIFY(closed);
        QCOMPARE(server.scrapes(), 0);
    } else if (abuse == QLatin1String("headers")) {
        QVERIFY(open(1));
        Client &big = *abusers.front();
        big.send("GET /metrics HTTP/1.1\r\n");
        // Each line is 1023 bytes, so up to about 1 MB is sent. Sending stops as soon as the
        // server has dropped the connection.
        for (int i = 0; i < 1024 && big.socket().state() == QAbstractSocket::ConnectedState; ++i)
            big.send("X-Big: " + QByteArray(1014, 'b') + "\r\n");
        QVERIFY(big.closedWithin(3000));
        // The 431 answer is read from the bytes that closedWithin drained before the close.
        QVERIFY2(big.received().startsWith("HTTP/1.1 431 "), big.received().left(100).constData());
        QCOMPARE(server.scrapes(), 0);
    }

    // Whatever the others did, a normal scrape still succeeds.
    Client scraper;
    // Runs after every row, so each misbehaving client is shown to leave the server able to serve
    // a gzipped scrape.
    QVERIFY(scraper.connectTo(port));
    scraper.send(get("/metrics", "Accept-Encoding: gzip\r\n"));
    const QByteArray answer = scraper.answer();
    QCOMPARE(statusOf(answer), 200);
    QCOMPARE(gunzip(bodyOf(answer)), metrics);
}

QTEST_GUILESS_MAIN(TestHttpEndpoint)
#include "tst_httpendpoint.moc"
