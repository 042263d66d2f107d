// The shipped Grafana dashboard against a real tramelon-snmp serve: its structure is one Grafana
// loads, and every query of every panel, run by a real Prometheus scraping serve (simulated devices
// in every state the panels show), names only metrics serve exports, returns series, and those
// series carry the labels the panel's legend names. A metric or label renamed in serve and not in
// the dashboard fails here. Addresses 127.0.110.x, Prometheus on 19210, trap port 19171.
#include "prometheusinstance.h"
#include "simulator.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The real tramelon-snmp binary from the build tree is run here, not linked in, so a metric
// renamed in serve shows up only through its output.
const QString kTool = QStringLiteral(TRAMELON_BINARY_DIR "/tools/snmp/tramelon-snmp");
const QString kDashboard = QStringLiteral(TRAMELON_SOURCE_DIR "/packaging/grafana/tramelon.json");
constexpr char kStation[] = "127.0.110.1";
constexpr quint16 kPrometheusPort = 19210;
constexpr quint16 kTrapPort = 19171;
constexpr quint16 kSnmpPort = 16320;
constexpr quint16 kDelayPort = 16321;

// What Prometheus adds to every scrape, beside what the target exports.
const QSet<QString> kScrapeSeries = {QStringLiteral("up"), QStringLiteral("scrape_duration_seconds"),
                                     QStringLiteral("scrape_samples_scraped")};

// One target of one panel: the panel title is used in failure messages, the expression is what
// gets run, and the legend's {{label}} placeholders are what each returned series must carry.
struct Query
{
    QString panel;
    QString expr;
    QString legend;
};

// Sets *error only on failure and leaves it alone otherwise, so the caller must pass an empty
// string. A file that cannot be opened gives an empty object. A parse failure reports the byte
// offset and still returns whatever object QJsonDocument produced.
QJsonObject loadDashboard(QString *error)
{
    QFile file(kDashboard);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError)
        *error = parse.errorString() + QStringLiteral(" at byte %1").arg(parse.offset);
    return document.object();
}

// Flattens panels into their targets in dashboard order. A panel with no "targets" array adds
// nothing, and a missing title, expr or legendFormat becomes an empty string.
QList<Query> queriesOf(const QJsonObject &dashboard)
{
    QList<Query> queries;
    for (const QJsonValue &panel : dashboard.value("panels").toArray())
        for (const QJsonValue &target : panel.toObject().value("targets").toArray())
            queries.append({panel.toObject().value("title").toString(), target.toObject().value("expr").toString(),
                            target.toObject().value("legendFormat").toString()});
    return queries;
}

// The metric names a PromQL expression reads: identifiers that are not functions, keywords,
// label names (inside braces or a by/on list), strings or durations.
QSet<QString> metricNames(QString expr)
{
    // The order of the removals matters. Quoted strings go first, so a label value such as "up" or
    // a brace inside a string is never read as a name. Label matchers go next, then range
    // selectors such as [5m], so durations are not read. The parenthesised lists after by, on,
    // group_left and the like go last, so their label names are not read either.
    expr.remove(QRegularExpression(QStringLiteral("\"(?:[^\"\\\\]|\\\\.)*\"")));
    expr.remove(QRegularExpression(QStringLiteral("\\{[^}]*\\}")));
    expr.remove(QRegularExpression(QStringLiteral("\\[[^\\]]*\\]")));
    expr.remove(QRegularExpression(
        QStringLiteral("\\b(?:by|without|on|ignoring|group_left|group_right)\\s*\\([^)]*\\)")));
    static const QSet<QString> keywords = {"by", "without", "on", "ignoring", "group_left", "group_right", "and",
                                           "or", "unless", "bool", "offset"};
    QSet<QString> names;
    // The optional second group catches an opening parenthesis after the identifier, which marks a
    // function or aggregation call. Example: after the by list is removed, "sum  (rate(x[...]))"
    // gives sum and rate with the parenthesis, so they are dropped, and x without it.
    static const QRegularExpression identifier(QStringLiteral("([A-Za-z_:][A-Za-z0-9_:]*)(\\s*\\()?"));
    for (auto it = identifier.globalMatch(expr); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype before = m.capturedStart(1) - 1;
        // In "1e3", the scan finds "e3" right after the digit 1 and skips it. A character before
        // position 0 is never looked at, because before is then -1.
        if (before >= 0 && (expr.at(before).isDigit() || expr.at(before) == u'.'))
            continue; // the exponent or unit of a number
        // Keywords such as "or" and "and" stand without a parenthesis after them, so they need
        // this separate filter.
        if (m.capturedLength(2) == 0 && !keywords.contains(m.captured(1)))
            names.insert(m.captured(1));
    }
    return names;
}

// The families a scrape of serve holds, by their TYPE lines.
QSet<QString> exportedFamilies(const QByteArray &exposition)
{
    // Each "# TYPE name kind" line gives its second word as the family name. A family that has
    // only samples and no TYPE line is not counted.
    QSet<QString> names;
    for (const QByteArray &line : exposition.split('\n'))
        if (line.startsWith("# TYPE "))
            names.insert(QString::fromUtf8(line.split(' ').value(2)));
    return names;
}

QByteArray httpGet(const QString &url)
{
    // The event loop keeps running while the test waits, up to 10 s. A timeout or a failed request
    // yields an empty body, which exportedFamilies turns into an empty set, so the caller's retry
    // loop keeps waiting.
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        return {};
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

// Grafana fills these in before a query reaches Prometheus.
QString asGrafanaSends(QString expr)
{
    // Grafana template variables have no meaning to Prometheus. $job becomes ".+", so a
    // job=~"$job" matcher accepts any job, and $__rate_interval becomes a fixed 30s window.
    return expr.replace(QStringLiteral("$__rate_interval"), QStringLiteral("30s"))
        .replace(QStringLiteral("$job"), QStringLiteral(".+"));
}

} // namespace

// Every slot reads m_dashboard, which initTestCase loads once.
class TestGrafanaDashboard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void structure();
    void namesOfTheMetricsFound_data();
    void namesOfTheMetricsFound();
    void queriesAgainstServe();

private:
    QJsonObject m_dashboard;
};

// If the file is missing or unparsable, this fails the init and QtTest runs none of the other
// slots.
void TestGrafanaDashboard::initTestCase()
{
    QString error;
    m_dashboard = loadDashboard(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestGrafanaDashboard::structure()
{
    // The version is only required to reach a minimum, and uid and title must be present, because
    // a non-string value turns into an empty string.
    QVERIFY(m_dashboard.value("schemaVersion").toInt() >= 36);
    QVERIFY(!m_dashboard.value("uid").toString().isEmpty());
    QVERIFY(!m_dashboard.value("title").toString().isEmpty());

    bool datasourceVariable = false;
    // If several variables are named datasource, the last one decides, because the flag is
    // assigned rather than OR-ed.
    for (const QJsonValue &v : m_dashboard.value("templating").toObject().value("list").toArray()) {
        const QJsonObject variable = v.toObject();
        if (variable.value("name") == QLatin1String("datasource"))
            datasourceVariable = variable.value("type") == QLatin1String("datasource")
                                 && variable.value("query") == QLatin1String("prometheus");
    }
    QVERIFY2(datasourceVariable, "a datasource variable of type prometheus");

    const QSet<QString> types = {"timeseries", "stat", "table"};
    QSet<int> ids;
    const QJsonArray panels = m_dashboard.value("panels").toArray();
    QVERIFY(!panels.isEmpty());
    for (const QJsonValue &value : panels) {
        const QJsonObject panel = value.toObject();
        const QString title = panel.value("title").toString();
        QVERIFY2(types.contains(panel.value("type").toString()), qPrintable(title));
        const int id = panel.value("id").toInt();
        // toInt gives 0 for a missing id, so a panel without one fails the id > 0 check. Ids must
        // also be unique across the whole dashboard.
        QVERIFY2(id > 0 && !ids.contains(id), qPrintable(title));
        ids.insert(id);
        const QJsonObject grid = panel.value("gridPos").toObject();
        // x + w must fit within the 24-column grid Grafana lays panels out on.
        QVERIFY2(grid.value("w").toInt() > 0 && grid.value("h").toInt() > 0
                     && grid.value("x").toInt() + grid.value("w").toInt() <= 24,
                 qPrintable(title));
        const QJsonArray targets = panel.value("targets").toArray();
        QVERIFY2(!targets.isEmpty(), qPrintable(title));
        QSet<QString> refIds;
        for (const QJsonValue &t : targets) {
            const QJsonObject target = t.toObject();
            // Each target must take its datasource from the ${datasource} variable checked above,
            // not from a fixed uid.
            QCOMPARE(target.value("datasource").toObject().value("uid").toString(), QStringLiteral("${datasource}"));
            QVERIFY2(!target.value("expr").toString().isEmpty(), qPrintable(title));
            const QString refId = target.value("refId").toString();
            // refIds only need to be unique within one panel. The set is rebuilt for every panel.
            QVERIFY2(!refId.isEmpty() && !refIds.contains(refId), qPrintable(title));
            refIds.insert(refId);
        }
    }
}

// The reader of names the next test relies on, on the forms the dashboard uses.
void TestGrafanaDashboard::namesOfTheMetricsFound_data()
{
    QTest::addColumn<QString>("expr");
    QTest::addColumn<QStringList>("names");
    // Each row feeds metricNames a form used in the dashboard; the expected names are listed
    // sorted, to match the sort in the test.
    QTest::newRow("selector") << "tramelon_up{job=~\"$job\"}" << QStringList{"tramelon_up"};
    // Both "state" and "job" appear as label names here, and "up" as a quoted value; none of them
    // is a metric.
    QTest::newRow("label value that looks like a name")
        << "tramelon_state{state!=\"OK\", job=\"up\"} == 1" << QStringList{"tramelon_state"};
    QTest::newRow("function and range")
        << "rate(tramelon_traps_total[$__rate_interval])" << QStringList{"tramelon_traps_total"};
    QTest::newRow("aggregation with a by list before")
        << "sum by (name, mac) (rate(tramelon_rx_frames_bad_total[5m]))" << QStringList{"tramelon_rx_frames_bad_total"};
    QTest::newRow("by list after, join")
        << "sum(tramelon_state) by (state) * on(mac) group_left(name) tramelon_element_info"
        << QStringList{"tramelon_element_info", "tramelon_state"};
    // The exponent in 1e3 and the keyword "or" must be dropped, while "up", a real series name,
    // must be kept.
    QTest::newRow("numbers") << "tramelon_poll_duration_seconds > 1e3 or up == 0.5"
                             << QStringList{"tramelon_poll_duration_seconds", "up"};
}

void TestGrafanaDashboard::namesOfTheMetricsFound()
{
    QFETCH(QString, expr);
    QFETCH(QStringList, names);
    // A QSet has no defined order, so the names are sorted before they are compared with the list.
    QStringList found = metricNames(expr).values();
    found.sort();
    QCOMPARE(found, names);
}

void TestGrafanaDashboard::queriesAgainstServe()
{
    if (PrometheusInstance::executable().isEmpty())
        QSKIP("prometheus is not installed (./scripts/install-deps.sh installs it)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // OK with the SFN option; audio lost; bad audio, RX and sync frames; and one switched off.
    const QString database = dir.filePath(QStringLiteral("nms.ini"));
    QFile file(database);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[2E8BF2006E02]\nNAME=TX-HILLTOP\nROLE=2\nSNMPIP=127.0.110.2\nSNMPRO=mossgate\nSFN=1\n"
               "[2E8BF2006E03]\nNAME=TX-VALLEY\nROLE=2\nSNMPIP=127.0.110.3\nSNMPRO=mossgate\n"
               "[2E8BF2006E04]\nNAME=TX-COAST\nROLE=2\nSNMPIP=127.0.110.4\nSNMPRO=mossgate\nSFN=1\n"
               "[2E8BF2006E05]\nNAME=TX-ISLAND\nROLE=2\nSNMPIP=127.0.110.5\nSNMPRO=mossgate\n");
    file.close();
    QProcess serve;
    // Listening on port 0 lets the system pick a free port. The real URL is then read back from
    // serve's "listening on " line.
    serve.start(kTool, {"serve", "--database", database, "--listen", QStringLiteral("%1:0").arg(kStation),
                        "--trap-listen", QStringLiteral("%1:%2").arg(kStation).arg(kTrapPort), "--local", kStation,
                        "--port", QString::number(kSnmpPort), "--interval", "2"});
    QString url;
    QByteArray out;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Standard output is gathered across wake-ups. The 13 is the length of "listening on
            // ". The URL is taken only once its newline has arrived, so a half-written line is
            // never read. The wait also ends if serve exits before it prints the line.
            out += serve.readAllStandardOutput();
            const qsizetype at = out.indexOf("listening on ");
            if (at >= 0 && out.indexOf('\n', at) > at)
                url = QString::fromUtf8(out.mid(at + 13, out.indexOf('\n', at) - at - 13));
            return !url.isEmpty() || serve.state() == QProcess::NotRunning;
        },
        15000));
    QVERIFY2(!url.isEmpty(), serve.readAllStandardError().constData());
    // The devices come up once serve listens, so their coldStart and fault traps reach it.
    devsim::Simulator sim;
    sim.setSnmpPort(kSnmpPort);
    sim.setDelayPort(kDelayPort);
    sim.setTrapPort(kTrapPort);
    // Every device sends its traps to the station address, where serve's trap listener runs.
    // Device .3 stops its audio, and device .4 reports bad audio, RX and sync frames.
    for (const QString &device : {QStringLiteral("decoder@127.0.110.2,sfn=1,snmptr=%1"),
                                  QStringLiteral("decoder@127.0.110.3,audiostop=1,snmptr=%1"),
                                  QStringLiteral("decoder@127.0.110.4,sfn=1,badaudio=5,badrx=5,badsync=5,snmptr=%1")}) {
        const auto added = sim.addDevice(device.arg(kStation));
        QVERIFY2(added.device, qPrintable(added.error));
    }

    // Some families appear only once there is something to say (a finished poll round, an answer
    // with the SFN counters): wait for every name the dashboard reads, then name what is missing.
    QSet<QString> read;
    for (const Query &q : queriesOf(m_dashboard))
        read += metricNames(q.expr);
    QSet<QString> missing = read;
    // The result is not checked. Once the wait ends, either by success or after 20 s, the loop
    // below fails with the panel and the metric names still missing, which a bare timeout would
    // not show.
    [[maybe_unused]] const bool allThere = QTest::qWaitFor(
        [&] {
            // Series that Prometheus itself adds to each scrape are subtracted, because serve
            // never exports them.
            missing = read - exportedFamilies(httpGet(url)) - kScrapeSeries;
            return missing.isEmpty();
        },
        20000);
    for (const Query &q : queriesOf(m_dashboard)) {
        // Intersecting with missing narrows the failure to the metrics this panel reads.
        const QSet<QString> unknown = metricNames(q.expr) & missing;
        QVERIFY2(unknown.isEmpty(), qPrintable(QStringLiteral("panel \"%1\" reads %2, which serve does not export")
                                                   .arg(q.panel, unknown.values().join(", "))));
    }

    PrometheusInstance prometheus;
    // The only scrape target is serve, given as host:port taken from its URL.
    QVERIFY2(prometheus.start(kStation, kPrometheusPort, {QUrl(url).authority()}), qPrintable(prometheus.error()));
    // Rates need two scrapes in their window, and states two polls.
    QJsonArray series;
    // The query waits until the audio-stopped device at .3 has been polled and scraped as
    // audio_lost.
    QVERIFY2(prometheus.waitForQuery(QStringLiteral("tramelon_state{state=\"audio_lost\"} == 1"), 30000, &series),
             qPrintable(prometheus.error()));
    QTest::qWait(3000);
    // This matches each {{ name }} placeholder in a legend format and captures the label name.
    static const QRegularExpression legendLabel(QStringLiteral("\\{\\{\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*\\}\\}"));
    for (const Query &q : queriesOf(m_dashboard)) {
        QJsonArray result;
        const QString expr = asGrafanaSends(q.expr);
        // Every query must run without error and return at least one series. Every series must
        // then carry every label its legend names.
        QVERIFY2(prometheus.query(expr, &result), qPrintable(q.panel + ": " + prometheus.error()));
        QVERIFY2(!result.isEmpty(), qPrintable(QStringLiteral("panel \"%1\": no series for %2").arg(q.panel, expr)));
        for (auto it = legendLabel.globalMatch(q.legend); it.hasNext();) {
            const QString label = it.next().captured(1);
            for (const QJsonValue &s : result)
                QVERIFY2(s.toObject().value("metric").toObject().contains(label),
                         qPrintable(QStringLiteral("panel \"%1\": the legend names %2, which %3 does not carry")
                                        .arg(q.panel, label, expr)));
        }
    }
    // serve is stopped with a terminate request, and it must exit within 10 s with code 0.
    serve.terminate();
    QVERIFY(serve.waitForFinished(10000));
    QCOMPARE(serve.exitCode(), 0);
}

// A core application is enough here, but an event loop is needed for the network replies, the
// child processes and the simulated devices.
QTEST_GUILESS_MAIN(TestGrafanaDashboard)
#include "tst_grafanadashboard.moc"
