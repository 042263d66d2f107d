#include "healthformat.h"
#include "listenaddress.h"
#include "metricsserver.h"
#include "prometheusinstance.h"
#include "signalstop.h"

#include <QJsonObject>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <csignal>

using namespace snmptool;

namespace {

struct HttpAnswer
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

HttpAnswer request(const QByteArray &verb, const QUrl &url)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    QNetworkReply *reply = manager.sendCustomRequest(request, verb);
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        return {};
    HttpAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    answer.body = reply->readAll();
    answer.error = reply->error();
    delete reply;
    return answer;
}

} // namespace

class TestServe : public QObject
{
    Q_OBJECT
private slots:
    void listenAddresses_data();
    void listenAddresses();
    void metricsEndpoint();
    void otherRequests_data();
    void otherRequests();
    void portInUseIsExplained();
    void stopSignals_data();
    void stopSignals();
    void prometheusReadsHostileLabelsBack();
};

void TestServe::listenAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address"); // empty: refused as malformed
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("loopback") << "127.0.0.1:9100" << "127.0.0.1" << 9100 << true;
    QTest::newRow("other loopback") << "127.0.80.7:19080" << "127.0.80.7" << 19080 << true;
    QTest::newRow("any free port") << "127.0.0.1:0" << "127.0.0.1" << 0 << true;
    QTest::newRow("localhost") << "localhost:9100" << "127.0.0.1" << 9100 << true;
    QTest::newRow("IPv6 loopback") << "[::1]:9100" << "::1" << 9100 << true;
    QTest::newRow("every interface") << "0.0.0.0:9100" << "0.0.0.0" << 9100 << false;
    QTest::newRow("a LAN address") << "192.168.1.15:9100" << "192.168.1.15" << 9100 << false;
    QTest::newRow("IPv6 any") << "[::]:9100" << "::" << 9100 << false;
    QTest::newRow("no port") << "127.0.0.1" << "" << 0 << false;
    QTest::newRow("empty port") << "127.0.0.1:" << "" << 0 << false;
    QTest::newRow("port too big") << "127.0.0.1:65536" << "" << 0 << false;
    QTest::newRow("port with sign") << "127.0.0.1:+80" << "" << 0 << false;
    QTest::newRow("port not a number") << "127.0.0.1:http" << "" << 0 << false;
    QTest::newRow("no address") << ":9100" << "" << 0 << false;
    QTest::newRow("shortened IPv4") << "127.1:9100" << "" << 0 << false;
    QTest::newRow("octet too big") << "127.0.0.256:9100" << "" << 0 << false;
    QTest::newRow("a host name") << "metrics.example:9100" << "" << 0 << false;
    QTest::newRow("IPv6 without brackets") << "::1:9100" << "" << 0 << false;
    QTest::newRow("IPv4 in brackets") << "[127.0.0.1]:9100" << "" << 0 << false;
}

void TestServe::listenAddresses()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(bool, loopback);
    QString error;
    const std::optional<ListenAddress> listen = parseListenAddress(text, &error);
    if (address.isEmpty()) {
        QVERIFY(!listen);
        QVERIFY2(error.contains(text), qPrintable(error));
        return;
    }
    QVERIFY2(listen, qPrintable(error));
    QCOMPARE(listen->address, QHostAddress(address));
    QCOMPARE(int(listen->port), port);
    const QString refusal = remoteRefusal(*listen);
    QCOMPARE(refusal.isEmpty(), loopback);
    if (!loopback)
        QVERIFY(refusal.contains(QLatin1String("--allow-remote")));
}

void TestServe::metricsEndpoint()
{
    int made = 0;
    MetricsServer server([&made] { return QByteArray("# TYPE x gauge\nx ") + QByteArray::number(++made) + "\n"; });
    QString error;
    QVERIFY2(server.listen({QHostAddress(QStringLiteral("127.0.80.1")), 0}, &error), qPrintable(error));
    const ListenAddress bound = server.boundAddress();
    QCOMPARE(bound.address, QHostAddress(QStringLiteral("127.0.80.1")));
    QVERIFY(bound.port != 0);
    const QUrl url(QStringLiteral("http://127.0.80.1:%1/metrics").arg(bound.port));
    // Each scrape is made afresh, not cached from the first.
    for (int i = 1; i <= 2; ++i) {
        const HttpAnswer answer = request("GET", url);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.contentType, QByteArray("text/plain; version=0.0.4; charset=utf-8"));
        QCOMPARE(answer.body, "# TYPE x gauge\nx " + QByteArray::number(i) + "\n");
    }
    QCOMPARE(server.scrapes(), 2);
}

void TestServe::otherRequests_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::newRow("unknown path") << QByteArray("GET") << "/metricsx";
    QTest::newRow("path below") << QByteArray("GET") << "/metrics/x";
    QTest::newRow("POST") << QByteArray("POST") << "/metrics";
    QTest::newRow("DELETE") << QByteArray("DELETE") << "/metrics";
}

void TestServe::otherRequests()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    int made = 0;
    MetricsServer server([&made] { return QByteArray::number(++made); });
    QString error;
    QVERIFY2(server.listen({QHostAddress(QStringLiteral("127.0.80.1")), 0}, &error), qPrintable(error));
    const HttpAnswer answer =
        request(verb, QUrl(QStringLiteral("http://127.0.80.1:%1%2").arg(server.boundAddress().port).arg(path)));
    QCOMPARE(answer.status, 404);
    QCOMPARE(made, 0);
}

void TestServe::portInUseIsExplained()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress(QStringLiteral("127.0.80.2")), 0));
    MetricsServer server([] { return QByteArray(); });
    QString error;
    QVERIFY(!server.listen({QHostAddress(QStringLiteral("127.0.80.2")), holder.serverPort()}, &error));
    QVERIFY2(error.contains(QStringLiteral("127.0.80.2:%1").arg(holder.serverPort())), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("in use"), Qt::CaseInsensitive), qPrintable(error));
}

void TestServe::stopSignals_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TestServe::stopSignals()
{
    QFETCH(int, signalNumber);
    struct sigaction before;
    QCOMPARE(::sigaction(signalNumber, nullptr, &before), 0);
    {
        SignalStop stop;
        QVERIFY2(stop.isValid(), qPrintable(stop.error()));
        QSignalSpy spy(&stop, &SignalStop::stopRequested);
        ::raise(signalNumber);
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.first().first().toInt(), signalNumber);
        // Only one watcher at a time: the pipe is the process's.
        SignalStop second;
        QVERIFY(!second.isValid());
    }
    // Gone again: the handler from before is back.
    struct sigaction now;
    QCOMPARE(::sigaction(signalNumber, nullptr, &now), 0);
    QVERIFY(now.sa_handler == before.sa_handler);
}

void TestServe::prometheusReadsHostileLabelsBack()
{
    if (PrometheusInstance::executable().isEmpty())
        QSKIP("prometheus is not installed (Debian package prometheus; scripts/install-deps.sh installs it)");
    // What a planted name would do to a careless exporter: close the quote, start a new line.
    HealthRow hostile;
    hostile.name = QStringLiteral("TX \"EVIL\"\\\nfake_metric{a=\"b\"} 1");
    hostile.mac = QStringLiteral("2E:8B:F2:80:00:01");
    hostile.address = QStringLiteral("127.0.80.11");
    hostile.role = QStringLiteral("DECODER");
    hostile.state = QStringLiteral("AUDIO LOST");
    hostile.up = true;
    hostile.audioFramesOk = 4294967295u;
    HealthRow latin = hostile;
    latin.name = QStringLiteral("S\u00C9TIF \u00FF");
    latin.mac = QStringLiteral("2E:8B:F2:80:00:02");
    latin.state = QStringLiteral("DOWN");
    latin.up = false;
    latin.audioFramesOk.reset();
    const QList<HealthRow> rows{hostile, latin};
    MetricsServer server([&rows] { return formatPrometheus(rows, 0.25); });
    QString error;
    QVERIFY2(server.listen({QHostAddress(QStringLiteral("127.0.80.3")), 0}, &error), qPrintable(error));

    PrometheusInstance prometheus;
    QVERIFY2(prometheus.start(QStringLiteral("127.0.80.3"), 19190,
                              {QStringLiteral("127.0.80.3:%1").arg(server.boundAddress().port)}),
             qPrintable(prometheus.error()));
    QJsonArray up;
    QVERIFY2(prometheus.waitForQuery(QStringLiteral("tramelon_up"), 30000, &up), qPrintable(prometheus.error()));
    QCOMPARE(up.size(), 2);
    for (const QJsonValue &series : up) {
        const QJsonObject metric = series.toObject().value("metric").toObject();
        const HealthRow &row = metric.value("mac").toString() == hostile.mac ? hostile : latin;
        QCOMPARE(metric.value("name").toString(), row.name);
        QCOMPARE(metric.value("address").toString(), row.address);
        QCOMPARE(metric.value("role").toString(), QStringLiteral("DECODER"));
        QCOMPARE(series.toObject().value("value").toArray().at(1).toString(), QString(row.up ? "1" : "0"));
    }
    // Nothing leaked out of a label into a series of its own.
    QJsonArray fake;
    QVERIFY(prometheus.query(QStringLiteral("fake_metric"), &fake));
    QVERIFY(fake.isEmpty());
    QJsonArray lost;
    QVERIFY(prometheus.query(QStringLiteral("tramelon_state{state=\"AUDIO LOST\"} == 1"), &lost));
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost.at(0).toObject().value("metric").toObject().value("mac").toString(), hostile.mac);
    QJsonArray frames;
    QVERIFY(prometheus.query(QStringLiteral("tramelon_audio_frames_total"), &frames));
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.at(0).toObject().value("value").toArray().at(1).toString(), QStringLiteral("4294967295"));
    QVERIFY(server.scrapes() >= 1);
}

QTEST_GUILESS_MAIN(TestServe)
#include "tst_serve.moc"
