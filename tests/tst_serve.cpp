#include "serveprocess.h"
#include "healthformat.h"
#include "listenaddress.h"
#include "metricsserver.h"
#include "prometheusinstance.h"
#include "signalstop.h"
#include "signalwatch.h"
#include "simulator.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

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

const QString kTool = ServeProcess::toolPath();
const QString kStation = QStringLiteral("127.0.82.1");
constexpr quint16 kSnmpPort = 16183;
constexpr quint16 kDelayPort = 16184;

// Each element: {section, name, address, role[, more "KEY=value" lines]}.
bool writeDatabase(const QString &path, const QList<QStringList> &elements)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const QStringList &e : elements)
        file.write(QStringLiteral("[%1]\nNAME=%2\nIP=%3\nROLE=%4\nSNMPIP=%3\nSNMPRO=mossgate\nSNMPRW=wrenfold\n")
                       .arg(e[0], e[1], e[2], e[3])
                       .toUtf8()
                   + e.mid(4).join(QLatin1Char('\n')).toUtf8() + (e.size() > 4 ? "\n" : ""));
    return true;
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
    void serveStopsCleanly_data();
    void serveStopsCleanly();
    void serveLogsStateChanges();
    void databaseFaults_data();
    void databaseFaults();
    void secondStopEndsServeAtOnce_data();
    void secondStopEndsServeAtOnce();
    void serveRefuses_data();
    void serveRefuses();
    void prometheusScrapesServe();
    void shardsSplitTheFleet();
    void alertingRules_data();
    void alertingRules();
    void shardExampleIsAccepted();
    void readmeExcerptsPass();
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
    QTest::newRow("leading zero is decimal") << "127.0.0.010:9100" << "127.0.0.10" << 9100 << true;
    QTest::newRow("hexadecimal") << "0x7f.0.0.1:9100" << "" << 0 << false;
    QTest::newRow("blank before the port") << "127.0.0.1: 9100" << "" << 0 << false;
    QTest::newRow("port in hexadecimal") << "127.0.0.1:0x50" << "" << 0 << false;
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
        QCOMPARE(answer.contentType, QByteArray("text/plain; version=0.0.4"));
        QCOMPARE(answer.body, "# TYPE x gauge\nx " + QByteArray::number(i) + "\n");
    }
    QCOMPARE(server.scrapes(), 2);
}

void TestServe::otherRequests_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("unknown path") << QByteArray("GET") << "/metricsx" << 404;
    QTest::newRow("path below") << QByteArray("GET") << "/metrics/x" << 404;
    QTest::newRow("POST") << QByteArray("POST") << "/metrics" << 405;
    QTest::newRow("DELETE") << QByteArray("DELETE") << "/metrics" << 405;
}

void TestServe::otherRequests()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(int, status);
    int made = 0;
    MetricsServer server([&made] { return QByteArray::number(++made); });
    QString error;
    QVERIFY2(server.listen({QHostAddress(QStringLiteral("127.0.80.1")), 0}, &error), qPrintable(error));
    const HttpAnswer answer =
        request(verb, QUrl(QStringLiteral("http://127.0.80.1:%1%2").arg(server.boundAddress().port).arg(path)));
    QCOMPARE(answer.status, status);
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
    QJsonArray info;
    QVERIFY2(prometheus.waitForQuery(QStringLiteral("tramelon_element_info"), 30000, &info),
             qPrintable(prometheus.error()));
    QCOMPARE(info.size(), 2);
    for (const QJsonValue &series : info) {
        const QJsonObject metric = series.toObject().value("metric").toObject();
        const HealthRow &row = metric.value("mac").toString() == hostile.mac ? hostile : latin;
        QCOMPARE(metric.value("name").toString(), row.name);
        QCOMPARE(metric.value("address").toString(), row.address);
        QCOMPARE(metric.value("role").toString(), QStringLiteral("DECODER"));
    }
    // The join the README shows brings the name to a series that carries only the MAC.
    QJsonArray up;
    QVERIFY(prometheus.query(QStringLiteral("tramelon_up * on(mac) group_left(name) tramelon_element_info"), &up));
    QCOMPARE(up.size(), 2);
    for (const QJsonValue &series : up) {
        const QJsonObject metric = series.toObject().value("metric").toObject();
        const HealthRow &row = metric.value("mac").toString() == hostile.mac ? hostile : latin;
        QCOMPARE(metric.value("name").toString(), row.name);
        QCOMPARE(series.toObject().value("value").toArray().at(1).toString(), QString(row.up ? "1" : "0"));
    }
    // Nothing leaked out of a label into a series of its own.
    QJsonArray fake;
    QVERIFY(prometheus.query(QStringLiteral("fake_metric"), &fake));
    QVERIFY(fake.isEmpty());
    QJsonArray lost;
    QVERIFY(prometheus.query(QStringLiteral("tramelon_state{state=\"audio_lost\"} == 1"), &lost));
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost.at(0).toObject().value("metric").toObject().value("mac").toString(), hostile.mac);
    QJsonArray frames;
    QVERIFY(prometheus.query(QStringLiteral("tramelon_audio_frames_total"), &frames));
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.at(0).toObject().value("value").toArray().at(1).toString(), QStringLiteral("4294967295"));
    QVERIFY(server.scrapes() >= 1);
}

void TestServe::serveStopsCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("urlStart");
    QTest::newRow("SIGTERM") << SIGTERM << "127.0.82.1:0" << "http://127.0.82.1:";
    QTest::newRow("SIGINT") << SIGINT << "127.0.82.1:0" << "http://127.0.82.1:";
    QTest::newRow("IPv6 loopback") << SIGTERM << "[::1]:0" << "http://[::1]:";
}

void TestServe::serveStopsCleanly()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, listen);
    QFETCH(QString, urlStart);
    const QHostAddress host(listen.startsWith('[') ? QStringLiteral("::1") : QStringLiteral("127.0.82.1"));
    {
        QTcpServer probe;
        if (host.protocol() == QAbstractSocket::IPv6Protocol && !probe.listen(host, 0))
            QSKIP("this computer has no IPv6 loopback");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString database = dir.filePath(QStringLiteral("nms.ini"));
    QVERIFY(writeDatabase(database, {{"2E8BF2005220", "TX-NOWHERE", "127.0.82.20", "2"}}));
    ServeProcess serve;
    serve.start({QStringLiteral("--database"), database, QStringLiteral("--local"), kStation, QStringLiteral("--port"),
                 QString::number(kSnmpPort), QStringLiteral("--listen"), listen});
    const QString url = serve.waitForListening();
    QVERIFY2(url.startsWith(urlStart) && url.endsWith(QLatin1String("/metrics")), qPrintable(url + serve.err()));
    const HttpAnswer answer = request("GET", QUrl(url));
    QCOMPARE(answer.status, 200);
    QVERIFY2(answer.body.contains("name=\"TX-NOWHERE\""), answer.body.constData());
    QCOMPARE(::kill(serve.process().processId(), signalNumber), 0);
    QVERIFY(serve.waitForEnd());
    QCOMPARE(serve.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(serve.process().exitCode(), 0);
    QVERIFY2(serve.out().contains(QStringLiteral("stopped on %1 after 1 scrapes")
                                      .arg(signalNumber == SIGINT ? "SIGINT" : "SIGTERM")),
             qPrintable(serve.out()));
    QCOMPARE(serve.err(), QString());
    // The port is free again.
    QTcpServer again;
    QVERIFY(again.listen(host, QUrl(url).port()));
}

// A service points XDG_STATE_HOME at its state folder; a stop leaves only whole lines there.
void TestServe::serveLogsStateChanges()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString database = dir.filePath(QStringLiteral("nms.ini"));
    QVERIFY(writeDatabase(database, {{"2E8BF2005221", "TX-SILENT", "127.0.82.21", "2"}}));
    ServeProcess serve;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    serve.process().setProcessEnvironment(environment);
    serve.start({QStringLiteral("--database"), database, QStringLiteral("--local"), kStation, QStringLiteral("--port"),
                 QString::number(kSnmpPort), QStringLiteral("--listen"), QStringLiteral("127.0.82.1:0"),
                 QStringLiteral("--interval"), QStringLiteral("2")});
    QVERIFY2(!serve.waitForListening().isEmpty(), qPrintable(serve.err()));
    QFile log(dir.filePath(QStringLiteral("state/tramelon-nms/events.jsonl")));
    // Silent twice in a row: DOWN, one poll round after the first.
    QVERIFY(QTest::qWaitFor([&log] { return log.size() > 0; }, 15000));
    QCOMPARE(::kill(serve.process().processId(), SIGTERM), 0);
    QVERIFY(serve.waitForEnd());
    QCOMPARE(serve.process().exitCode(), 0);
    QCOMPARE(serve.err(), QString());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY2(text.endsWith('\n'), text.constData());
    const QList<QByteArray> lines = text.trimmed().split('\n');
    for (const QByteArray &line : lines)
        QVERIFY2(QJsonDocument::fromJson(line).isObject(), line.constData());
    const QJsonObject first = QJsonDocument::fromJson(lines.first()).object();
    QCOMPARE(first.value("element").toString(), QStringLiteral("TX-SILENT"));
    QCOMPARE(first.value("to").toString(), QStringLiteral("DOWN"));
    QCOMPARE(log.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

void TestServe::databaseFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("readable"); // while the fault lasts
    QTest::addColumn<QString>("said");  // on standard error, once
    QTest::newRow("moved away") << "moved" << false << "no such file; the 2 elements read before are kept";
    QTest::newRow("a folder in its place") << "folder" << false << "a folder, not a regular file";
    QTest::newRow("a FIFO in its place") << "fifo" << false << "a FIFO, not a regular file";
    // A readable file is believed: emptied, the fleet is empty, each element said by name.
    QTest::newRow("truncated to nothing") << "truncated" << true << "TX-TWO removed from the database";
}

void TestServe::databaseFaults()
{
    QFETCH(QString, fault);
    QFETCH(bool, readable);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString database = dir.filePath(QStringLiteral("nms.ini"));
    QVERIFY(writeDatabase(database, {{"2E8BF2005231", "TX-ONE", "127.0.82.31", "2"},
                                     {"2E8BF2005232", "TX-TWO", "127.0.82.32", "2"}}));
    ServeProcess serve;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    serve.process().setProcessEnvironment(environment);
    serve.start({QStringLiteral("--database"), database, QStringLiteral("--local"), kStation, QStringLiteral("--port"),
                 QString::number(kSnmpPort), QStringLiteral("--listen"), QStringLiteral("127.0.82.1:0"),
                 QStringLiteral("--interval"), QStringLiteral("2")});
    const QUrl url(serve.waitForListening());
    QVERIFY2(url.isValid() && !url.isEmpty(), qPrintable(serve.err()));
    const auto scrape = [&url] { return QString::fromUtf8(request("GET", url).body); };
    QString body = scrape();
    QVERIFY2(body.contains(QLatin1String("\ntramelon_database_readable 1\n"))
                 && body.contains(QLatin1String("\ntramelon_elements 2\n"))
                 && body.contains(QLatin1String("\ntramelon_database_last_read_timestamp_seconds ")),
             qPrintable(body));

    const QString aside = database + QStringLiteral(".aside");
    QVERIFY(QFile::rename(database, aside));
    if (fault == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(database));
    else if (fault == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(database).constData(), 0600), 0);
    else if (fault == QLatin1String("truncated"))
        QVERIFY(writeDatabase(database, {}));
    // The next rounds read it (every 2 s): the metrics say what was read, and the fleet shown.
    const QString expected = QStringLiteral("\ntramelon_database_readable %1\n").arg(readable ? 1 : 0);
    const QString elements = QStringLiteral("\ntramelon_elements %1\n").arg(readable ? 0 : 2);
    QVERIFY2(QTest::qWaitFor([&] {
                 body = scrape();
                 return body.contains(expected) && body.contains(elements);
             }, 15000),
             qPrintable(body + serve.err()));
    QTest::qWait(2500); // another round, which must not say it again
    body = scrape();
    QCOMPARE(body.contains(QLatin1String("name=\"TX-TWO\"")), !readable);
    QCOMPARE(::kill(serve.process().processId(), SIGTERM), 0);
    QVERIFY(serve.waitForEnd());
    QCOMPARE(serve.process().exitCode(), 0);
    QCOMPARE(serve.err().count(said), 1);
    if (!readable) {
        QVERIFY2(serve.err().contains(QStringLiteral("cannot read the database ") + database), qPrintable(serve.err()));
        QVERIFY2(!serve.err().contains(QLatin1String("removed from the database")), qPrintable(serve.err()));
    }
}

void TestServe::secondStopEndsServeAtOnce_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("SIGTERM then SIGINT") << SIGTERM << SIGINT;
    QTest::newRow("SIGINT then SIGTERM") << SIGINT << SIGTERM;
}

void TestServe::secondStopEndsServeAtOnce()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString database = dir.filePath(QStringLiteral("nms.ini"));
    QVERIFY(writeDatabase(database, {{"2E8BF2005220", "TX-NOWHERE", "127.0.82.20", "2"}}));
    ServeProcess serve;
    serve.start({QStringLiteral("--database"), database, QStringLiteral("--local"), kStation, QStringLiteral("--port"),
                 QString::number(kSnmpPort), QStringLiteral("--listen"), QStringLiteral("127.0.82.1:0")});
    QVERIFY2(!serve.waitForListening().isEmpty(), qPrintable(serve.err()));
    QVERIFY(sendTwoStopsAtOnce(serve.process().processId(), first, second));
    QVERIFY(serve.waitForEnd());
    // Ended by the second one, before the orderly stop got to say anything.
    QCOMPARE(serve.process().exitStatus(), QProcess::CrashExit);
    QVERIFY2(!serve.out().contains(QLatin1String("stopped on")), qPrintable(serve.out()));
}

void TestServe::serveRefuses_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("database"); // relative to a temporary folder holding nms.ini
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("every interface") << "0.0.0.0:19082" << "nms.ini" << 2 << "refusing to listen on 0.0.0.0";
    QTest::newRow("a LAN address") << "192.168.1.15:19082" << "nms.ini" << 2 << "--allow-remote";
    QTest::newRow("IPv6 any") << "[::]:19082" << "nms.ini" << 2 << "not a loopback address";
    QTest::newRow("malformed") << "127.0.82.1" << "nms.ini" << 2 << "has no port";
    QTest::newRow("missing database") << "127.0.82.1:0" << "absent.ini" << 1 << "no such file";
    QTest::newRow("address in use") << "127.0.82.2:HELD" << "nms.ini" << 1 << "127.0.82.2:";
}

void TestServe::serveRefuses()
{
    QFETCH(QString, listen);
    QFETCH(QString, database);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeDatabase(dir.filePath(QStringLiteral("nms.ini")), {}));
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress(QStringLiteral("127.0.82.2")), 0));
    listen.replace(QLatin1String("HELD"), QString::number(holder.serverPort()));
    ServeProcess serve;
    serve.start({QStringLiteral("--database"), dir.filePath(database), QStringLiteral("--listen"), listen});
    QVERIFY(serve.waitForEnd());
    QCOMPARE(serve.process().exitCode(), exitCode);
    QVERIFY2(serve.err().contains(reason), qPrintable(serve.err()));
    QVERIFY(!serve.out().contains(QLatin1String("listening on")));
}

void TestServe::prometheusScrapesServe()
{
    if (PrometheusInstance::executable().isEmpty())
        QSKIP("prometheus is not installed (Debian package prometheus; scripts/install-deps.sh installs it)");
    devsim::Simulator simulator;
    simulator.setSnmpPort(kSnmpPort);
    simulator.setDelayPort(kDelayPort);
    const auto added = simulator.addDevice(QStringLiteral("decoder@127.0.82.21,name=TX-HILLTOP,sfn=1"));
    QVERIFY2(added.device, qPrintable(added.error));
    const QString mac = added.device->mac();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString database = dir.filePath(QStringLiteral("nms.ini"));
    // One element answering, one whose device is absent.
    QVERIFY(writeDatabase(database, {{QString(mac).remove(':'), "TX-HILLTOP", "127.0.82.21", "2", "SFN=1"},
                                     {"2E8BF2005222", "TX-ABSENT", "127.0.82.22", "2"}}));
    ServeProcess serve;
    serve.start({QStringLiteral("--database"), database, QStringLiteral("--local"), kStation, QStringLiteral("--port"),
                 QString::number(kSnmpPort), QStringLiteral("--interval"), QStringLiteral("2"),
                 QStringLiteral("--listen"), QStringLiteral("127.0.82.1:19081")});
    const QString url = serve.waitForListening();
    QCOMPARE(url, QStringLiteral("http://127.0.82.1:19081/metrics"));

    PrometheusInstance prometheus;
    QVERIFY2(prometheus.start(QStringLiteral("127.0.82.1"), 19191, {QStringLiteral("127.0.82.1:19081")}),
             qPrintable(prometheus.error()));
    QJsonArray up;
    QVERIFY2(prometheus.waitForQuery(QStringLiteral("tramelon_up{mac=\"%1\"} == 1").arg(mac), 30000, &up),
             qPrintable(prometheus.error()));
    QJsonArray info;
    QVERIFY(prometheus.query(QStringLiteral("tramelon_element_info{mac=\"%1\"}").arg(mac), &info));
    QCOMPARE(info.size(), 1);
    const QJsonObject metric = info.at(0).toObject().value("metric").toObject();
    QCOMPARE(metric.value("name").toString(), QStringLiteral("TX-HILLTOP"));
    QCOMPARE(metric.value("role").toString(), QStringLiteral("DECODER"));
    QCOMPARE(metric.value("address").toString(), QStringLiteral("127.0.82.21"));
    QCOMPARE(metric.value("job").toString(), QStringLiteral("tramelon"));
    // The absent device is known, and down, found by its name through the join.
    QJsonArray down;
    QVERIFY2(prometheus.waitForQuery(
                 QStringLiteral("tramelon_up * on(mac) group_left(name) tramelon_element_info{name=\"TX-ABSENT\"} == 0"),
                 30000, &down),
             qPrintable(prometheus.error()));
    // Two rounds in, the counters are there and the state is OK.
    QJsonArray ok;
    QVERIFY2(prometheus.waitForQuery(QStringLiteral("tramelon_state{mac=\"%1\",state=\"ok\"} == 1").arg(mac), 30000,
                                     &ok),
             qPrintable(prometheus.error()));
    QJsonArray syncs;
    QVERIFY(prometheus.query(QStringLiteral("tramelon_ptp_sync_total{mac=\"%1\",result=\"ok\"} > 0").arg(mac),
                             &syncs));
    QCOMPARE(syncs.size(), 1);

    QVERIFY(::kill(serve.process().processId(), SIGTERM) == 0);
    QVERIFY(serve.waitForEnd());
    QCOMPARE(serve.process().exitCode(), 0);
}

void TestServe::shardsSplitTheFleet()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString database = dir.filePath(QStringLiteral("nms.ini"));
    // No device answers: the split is the same whatever the states.
    const QStringList sections{"2E8BF2005230", "2E8BF2005231", "2E8BF2005232",
                               "2E8BF2005233", "2E8BF2005234", "2E8BF2005235"};
    // Hand-checked shares of two: even ones (0), odd ones (1).
    const QStringList inShareZero{"2E:8B:F2:00:52:30", "2E:8B:F2:00:52:32", "2E:8B:F2:00:52:34"};
    QList<QStringList> elements;
    for (qsizetype i = 0; i < sections.size(); ++i)
        elements << QStringList{sections[i], QStringLiteral("E%1").arg(i), QStringLiteral("127.0.82.%1").arg(30 + i), "2"};
    QVERIFY(writeDatabase(database, elements));
    ServeProcess shards[2];
    QString urls[2];
    for (int i = 0; i < 2; ++i) {
        shards[i].start({QStringLiteral("--database"), database, QStringLiteral("--local"), kStation,
                         QStringLiteral("--port"), QString::number(kSnmpPort), QStringLiteral("--listen"),
                         QStringLiteral("127.0.82.1:0"), QStringLiteral("--shard"), QStringLiteral("%1/2").arg(i)});
        urls[i] = shards[i].waitForListening();
        QVERIFY2(!urls[i].isEmpty(), qPrintable(shards[i].err()));
    }
    QStringList seen;
    for (int i = 0; i < 2; ++i) {
        const HttpAnswer answer = request("GET", QUrl(urls[i]));
        QCOMPARE(answer.status, 200);
        const QString body = QString::fromUtf8(answer.body);
        const QRegularExpression info(QStringLiteral("^tramelon_element_info\\{mac=\"([0-9A-F:]+)\""),
                                      QRegularExpression::MultilineOption);
        QStringList macs;
        for (auto it = info.globalMatch(body); it.hasNext();)
            macs << it.next().captured(1);
        QCOMPARE(macs.size(), 3);
        for (const QString &mac : macs)
            QCOMPARE(inShareZero.contains(mac), i == 0);
        seen += macs;
        QVERIFY2(body.contains(QStringLiteral("\ntramelon_shard_info{shard=\"%1\",shards=\"2\"} 1\n").arg(i)),
                 qPrintable(body));
        QVERIFY(body.contains(QLatin1String("\ntramelon_elements 3\n")));
        QVERIFY(body.contains(QLatin1String("\ntramelon_database_elements 6\n")));
        // The other share's elements are not even polled, so they are not in any series.
        QCOMPARE(body.count(QLatin1String("tramelon_up{")), 3);
    }
    seen.sort();
    seen.removeDuplicates();
    QCOMPARE(seen.size(), 6);
}

namespace {

const QString kRulesFile = QStringLiteral(TRAMELON_SOURCE_DIR "/packaging/prometheus/tramelon-rules.yml");

struct Promtool
{
    int exitCode = -1;
    QString output;
};

Promtool promtool(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("promtool"), arguments);
    if (!process.waitForStarted() || !process.waitForFinished(60000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

} // namespace

void TestServe::alertingRules_data()
{
    // Series for five minutes, one value a minute, and what the rules make of them at 3 min.
    // Every row also has an element's info series, which the rules join for the name and address.
    QTest::addColumn<QStringList>("series");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("alert");
    QTest::addColumn<QString>("labels");  // the alert's labels beside severity
    QTest::addColumn<QString>("summary"); // empty: the alert must not fire
    QTest::addColumn<QString>("description");
    const QString mac = QStringLiteral("mac=\"2E:8B:F2:00:00:21\"");
    const QString element = QStringLiteral("mac: '2E:8B:F2:00:00:21', name: 'TX-HILLTOP', role: 'DECODER', "
                                           "address: '127.0.0.21', group: 'NORTH', ");
    const QString down = "tramelon_state{" + mac + ",state=\"down\"}";
    QTest::newRow("down for minutes") << QStringList{down} << QStringList{"1x5"} << "TramelonElementDown"
                                      << element + "state: 'down', " << "TX-HILLTOP (2E:8B:F2:00:00:21) is DOWN"
                                      << "No answer from 127.0.0.21 on two polls in a row.";
    QTest::newRow("down just now") << QStringList{down} << QStringList{"0x5 1"} << "TramelonElementDown" << ""
                                   << "" << "";
    QTest::newRow("the down series at 0") << QStringList{down} << QStringList{"0x5"} << "TramelonElementDown" << ""
                                          << "" << "";
    QTest::newRow("the old spelling matches nothing")
        << QStringList{"tramelon_state{" + mac + ",state=\"DOWN\"}"} << QStringList{"1x5"} << "TramelonElementDown"
        << "" << "" << "";
    QTest::newRow("audio lost for minutes")
        << QStringList{"tramelon_state{" + mac + ",state=\"audio_lost\"}"} << QStringList{"1x5"} << "TramelonAudioLost"
        << element + "state: 'audio_lost', " << "TX-HILLTOP (2E:8B:F2:00:00:21) has lost its audio"
        << "The OK audio frame counter of DECODER 127.0.0.21 stopped growing.";
    QTest::newRow("errors is not audio lost") << QStringList{"tramelon_state{" + mac + ",state=\"errors\"}"}
                                              << QStringList{"1x5"} << "TramelonAudioLost" << "" << "" << "";
    QTest::newRow("exporter unreachable") << QStringList{"up{job=\"tramelon\",instance=\"127.0.0.1:9561\"}"}
                                          << QStringList{"0x5"} << "TramelonMonitorUnreachable"
                                          << "job: 'tramelon', instance: '127.0.0.1:9561', "
                                          << "tramelon-snmp serve on 127.0.0.1:9561 does not answer"
                                          << "Prometheus cannot scrape 127.0.0.1:9561; element states are unknown.";
    QTest::newRow("another job down") << QStringList{"up{job=\"node\",instance=\"127.0.0.1:9100\"}"}
                                      << QStringList{"0x5"} << "TramelonMonitorUnreachable" << "" << "" << "";
    const QString serveInstance = QStringLiteral("{job=\"tramelon\",instance=\"127.0.0.1:9561\"}");
    const QString serveLabels = QStringLiteral("job: 'tramelon', instance: '127.0.0.1:9561', ");
    QTest::newRow("database unreadable") << QStringList{"tramelon_database_readable" + serveInstance}
                                         << QStringList{"0x5"} << "TramelonDatabaseUnreadable" << serveLabels
                                         << "tramelon-snmp serve on 127.0.0.1:9561 cannot read its database"
                                         << "The fleet shown on 127.0.0.1:9561 is the one last read; its standard "
                                            "error says why.";
    QTest::newRow("database read") << QStringList{"tramelon_database_readable" + serveInstance} << QStringList{"1x5"}
                                   << "TramelonDatabaseUnreadable" << "" << "" << "";
    QTest::newRow("elements dropped to under half")
        << QStringList{"tramelon_elements" + serveInstance} << QStringList{"10 10 4 4 4 4"} << "TramelonElementsDropped"
        << serveLabels << "The database of 127.0.0.1:9561 lists half its elements or fewer"
        << "Fewer than half the elements 127.0.0.1:9561 watched in the last hour are left.";
    QTest::newRow("elements one fewer") << QStringList{"tramelon_elements" + serveInstance}
                                        << QStringList{"10 10 9 9 9 9"} << "TramelonElementsDropped" << "" << "" << "";
    // Two shards of a database of 10 elements.
    const QString shardA = QStringLiteral("{job=\"tramelon\",instance=\"127.0.0.1:9561\"}");
    const QString shardB = QStringLiteral("{job=\"tramelon\",instance=\"127.0.0.1:9562\"}");
    const QString incomplete = QStringLiteral("Some elements are watched by no shard: a shard is down, or the shards "
                                              "read different databases.");
    QTest::newRow("shards add up") << QStringList{"tramelon_elements" + shardA, "tramelon_elements" + shardB,
                                                  "tramelon_database_elements" + shardA,
                                                  "tramelon_database_elements" + shardB}
                                   << QStringList{"4x5", "6x5", "10x5", "10x5"} << "TramelonShardsIncomplete" << ""
                                   << "" << "";
    QTest::newRow("a shard gone") << QStringList{"tramelon_elements" + shardA, "tramelon_elements" + shardB,
                                                 "tramelon_database_elements" + shardA,
                                                 "tramelon_database_elements" + shardB}
                                  << QStringList{"4x5", "_x5", "10x5", "_x5"} << "TramelonShardsIncomplete"
                                  << "job: 'tramelon', "
                                  << "The shards of tramelon watch 4 elements, not the whole database" << incomplete;
    QTest::newRow("shards on different databases")
        << QStringList{"tramelon_elements" + shardA, "tramelon_elements" + shardB, "tramelon_database_elements" + shardA,
                       "tramelon_database_elements" + shardB}
        << QStringList{"4x5", "6x5", "10x5", "12x5"} << "TramelonShardsIncomplete" << "job: 'tramelon', "
        << "The shards of tramelon watch 10 elements, not the whole database" << incomplete;
    QTest::newRow("one serve, no shards") << QStringList{"tramelon_elements" + shardA, "tramelon_database_elements" + shardA}
                                          << QStringList{"10x5", "10x5"} << "TramelonShardsIncomplete" << "" << ""
                                          << "";
}

void TestServe::alertingRules()
{
    QFETCH(QStringList, series);
    QFETCH(QStringList, values);
    QFETCH(QString, alert);
    QFETCH(QString, labels);
    QFETCH(QString, summary);
    QFETCH(QString, description);
    if (QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty())
        QSKIP("promtool is not installed (Debian package prometheus; scripts/install-deps.sh installs it)");
    const Promtool checked = promtool({QStringLiteral("check"), QStringLiteral("rules"), kRulesFile});
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.output));

    // promtool's own rule test: the series in, the alerts expected out, labels and annotations exact.
    QString expected = QStringLiteral("          exp_alerts: []\n");
    if (!summary.isEmpty()) {
        const bool critical = alert == QLatin1String("TramelonElementDown") || alert == QLatin1String("TramelonMonitorUnreachable")
                              || alert == QLatin1String("TramelonDatabaseUnreadable");
        expected = QStringLiteral("          exp_alerts:\n"
                                  "            - exp_labels: {%1severity: %2}\n"
                                  "              exp_annotations:\n"
                                  "                summary: '%3'\n"
                                  "                description: '%4'\n")
                       .arg(labels, critical ? "critical" : "warning", summary, description);
    }
    series << QStringLiteral("tramelon_element_info{mac=\"2E:8B:F2:00:00:21\",name=\"TX-HILLTOP\",role=\"DECODER\","
                             "address=\"127.0.0.21\",group=\"NORTH\"}");
    values << QStringLiteral("1x5");
    QString input;
    for (qsizetype i = 0; i < series.size(); ++i)
        input += QStringLiteral("      - series: '%1'\n        values: '%2'\n").arg(series[i], values[i]);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("test.yml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("rule_files:\n  - %1\n"
                              "evaluation_interval: 1m\n"
                              "tests:\n"
                              "  - interval: 1m\n"
                              "    input_series:\n"
                              "%2"
                              "    alert_rule_test:\n"
                              "        - eval_time: 6m\n"
                              "          alertname: %3\n")
                   .arg(kRulesFile, input, alert)
                   .toUtf8()
               + expected.toUtf8());
    file.close();
    const Promtool tested = promtool({QStringLiteral("test"), QStringLiteral("rules"), file.fileName()});
    QVERIFY2(tested.exitCode == 0, qPrintable(tested.output));
}

void TestServe::shardExampleIsAccepted()
{
    if (QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty())
        QSKIP("promtool is not installed (Debian package prometheus; scripts/install-deps.sh installs it)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(QStringLiteral(TRAMELON_SOURCE_DIR "/packaging/prometheus/prometheus-shards.yml"),
                        dir.filePath(QStringLiteral("prometheus.yml"))));
    QVERIFY(QFile::copy(kRulesFile, dir.filePath(QStringLiteral("tramelon-rules.yml"))));
    const Promtool checked = promtool({QStringLiteral("check"), QStringLiteral("config"), dir.filePath("prometheus.yml")});
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.output));
    QVERIFY2(checked.output.contains(QLatin1String("SUCCESS: 6 rules found")), qPrintable(checked.output));
}

void TestServe::readmeExcerptsPass()
{
    if (QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty())
        QSKIP("promtool is not installed (Debian package prometheus; scripts/install-deps.sh installs it)");
    QFile readme(QStringLiteral(TRAMELON_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    QStringList blocks;
    const QRegularExpression fenced(QStringLiteral("```yaml\n(.*?)```"),
                                    QRegularExpression::DotMatchesEverythingOption);
    for (auto it = fenced.globalMatch(text); it.hasNext();)
        blocks << it.next().captured(1);
    QFile rules(kRulesFile);
    QVERIFY(rules.open(QIODevice::ReadOnly));
    const QString rulesText = QString::fromUtf8(rules.readAll());
    // The rules shown are the rules shipped.
    QVERIFY2(blocks.contains(rulesText), "README's alerting rules differ from packaging/prometheus/tramelon-rules.yml");
    // The scrape excerpt is a configuration Prometheus accepts, with the rules beside it.
    const auto scrape = std::find_if(blocks.cbegin(), blocks.cend(),
                                     [](const QString &b) { return b.startsWith(QLatin1String("scrape_configs:")); });
    QVERIFY2(scrape != blocks.cend(), "README has no scrape-config excerpt");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(scrape->toUtf8());
    config.close();
    QVERIFY(QFile::copy(kRulesFile, dir.filePath(QStringLiteral("tramelon-rules.yml"))));
    const Promtool checked = promtool({QStringLiteral("check"), QStringLiteral("config"), config.fileName()});
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.output));
    QVERIFY2(checked.output.contains(QLatin1String("SUCCESS: 6 rules found")), qPrintable(checked.output));
}

QTEST_GUILESS_MAIN(TestServe)
#include "tst_serve.moc"
