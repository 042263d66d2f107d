// tramelon-snmp serve as a process and its exporter: listen addresses, the HTTP answers, stop
// signals, the database faults it reports and what it refuses. With Prometheus and promtool as
// peers: tst_serve_prometheus.
#include "serveprocess.h"
#include "servefixture.h"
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

const QString kTool = ServeProcess::toolPath();
const QString kStation = QStringLiteral("127.0.82.1");
// SNMP port given to every serve process through --port.
constexpr quint16 kSnmpPort = 16183;
constexpr quint16 kDelayPort = 16184;

} // namespace

// Data-driven QtTest suite: for each slot with a _data partner, QtTest calls the _data slot first
// to build named rows, then runs the test slot once per row, reading that row's columns through
// QFETCH.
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
};

// Each row is an input text, the address and port it should parse to, and whether remoteRefusal
// lets it through without --allow-remote.
void TestServe::listenAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address"); // empty: refused as malformed
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("loopback") << "127.0.0.1:9100" << "127.0.0.1" << 9100 << true;
    QTest::newRow("other loopback") << "127.0.80.7:19080" << "127.0.80.7" << 19080 << true;
    // Port 0 is accepted here; the server then takes a free port from the system and reports it
    // through boundAddress.
    QTest::newRow("any free port") << "127.0.0.1:0" << "127.0.0.1" << 0 << true;
    QTest::newRow("localhost") << "localhost:9100" << "127.0.0.1" << 9100 << true;
    QTest::newRow("IPv6 loopback") << "[::1]:9100" << "::1" << 9100 << true;
    // These rows parse but are not loopback, so they parse successfully and still get a refusal.
    QTest::newRow("every interface") << "0.0.0.0:9100" << "0.0.0.0" << 9100 << false;
    QTest::newRow("a LAN address") << "192.168.1.15:9100" << "192.168.1.15" << 9100 << false;
    QTest::newRow("IPv6 any") << "[::]:9100" << "::" << 9100 << false;
    // From here on most rows must fail to parse. Each of them carries an empty address, and the
    // port and loopback columns are then ignored.
    QTest::newRow("no port") << "127.0.0.1" << "" << 0 << false;
    QTest::newRow("empty port") << "127.0.0.1:" << "" << 0 << false;
    QTest::newRow("port too big") << "127.0.0.1:65536" << "" << 0 << false;
    QTest::newRow("port with sign") << "127.0.0.1:+80" << "" << 0 << false;
    QTest::newRow("port not a number") << "127.0.0.1:http" << "" << 0 << false;
    QTest::newRow("no address") << ":9100" << "" << 0 << false;
    // Only four decimal octets pass, so the short form 127.1 is refused, as is 0x7f below.
    QTest::newRow("shortened IPv4") << "127.1:9100" << "" << 0 << false;
    QTest::newRow("leading zero is decimal") << "127.0.0.010:9100" << "127.0.0.10" << 9100 << true;
    QTest::newRow("hexadecimal") << "0x7f.0.0.1:9100" << "" << 0 << false;
    QTest::newRow("blank before the port") << "127.0.0.1: 9100" << "" << 0 << false;
    QTest::newRow("port in hexadecimal") << "127.0.0.1:0x50" << "" << 0 << false;
    QTest::newRow("octet too big") << "127.0.0.256:9100" << "" << 0 << false;
    QTest::newRow("a host name") << "metrics.example:9100" << "" << 0 << false;
    // Without brackets, the last colon cannot be told apart from the address's own colons, so this
    // form is refused.
    QTest::newRow("IPv6 without brackets") << "::1:9100" << "" << 0 << false;
    QTest::newRow("IPv4 in brackets") << "[127.0.0.1]:9100" << "" << 0 << false;
}

// Parses the row's text. On failure, the error must quote the input as typed. On success, the
// parsed address and port must match, and remoteRefusal must be empty exactly when the row is
// marked loopback.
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
        // The message must repeat the input, so a user can see which --listen value was rejected.
        QVERIFY2(error.contains(text), qPrintable(error));
        return;
    }
    QVERIFY2(listen, qPrintable(error));
    QCOMPARE(listen->address, QHostAddress(address));
    QCOMPARE(int(listen->port), port);
    const QString refusal = remoteRefusal(*listen);
    QCOMPARE(refusal.isEmpty(), loopback);
    // Any refusal must name the option that would override it.
    if (!loopback)
        QVERIFY(refusal.contains(QLatin1String("--allow-remote")));
}

// The generator lambda bumps a counter on each call, so the body shows how often the server asked
// for it. The first scrape must read "x 1" and the second "x 2", and scrapes() must end at 2.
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
        // This is the Prometheus text exposition format, version 0.0.4.
        QCOMPARE(answer.contentType, QByteArray("text/plain; version=0.0.4"));
        QCOMPARE(answer.body, "# TYPE x gauge\nx " + QByteArray::number(i) + "\n");
    }
    // The server counts only the two successful GETs.
    QCOMPARE(server.scrapes(), 2);
}

// Paths that merely share the /metrics prefix or extend it must get 404. Other verbs on /metrics
// itself must get 405.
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

// For each rejected request, the generator must never run, which the counter made, still 0
// afterwards, confirms.
void TestServe::otherRequests()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(int, status);
    int made = 0;
    MetricsServer server([&made] { return QByteArray::number(++made); });
    QString error;
    QVERIFY2(server.listen({QHostAddress(QStringLiteral("127.0.80.1")), 0}, &error), qPrintable(error));
    // The bound port and the row's path are spliced into one URL. The path starts with '/', so the
    // two join directly.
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

// Records the signal's disposition beforehand, then raises the signal inside a scope holding a
// SignalStop. The stop must arrive as stopRequested carrying the signal number, and the prior
// handler must be back once the SignalStop is destroyed.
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
    // Only sa_handler is compared, so the check is that the earlier handler function has been put
    // back.
    QVERIFY(now.sa_handler == before.sa_handler);
}

// A real Prometheus server scrapes the exporter and is queried back. This checks that label values
// with quotes, backslashes, newlines and Latin-1 text come back unchanged and create no extra
// series.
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
    // 4294967295 is 2^32 − 1. A later check expects it back digit for digit as the frames value.
    hostile.audioFramesOk = 4294967295u;
    // The second row is a copy of the first with a different MAC, a Latin-1 name, DOWN, not up and
    // no frame count. That leaves only the hostile row with a tramelon_audio_frames_total series.
    HealthRow latin = hostile;
    latin.name = QStringLiteral("S\u00C9TIF \u00FF");
    latin.mac = QStringLiteral("2E:8B:F2:80:00:02");
    latin.state = QStringLiteral("DOWN");
    latin.up = false;
    latin.audioFramesOk.reset();
    const QList<HealthRow> rows{hostile, latin};
    // The lambda captures rows by reference, so each scrape formats the same two rows afresh.
    MetricsServer server([&rows] { return formatPrometheus(rows, 0.25); });
    QString error;
    QVERIFY2(server.listen({QHostAddress(QStringLiteral("127.0.80.3")), 0}, &error), qPrintable(error));

    PrometheusInstance prometheus;
    QVERIFY2(prometheus.start(QStringLiteral("127.0.80.3"), 19190,
                              {QStringLiteral("127.0.80.3:%1").arg(server.boundAddress().port)}),
             qPrintable(prometheus.error()));
    QJsonArray info;
    // This blocks for up to 30 s, until a scrape has landed and the query returns series.
    QVERIFY2(prometheus.waitForQuery(QStringLiteral("tramelon_element_info"), 30000, &info),
             qPrintable(prometheus.error()));
    QCOMPARE(info.size(), 2);
    for (const QJsonValue &series : info) {
        const QJsonObject metric = series.toObject().value("metric").toObject();
        // Series order from Prometheus is not fixed, so each series is matched to its row by the
        // mac label.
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
        // An instant-query result's value is a [timestamp, "string"] pair, so index 1 is the
        // sample as text. Here that is "1" for up and "0" for down.
        QCOMPARE(series.toObject().value("value").toArray().at(1).toString(), QString(row.up ? "1" : "0"));
    }
    // Nothing leaked out of a label into a series of its own.
    QJsonArray fake;
    QVERIFY(prometheus.query(QStringLiteral("fake_metric"), &fake));
    QVERIFY(fake.isEmpty());
    QJsonArray lost;
    // The state "AUDIO LOST" is queried as the label value audio_lost. Only the hostile row should
    // match, and its value should be 1.
    QVERIFY(prometheus.query(QStringLiteral("tramelon_state{state=\"audio_lost\"} == 1"), &lost));
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost.at(0).toObject().value("metric").toObject().value("mac").toString(), hostile.mac);
    QJsonArray frames;
    QVERIFY(prometheus.query(QStringLiteral("tramelon_audio_frames_total"), &frames));
    // Only one series is expected, because the Latin-1 row had its frame count reset.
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

// Runs the real serve binary on a one-element database, waits for the metrics URL it reports, and
// scrapes once. It then signals the process, which must exit 0 with "stopped on <signal> after 1
// scrapes", leave stderr empty and release the port.
void TestServe::serveStopsCleanly()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, listen);
    QFETCH(QString, urlStart);
    // The host is chosen from the listen text: a leading bracket means the IPv6 loopback.
    const QHostAddress host(listen.startsWith('[') ? QStringLiteral("::1") : QStringLiteral("127.0.82.1"));
    {
        // The probe lives only inside this block, so it has let go of its port before serve
        // starts.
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
    // waitForListening returns the metrics URL serve announces, or an empty string; the failure
    // message then carries serve's stderr.
    const QString url = serve.waitForListening();
    QVERIFY2(url.startsWith(urlStart) && url.endsWith(QLatin1String("/metrics")), qPrintable(url + serve.err()));
    const HttpAnswer answer = request("GET", QUrl(url));
    QCOMPARE(answer.status, 200);
    QVERIFY2(answer.body.contains("name=\"TX-NOWHERE\""), answer.body.constData());
    QCOMPARE(::kill(serve.process().processId(), signalNumber), 0);
    QVERIFY(serve.waitForEnd());
    QCOMPARE(serve.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(serve.process().exitCode(), 0);
    // Exactly one GET was made, so the count must be 1. The signal name depends on the row.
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
    // Serve polls every 2 s. Its event log, in the state folder under XDG_STATE_HOME, must gain a
    // DOWN line for TX-SILENT, and after SIGTERM the file must hold only whole JSON lines and be
    // unreadable to group and others.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString database = dir.filePath(QStringLiteral("nms.ini"));
    QVERIFY(writeDatabase(database, {{"2E8BF2005221", "TX-SILENT", "127.0.82.21", "2"}}));
    ServeProcess serve;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Redirecting XDG_STATE_HOME makes serve write events.jsonl under this temporary folder
    // instead of the user's state folder.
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
    // A trailing newline shows the last record was finished before the process exited.
    QVERIFY2(text.endsWith('\n'), text.constData());
    // The text is trimmed before splitting on '\n', so the final newline does not yield an empty
    // last line.
    const QList<QByteArray> lines = text.trimmed().split('\n');
    for (const QByteArray &line : lines)
        QVERIFY2(QJsonDocument::fromJson(line).isObject(), line.constData());
    const QJsonObject first = QJsonDocument::fromJson(lines.first()).object();
    QCOMPARE(first.value("element").toString(), QStringLiteral("TX-SILENT"));
    QCOMPARE(first.value("to").toString(), QStringLiteral("DOWN"));
    // Both bits must be clear: no group or other read permission on the log.
    QCOMPARE(log.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

// Each fault replaces the database while serve runs. readable is how tramelon_database_readable
// should read meanwhile, and said is a stderr line that must appear exactly once.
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

// Starts serve on a two-element database with a 2 s interval and confirms a healthy first scrape.
// It then moves the file aside and, per row, leaves nothing, a folder, a FIFO or an empty file in
// its place. The metrics must follow, and the fault must be reported only once.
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
    // Each call makes a new GET and returns the body as text.
    const auto scrape = [&url] { return QString::fromUtf8(request("GET", url).body); };
    QString body = scrape();
    QVERIFY2(body.contains(QLatin1String("\ntramelon_database_readable 1\n"))
                 && body.contains(QLatin1String("\ntramelon_elements 2\n"))
                 && body.contains(QLatin1String("\ntramelon_database_last_read_timestamp_seconds ")),
             qPrintable(body));

    const QString aside = database + QStringLiteral(".aside");
    // For the "moved" row, nothing is put back, so the database path simply does not exist.
    QVERIFY(QFile::rename(database, aside));
    if (fault == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(database));
    else if (fault == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(database).constData(), 0600), 0);
    else if (fault == QLatin1String("truncated"))
        QVERIFY(writeDatabase(database, {}));
    // The next rounds read it (every 2 s): the metrics say what was read, and the fleet shown.
    const QString expected = QStringLiteral("\ntramelon_database_readable %1\n").arg(readable ? 1 : 0);
    // Worked cases: an unreadable file gives readable 0 with elements 2, since the last good read
    // is kept. The truncated file gives readable 1 with elements 0.
    const QString elements = QStringLiteral("\ntramelon_elements %1\n").arg(readable ? 0 : 2);
    // The body is stored on every try, so a timeout reports the last scrape seen along with
    // stderr.
    QVERIFY2(QTest::qWaitFor([&] {
                 body = scrape();
                 return body.contains(expected) && body.contains(elements);
             }, 15000),
             qPrintable(body + serve.err()));
    QTest::qWait(2500); // another round, which must not say it again
    body = scrape();
    // TX-TWO stays in the metrics only while the file cannot be read. The empty file removes it.
    QCOMPARE(body.contains(QLatin1String("name=\"TX-TWO\"")), !readable);
    QCOMPARE(::kill(serve.process().processId(), SIGTERM), 0);
    QVERIFY(serve.waitForEnd());
    QCOMPARE(serve.process().exitCode(), 0);
    // The fault lasted at least two rounds, so a count of 1 shows the message is not repeated each
    // round.
    QCOMPARE(serve.err().count(said), 1);
    if (!readable) {
        QVERIFY2(serve.err().contains(QStringLiteral("cannot read the database ") + database), qPrintable(serve.err()));
        // An unreadable file must not be treated as an emptied fleet.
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

// Two stop signals are sent together. The process must end by signal (QProcess reports CrashExit)
// rather than exit normally, and the orderly stop message must never be printed.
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

// Refusals of the --listen address itself exit with code 2. Failures found while starting, such as
// a missing database or a taken port, exit with 1. HELD marks where the test puts a port it holds
// itself.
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
    // Only the "address in use" row contains HELD. The other rows pass through unchanged.
    listen.replace(QLatin1String("HELD"), QString::number(holder.serverPort()));
    ServeProcess serve;
    serve.start({QStringLiteral("--database"), dir.filePath(database), QStringLiteral("--listen"), listen});
    QVERIFY(serve.waitForEnd());
    QCOMPARE(serve.process().exitCode(), exitCode);
    QVERIFY2(serve.err().contains(reason), qPrintable(serve.err()));
    QVERIFY(!serve.out().contains(QLatin1String("listening on")));
}

QTEST_GUILESS_MAIN(TestServe)
#include "tst_serve.moc"
