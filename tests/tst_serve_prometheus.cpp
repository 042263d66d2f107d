// tramelon-snmp serve with the real Prometheus and promtool as peers: a scrape of a simulated
// fleet, shards splitting it, the shipped alerting rules, and the README's excerpts.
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

// Path of the tool binary, kept beside the other constants; the tests here start serve only
// through ServeProcess.
const QString kTool = ServeProcess::toolPath();
// Every serve in this file gets this loopback address as --local. The simulated devices sit on
// other 127.0.85.x addresses, and Prometheus listens on this address as well.
const QString kStation = QStringLiteral("127.0.85.1");
// Serve's --port and the simulator's SNMP port are the same number, so serve polls where the
// simulator answers. shardsSplitTheFleet starts no simulator, so nothing answers on this port
// there.
constexpr quint16 kSnmpPort = 16183;
// Only the simulator is given this port; serve is never told about it.
constexpr quint16 kDelayPort = 16184;

} // namespace

class TestServePrometheus : public QObject
{
    Q_OBJECT
private slots:
    // A real Prometheus scrapes one serve that watches a simulated decoder and an element with no
    // device behind it. The checks are made through PromQL queries rather than by reading the
    // exposition text.
    void prometheusScrapesServe();
    // Two serves read one database with --shard 0/2 and 1/2. Their /metrics bodies are read
    // directly, with no Prometheus involved.
    void shardsSplitTheFleet();
    // One row per alert case: the input series, their values, and the alert expected at evaluation
    // time, or none.
    void alertingRules_data();
    // Each row becomes a promtool unit test against the shipped rules file.
    void alertingRules();
    // The packaged sharded Prometheus configuration must pass promtool check config together with
    // the shipped rules.
    void shardExampleIsAccepted();
    // The README's YAML excerpts must match the shipped rules and give a configuration that
    // promtool accepts.
    void readmeExcerptsPass();
};

// The order matters. The simulator comes first, so the decoder answers from serve's first round.
// Serve then reports its URL, and only after that is Prometheus started against it. At the end,
// SIGTERM must give exit code 0.
void TestServePrometheus::prometheusScrapesServe()
{
    // An empty executable path means Prometheus was not found, so the test is skipped rather than
    // failed.
    if (PrometheusInstance::executable().isEmpty())
        QSKIP("prometheus is not installed (Debian package prometheus; scripts/install-deps.sh installs it)");
    devsim::Simulator simulator;
    simulator.setSnmpPort(kSnmpPort);
    simulator.setDelayPort(kDelayPort);
    // The result carries either a device or an error text, and QVERIFY2 prints that text on
    // failure.
    const auto added = simulator.addDevice(QStringLiteral("decoder@127.0.85.21,name=TX-HILLTOP,sfn=1"));
    QVERIFY2(added.device, qPrintable(added.error));
    // The simulator chooses the MAC. The database section is that MAC with the colons removed,
    // while every PromQL selector below uses the colon form.
    const QString mac = added.device->mac();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The database lives in the temporary directory, so it disappears with dir when the test
    // returns.
    const QString database = dir.filePath(QStringLiteral("nms.ini"));
    // One element answering, one whose device is absent.
    QVERIFY(writeDatabase(database, {{QString(mac).remove(':'), "TX-HILLTOP", "127.0.85.21", "2", "SFN=1"},
                                     {"2E8BF2005222", "TX-ABSENT", "127.0.85.22", "2"}}));
    // The 2 s interval lets the two rounds needed for an OK state pass within the 30 s waits. The
    // listen address is fixed, so the URL can be compared exactly.
    ServeProcess serve;
    serve.start({QStringLiteral("--database"), database, QStringLiteral("--local"), kStation, QStringLiteral("--port"),
                 QString::number(kSnmpPort), QStringLiteral("--interval"), QStringLiteral("2"),
                 QStringLiteral("--listen"), QStringLiteral("127.0.85.1:19081")});
    // The exact comparison also checks that serve appends the /metrics path to the host:port given
    // to --listen.
    const QString url = serve.waitForListening();
    QCOMPARE(url, QStringLiteral("http://127.0.85.1:19081/metrics"));

    PrometheusInstance prometheus;
    // Prometheus gets its own port, 19191, and a single target, the serve started above.
    QVERIFY2(prometheus.start(QStringLiteral("127.0.85.1"), 19191, {QStringLiteral("127.0.85.1:19081")}),
             qPrintable(prometheus.error()));
    QJsonArray up;
    // The first matching series proves that Prometheus scraped serve and that the decoder answered
    // at least once. The 30 000 ms covers Prometheus's startup plus its first scrape.
    QVERIFY2(prometheus.waitForQuery(QStringLiteral("tramelon_up{mac=\"%1\"} == 1").arg(mac), 30000, &up),
             qPrintable(prometheus.error()));
    QJsonArray info;
    // The query runs once, without waiting, because the up series above already came from a scrape
    // that carries the info series. Exactly one series is expected for the MAC.
    QVERIFY(prometheus.query(QStringLiteral("tramelon_element_info{mac=\"%1\"}").arg(mac), &info));
    QCOMPARE(info.size(), 1);
    const QJsonObject metric = info.at(0).toObject().value("metric").toObject();
    QCOMPARE(metric.value("name").toString(), QStringLiteral("TX-HILLTOP"));
    QCOMPARE(metric.value("role").toString(), QStringLiteral("DECODER"));
    QCOMPARE(metric.value("address").toString(), QStringLiteral("127.0.85.21"));
    // The job label comes from the Prometheus configuration, not from serve. The shipped rules
    // select job="tramelon" too, as the exporter rows in alertingRules_data show.
    QCOMPARE(metric.value("job").toString(), QStringLiteral("tramelon"));
    // The absent device is known, and down, found by its name through the join.
    QJsonArray down;
    // The join copies name from the info series onto tramelon_up by mac, which lets the absent
    // element be picked by name. Traced: its up is 0, multiplied by info 1 gives 0, and the == 0
    // keeps it. An answering element gives 1 × 1 = 1, which the filter drops.
    QVERIFY2(prometheus.waitForQuery(
                 QStringLiteral("tramelon_up * on(mac) group_left(name) tramelon_element_info{name=\"TX-ABSENT\"} == 0"),
                 30000, &down),
             qPrintable(prometheus.error()));
    // Two rounds in, the counters are there and the state is OK.
    QJsonArray ok;
    // The MAC-keyed ok state needs two rounds. At a 2 s interval that is a few seconds after the
    // first up.
    QVERIFY2(prometheus.waitForQuery(QStringLiteral("tramelon_state{mac=\"%1\",state=\"ok\"} == 1").arg(mac), 30000,
                                     &ok),
             qPrintable(prometheus.error()));
    QJsonArray syncs;
    // This is checked once, right after the ok state, which already takes two rounds. The
    // ok-labelled counter has to be above zero by then.
    QVERIFY(prometheus.query(QStringLiteral("tramelon_ptp_sync_total{mac=\"%1\",result=\"ok\"} > 0").arg(mac),
                             &syncs));
    QCOMPARE(syncs.size(), 1);

    // The signal is sent with kill() to the process id. Exit code 0 then shows that serve treats
    // SIGTERM as a normal stop.
    QVERIFY(::kill(serve.process().processId(), SIGTERM) == 0);
    QVERIFY(serve.waitForEnd());
    QCOMPARE(serve.process().exitCode(), 0);
}

// No device answers, so the split can depend only on the database and the shard arguments. Each
// share must list exactly three of the six MACs, and together the shares must cover all six with
// no overlap.
void TestServePrometheus::shardsSplitTheFleet()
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
        elements << QStringList{sections[i], QStringLiteral("E%1").arg(i), QStringLiteral("127.0.85.%1").arg(30 + i), "2"};
    QVERIFY(writeDatabase(database, elements));
    ServeProcess shards[2];
    QString urls[2];
    for (int i = 0; i < 2; ++i) {
        // Port 0 lets the system pick a free port. waitForListening reports the real one, so the
        // two shards never clash.
        shards[i].start({QStringLiteral("--database"), database, QStringLiteral("--local"), kStation,
                         QStringLiteral("--port"), QString::number(kSnmpPort), QStringLiteral("--listen"),
                         QStringLiteral("127.0.85.1:0"), QStringLiteral("--shard"), QStringLiteral("%1/2").arg(i)});
        urls[i] = shards[i].waitForListening();
        // An empty URL means serve did not come up, and its standard error is shown as the reason.
        QVERIFY2(!urls[i].isEmpty(), qPrintable(shards[i].err()));
    }
    QStringList seen;
    for (int i = 0; i < 2; ++i) {
        const HttpAnswer answer = request("GET", QUrl(urls[i]));
        QCOMPARE(answer.status, 200);
        const QString body = QString::fromUtf8(answer.body);
        // The pattern is anchored to line starts with MultilineOption, so only sample lines match,
        // not the # HELP or # TYPE lines. The capture takes the colon MAC from the first label.
        const QRegularExpression info(QStringLiteral("^tramelon_element_info\\{mac=\"([0-9A-F:]+)\""),
                                      QRegularExpression::MultilineOption);
        QStringList macs;
        for (auto it = info.globalMatch(body); it.hasNext();)
            macs << it.next().captured(1);
        QCOMPARE(macs.size(), 3);
        for (const QString &mac : macs)
            QCOMPARE(inShareZero.contains(mac), i == 0);
        seen += macs;
        // The newlines on both sides make this match a whole sample line, so a longer label set or
        // value would not pass.
        QVERIFY2(body.contains(QStringLiteral("\ntramelon_shard_info{shard=\"%1\",shards=\"2\"} 1\n").arg(i)),
                 qPrintable(body));
        // tramelon_elements counts the elements in this share (3). tramelon_database_elements
        // counts the whole database (6). The shard-completeness rule compares the two.
        QVERIFY(body.contains(QLatin1String("\ntramelon_elements 3\n")));
        QVERIFY(body.contains(QLatin1String("\ntramelon_database_elements 6\n")));
        // The other share's elements are not even polled, so they are not in any series.
        QCOMPARE(body.count(QLatin1String("tramelon_up{")), 3);
    }
    seen.sort();
    seen.removeDuplicates();
    // Sorting and removing duplicates leaves 6 only if the shares do not overlap. A single MAC
    // exported by both shards would leave 5.
    QCOMPARE(seen.size(), 6);
}

namespace {

// TRAMELON_SOURCE_DIR is a compile-time macro, so the tests read the rules file from the source
// tree, not from an installed copy.
const QString kRulesFile = QStringLiteral(TRAMELON_SOURCE_DIR "/packaging/prometheus/tramelon-rules.yml");

// The result of one promtool run.
struct Promtool
{
    // The default of -1 is what a failed start or a timeout returns, because of the {} below.
    // Callers that check exitCode == 0 therefore fail.
    int exitCode = -1;
    QString output;
};

// promtool is found through PATH. The channels are merged, so output holds both its messages and
// its errors for the failure text.
Promtool promtool(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("promtool"), arguments);
    // If promtool does not finish within 60 s, the QProcess destructor kills it as the function
    // returns.
    if (!process.waitForStarted() || !process.waitForFinished(60000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

} // namespace

// Values use promtool's expanding notation at the 1m interval. "1x5" is six samples of 1 (0m to
// 5m), "0x5 1" is six zeros and then a 1 at 6m, and "_x5" is six missing samples.
void TestServePrometheus::alertingRules_data()
{
    // Series for five minutes, one value a minute, and what the rules make of them at 3 min.
    // Every row also has an element's info series, which the rules join for the name and address.
    QTest::addColumn<QStringList>("series");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("alert");
    QTest::addColumn<QString>("labels");  // the alert's labels beside severity
    QTest::addColumn<QString>("summary"); // empty: the alert must not fire
    QTest::addColumn<QString>("description");
    // This label fragment is spliced into each per-element series name below.
    const QString mac = QStringLiteral("mac=\"2E:8B:F2:00:00:21\"");
    // These are the expected labels in YAML flow form, taken from the info series that the rules
    // join. The trailing ", " lets alertingRules append the state and severity.
    const QString element = QStringLiteral("mac: '2E:8B:F2:00:00:21', name: 'TX-HILLTOP', role: 'DECODER', "
                                           "address: '127.0.0.21', group: 'NORTH', ");
    const QString down = "tramelon_state{" + mac + ",state=\"down\"}";
    // State down at every minute holds long enough to fire. The state label is carried into the
    // alert, after the element's labels.
    QTest::newRow("down for minutes") << QStringList{down} << QStringList{"1x5"} << "TramelonElementDown"
                                      << element + "state: 'down', " << "TX-HILLTOP (2E:8B:F2:00:00:21) is DOWN"
                                      << "No answer from 127.0.0.21 on two polls in a row.";
    // Down becomes 1 only at the 6m sample, so at evaluation time it has not held for the rule's
    // for: duration, and no alert is expected.
    QTest::newRow("down just now") << QStringList{down} << QStringList{"0x5 1"} << "TramelonElementDown" << ""
                                   << "" << "";
    // The down series exists but is 0. The rule needs the value 1, not just the presence of the
    // series.
    QTest::newRow("the down series at 0") << QStringList{down} << QStringList{"0x5"} << "TramelonElementDown" << ""
                                          << "" << "";
    // The rules match the lowercase state value. The uppercase spelling must fire nothing.
    QTest::newRow("the old spelling matches nothing")
        << QStringList{"tramelon_state{" + mac + ",state=\"DOWN\"}"} << QStringList{"1x5"} << "TramelonElementDown"
        << "" << "" << "";
    // audio_lost follows the same pattern as down, but with its own alert, summary and
    // description.
    QTest::newRow("audio lost for minutes")
        << QStringList{"tramelon_state{" + mac + ",state=\"audio_lost\"}"} << QStringList{"1x5"} << "TramelonAudioLost"
        << element + "state: 'audio_lost', " << "TX-HILLTOP (2E:8B:F2:00:00:21) has lost its audio"
        << "The OK audio frame counter of DECODER 127.0.0.21 stopped growing.";
    // An errors state must not raise the audio alert.
    QTest::newRow("errors is not audio lost") << QStringList{"tramelon_state{" + mac + ",state=\"errors\"}"}
                                              << QStringList{"1x5"} << "TramelonAudioLost" << "" << "" << "";
    // Prometheus's own up series, for the tramelon job at 0, is what signals that the exporter
    // cannot be scraped.
    QTest::newRow("exporter unreachable") << QStringList{"up{job=\"tramelon\",instance=\"127.0.0.1:9561\"}"}
                                          << QStringList{"0x5"} << "TramelonMonitorUnreachable"
                                          << "job: 'tramelon', instance: '127.0.0.1:9561', "
                                          << "tramelon-snmp serve on 127.0.0.1:9561 does not answer"
                                          << "Prometheus cannot scrape 127.0.0.1:9561; element states are unknown.";
    // Only the tramelon job counts; an unreachable exporter of another job fires nothing.
    QTest::newRow("another job down") << QStringList{"up{job=\"node\",instance=\"127.0.0.1:9100\"}"}
                                      << QStringList{"0x5"} << "TramelonMonitorUnreachable" << "" << "" << "";
    // This selector and its matching label prefix stand for one serve instance in the per-instance
    // rows below.
    const QString serveInstance = QStringLiteral("{job=\"tramelon\",instance=\"127.0.0.1:9561\"}");
    const QString serveLabels = QStringLiteral("job: 'tramelon', instance: '127.0.0.1:9561', ");
    // A readable flag of 0 for the whole window fires the database alert.
    QTest::newRow("database unreadable") << QStringList{"tramelon_database_readable" + serveInstance}
                                         << QStringList{"0x5"} << "TramelonDatabaseUnreadable" << serveLabels
                                         << "tramelon-snmp serve on 127.0.0.1:9561 cannot read its database"
                                         << "The fleet shown on 127.0.0.1:9561 is the one last read; its standard "
                                            "error says why.";
    QTest::newRow("database read") << QStringList{"tramelon_database_readable" + serveInstance} << QStringList{"1x5"}
                                   << "TramelonDatabaseUnreadable" << "" << "" << "";
    // The count falls from 10 to 4 at 2m. Since 4 is at or under half of 10, the alert fires.
    QTest::newRow("elements dropped to under half")
        << QStringList{"tramelon_elements" + serveInstance} << QStringList{"10 10 4 4 4 4"} << "TramelonElementsDropped"
        << serveLabels << "The database of 127.0.0.1:9561 lists half its elements or fewer"
        << "Fewer than half the elements 127.0.0.1:9561 watched in the last hour are left.";
    // Falling from 10 to 9 keeps 9 of 10, more than half, so the alert does not fire.
    QTest::newRow("elements one fewer") << QStringList{"tramelon_elements" + serveInstance}
                                        << QStringList{"10 10 9 9 9 9"} << "TramelonElementsDropped" << "" << "" << "";
    // Two shards of a database of 10 elements.
    const QString shardA = QStringLiteral("{job=\"tramelon\",instance=\"127.0.0.1:9561\"}");
    const QString shardB = QStringLiteral("{job=\"tramelon\",instance=\"127.0.0.1:9562\"}");
    const QString incomplete = QStringLiteral("Some elements are watched by no shard: a shard is down, or the shards "
                                              "read different databases.");
    // 4 + 6 = 10 elements, which equals both database counts of 10, so no alert.
    QTest::newRow("shards add up") << QStringList{"tramelon_elements" + shardA, "tramelon_elements" + shardB,
                                                  "tramelon_database_elements" + shardA,
                                                  "tramelon_database_elements" + shardB}
                                   << QStringList{"4x5", "6x5", "10x5", "10x5"} << "TramelonShardsIncomplete" << ""
                                   << "" << "";
    // Shard B's series are missing, so only A's 4 elements are counted against a database of 10.
    // The alert fires with only the job label left after aggregation, and 4 appears in its
    // summary.
    QTest::newRow("a shard gone") << QStringList{"tramelon_elements" + shardA, "tramelon_elements" + shardB,
                                                 "tramelon_database_elements" + shardA,
                                                 "tramelon_database_elements" + shardB}
                                  << QStringList{"4x5", "_x5", "10x5", "_x5"} << "TramelonShardsIncomplete"
                                  << "job: 'tramelon', "
                                  << "The shards of tramelon watch 4 elements, not the whole database" << incomplete;
    // The elements still add up to 10, yet the two shards report databases of 10 and 12. The alert
    // fires with 10 in its summary.
    QTest::newRow("shards on different databases")
        << QStringList{"tramelon_elements" + shardA, "tramelon_elements" + shardB, "tramelon_database_elements" + shardA,
                       "tramelon_database_elements" + shardB}
        << QStringList{"4x5", "6x5", "10x5", "12x5"} << "TramelonShardsIncomplete" << "job: 'tramelon', "
        << "The shards of tramelon watch 10 elements, not the whole database" << incomplete;
    // A single serve watching its whole database (10 of 10) must not raise the shard alert.
    QTest::newRow("one serve, no shards") << QStringList{"tramelon_elements" + shardA, "tramelon_database_elements" + shardA}
                                          << QStringList{"10x5", "10x5"} << "TramelonShardsIncomplete" << "" << ""
                                          << "";
}

// promtool check rules runs first, so a broken rules file is reported on its own before any
// expectation is tested. A unit-test file is then written for the row and run with promtool test
// rules.
void TestServePrometheus::alertingRules()
{
    QFETCH(QStringList, series);
    QFETCH(QStringList, values);
    QFETCH(QString, alert);
    QFETCH(QString, labels);
    QFETCH(QString, summary);
    QFETCH(QString, description);
    // Without promtool on PATH, the test is skipped rather than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty())
        QSKIP("promtool is not installed (Debian package prometheus; scripts/install-deps.sh installs it)");
    const Promtool checked = promtool({QStringLiteral("check"), QStringLiteral("rules"), kRulesFile});
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.output));

    // promtool's own rule test: the series in, the alerts expected out, labels and annotations exact.
    QString expected = QStringLiteral("          exp_alerts: []\n");
    // An empty summary keeps exp_alerts: [], which asserts that the alert does not fire.
    // Otherwise, for example, "down for minutes" expects the element's labels, state: 'down' and
    // severity: critical.
    if (!summary.isEmpty()) {
        const bool critical = alert == QLatin1String("TramelonElementDown") || alert == QLatin1String("TramelonMonitorUnreachable")
                              || alert == QLatin1String("TramelonDatabaseUnreadable");
        // The indentation must match the nesting under alert_rule_test in the template below,
        // because promtool reads this as YAML.
        expected = QStringLiteral("          exp_alerts:\n"
                                  "            - exp_labels: {%1severity: %2}\n"
                                  "              exp_annotations:\n"
                                  "                summary: '%3'\n"
                                  "                description: '%4'\n")
                       .arg(labels, critical ? "critical" : "warning", summary, description);
    }
    // Every row gets this info series at 1 for all six minutes. The element rules join it for
    // name, role, address and group, while series without a mac label have nothing to join.
    series << QStringLiteral("tramelon_element_info{mac=\"2E:8B:F2:00:00:21\",name=\"TX-HILLTOP\",role=\"DECODER\","
                             "address=\"127.0.0.21\",group=\"NORTH\"}");
    values << QStringLiteral("1x5");
    QString input;
    // Series are quoted with single quotes because the selectors themselves contain double quotes.
    for (qsizetype i = 0; i < series.size(); ++i)
        input += QStringLiteral("      - series: '%1'\n        values: '%2'\n").arg(series[i], values[i]);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("test.yml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // eval_time 6m is one minute past the last sample of the six-value rows. That is within
    // Prometheus's default five-minute lookback, so their last value still counts.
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
    // promtool exits 0 only when every expected alert matches exactly. Otherwise its merged output
    // becomes the failure message.
    const Promtool tested = promtool({QStringLiteral("test"), QStringLiteral("rules"), file.fileName()});
    QVERIFY2(tested.exitCode == 0, qPrintable(tested.output));
}

// The example is copied as prometheus.yml with the rules beside it, because promtool resolves
// rule_files relative to the configuration's directory.
void TestServePrometheus::shardExampleIsAccepted()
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
    // Six is the number of rules in the shipped file. Adding or removing a rule means changing
    // this check and the one in readmeExcerptsPass.
    QVERIFY2(checked.output.contains(QLatin1String("SUCCESS: 6 rules found")), qPrintable(checked.output));
}

void TestServePrometheus::readmeExcerptsPass()
{
    if (QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty())
        QSKIP("promtool is not installed (Debian package prometheus; scripts/install-deps.sh installs it)");
    QFile readme(QStringLiteral(TRAMELON_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    QStringList blocks;
    // The lazy .*? with DotMatchesEverythingOption makes each capture span lines but stop at its
    // own closing fence. The capture keeps the block's final newline.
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
    // The rules are copied under the name the excerpt refers to, so promtool also checks them and
    // finds the six rules.
    QVERIFY(QFile::copy(kRulesFile, dir.filePath(QStringLiteral("tramelon-rules.yml"))));
    const Promtool checked = promtool({QStringLiteral("check"), QStringLiteral("config"), config.fileName()});
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.output));
    QVERIFY2(checked.output.contains(QLatin1String("SUCCESS: 6 rules found")), qPrintable(checked.output));
}

// No GUI application is created, but an event loop still runs for QProcess and network replies.
QTEST_GUILESS_MAIN(TestServePrometheus)
#include "tst_serve_prometheus.moc"
