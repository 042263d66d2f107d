// End to end with the real programs: two `tramelon-snmp serve` shares of one database of
// simulated devices, Debian's Prometheus scraping both with the packaged rules, and Debian's
// Alertmanager sending to a webhook in this test. Every element is exported by exactly one share,
// and a device that stops answering reaches the webhook as the packaged down alert, named.
#include "alertmanagerinstance.h"
#include "prometheusinstance.h"
#include "serveprocess.h"
#include "simulator.h"

#include "store/elementrecord.h"
#include "store/inistore.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Serve's local address and listen host, Alertmanager's and Prometheus's address, and the
// webhook's address are all this one loopback address.
constexpr char kStation[] = "127.0.75.1";
constexpr quint16 kSnmpPort = 16186;
constexpr quint16 kDelayPort = 16187;
// Ten devices, split between two shards; both the MAC check and the count of OK states rely on
// this number.
constexpr int kDevices = 10;
const QString kRulesFile = QStringLiteral(TRAMELON_SOURCE_DIR "/packaging/prometheus/tramelon-rules.yml");

QString addressOf(int n)
{
    return QStringLiteral("127.0.75.%1").arg(10 + n);
}

// The simulator's MAC for the device at addressOf(n): 2E:8B:F2 and the address's last three bytes.
QString macOf(int n)
{
    // The last byte is 10 + n in two hex digits, upper-cased. Traced: n = 3 gives 13 = 0x0D, so
    // 2E:8B:F2:00:4B:0D, where 0x4B is 75.
    return QStringLiteral("2E:8B:F2:00:4B:%1").arg(10 + n, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

class TestShardsAlerting : public QObject
{
    Q_OBJECT

private slots:
    void shardsScrapedAndDownAlertDelivered();
};

// The steps run in order: a database of ten simulated decoders, shortened rules, two shards,
// Alertmanager with the webhook, then Prometheus. Once every element is OK and no alert has been
// posted, one device is removed, and its down alert must reach the webhook carrying its labels.
void TestShardsAlerting::shardsScrapedAndDownAlertDelivered()
{
    if (PrometheusInstance::executable().isEmpty())
        QSKIP("prometheus is not installed (Debian package prometheus; scripts/install-deps.sh installs it)");
    if (AlertmanagerInstance::executable().isEmpty())
        QSKIP("prometheus-alertmanager is not installed (Debian package prometheus-alertmanager; "
              "scripts/install-deps.sh installs it)");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString database = dir.filePath(QStringLiteral("nms.ini"));
    devsim::Simulator sim;
    sim.setSnmpPort(kSnmpPort);
    sim.setDelayPort(kDelayPort);
    QList<devsim::Device *> devices;
    for (int n = 0; n < kDevices; ++n) {
        const auto added = sim.addDevice(QStringLiteral("decoder@%1").arg(addressOf(n)));
        QVERIFY2(added.device, qPrintable(added.error));
        devices << added.device;
        // Each key is written separately into the MAC's section, and every write must succeed
        // before the next element is added.
        const QString section = store::Encode_MAC(macOf(n));
        for (const auto &[key, value] : QList<QPair<QString, QString>>{{"name", QStringLiteral("SITE-%1").arg(n)},
                                                                        {"snmpip", addressOf(n)},
                                                                        {"snmpro", "mossgate"},
                                                                        {"role", "2"},
                                                                        {"sfn", "0"}})
            QVERIFY(store::WriteToINI(section, key, value, database));
    }

    // The packaged rules as they are, except that a state must hold 2 s instead of a minute.
    QFile packaged(kRulesFile);
    QVERIFY(packaged.open(QIODevice::ReadOnly));
    QString rulesText = QString::fromUtf8(packaged.readAll());
    // This first checks that the down alert still exists under this name, so a rename fails here
    // instead of as a 40 s webhook timeout.
    QVERIFY(rulesText.contains(QLatin1String("alert: TramelonElementDown")));
    // Every "for: <n>m" becomes "for: 2s"; for example, "for: 1m" turns into "for: 2s". Prometheus
    // loads this copy, not the shipped file.
    rulesText.replace(QRegularExpression(QStringLiteral("for: \\d+m")), QStringLiteral("for: 2s"));
    const QString testRules = dir.filePath(QStringLiteral("tramelon-rules.yml"));
    QFile shortened(testRules);
    QVERIFY(shortened.open(QIODevice::WriteOnly));
    shortened.write(rulesText.toUtf8());
    shortened.close();

    ServeProcess shards[2];
    QStringList targets;
    for (int i = 0; i < 2; ++i) {
        // Both shards use port 0 and the 2 s interval. The host:port each reports becomes one
        // Prometheus target.
        shards[i].start({QStringLiteral("--database"), database, QStringLiteral("--local"), QString::fromLatin1(kStation),
                         QStringLiteral("--port"), QString::number(kSnmpPort), QStringLiteral("--listen"),
                         QStringLiteral("%1:0").arg(kStation), QStringLiteral("--interval"), QStringLiteral("2"),
                         QStringLiteral("--shard"), QStringLiteral("%1/2").arg(i)});
        const QString url = shards[i].waitForListening();
        QVERIFY2(!url.isEmpty(), qPrintable(shards[i].err()));
        targets << QUrl(url).authority();
    }

    WebhookReceiver webhook;
    QVERIFY(webhook.listen(QString::fromLatin1(kStation)));
    AlertmanagerInstance alertmanager;
    // freeTcpPort returns 0 when it finds no port, which the next check catches.
    const quint16 alertmanagerPort = freeTcpPort(QString::fromLatin1(kStation));
    QVERIFY(alertmanagerPort);
    QVERIFY2(alertmanager.start(QString::fromLatin1(kStation), alertmanagerPort, webhook.url()),
             qPrintable(alertmanager.error()));
    PrometheusInstance prometheus;
    prometheus.setRuleFiles({testRules});
    prometheus.setAlertmanager(QStringLiteral("%1:%2").arg(kStation).arg(alertmanagerPort));
    const quint16 prometheusPort = freeTcpPort(QString::fromLatin1(kStation));
    QVERIFY(prometheusPort);
    QVERIFY2(prometheus.start(QString::fromLatin1(kStation), prometheusPort, targets), qPrintable(prometheus.error()));

    // Every element once across the shares, each share with some of them; and all of them OK.
    QJsonArray scraped;
    // Both targets must be scraped successfully before the series checks start.
    QVERIFY2(prometheus.waitForQuery(QStringLiteral("count(up{job=\"tramelon\"} == 1) == 2"), 30000, &scraped),
             qPrintable(prometheus.error()));
    QJsonArray perMac;
    // The wait ends once there are ten per-MAC series. Each value is Prometheus's [time, "string"]
    // pair, and "1" means that MAC comes from exactly one share.
    QVERIFY(QTest::qWaitFor([&] { return prometheus.query(QStringLiteral("count by (mac) (tramelon_element_info)"), &perMac)
                                         && perMac.size() == kDevices; },
                            10000));
    QStringList macs;
    for (const QJsonValue &series : perMac) {
        QCOMPARE(series.toObject().value("value").toArray().at(1).toString(), QStringLiteral("1"));
        macs << series.toObject().value("metric").toObject().value("mac").toString();
    }
    macs.sort();
    QStringList expected;
    for (int n = 0; n < kDevices; ++n)
        expected << macOf(n);
    QCOMPARE(macs, expected);
    QJsonArray perShard;
    QVERIFY(prometheus.query(QStringLiteral("count by (instance) (tramelon_element_info)"), &perShard));
    // Two instance series show that each share exports some elements.
    QCOMPARE(perShard.size(), 2);
    QJsonArray ok;
    QVERIFY2(prometheus.waitForQuery(QStringLiteral("count(tramelon_state{state=\"ok\"} == 1) == %1").arg(kDevices),
                                     30000, &ok),
             qPrintable(prometheus.error()));
    // Nothing has been posted while all devices are OK, so any down alert later on comes from the
    // removal.
    QVERIFY(webhook.posts().isEmpty());

    // One device stops: DOWN after two polls, held 2 s, then through Alertmanager to the webhook.
    const int stopped = 3;
    // Once removed, the device no longer answers. Serve marks it DOWN after two polls, and the
    // rule then fires after 2 s.
    sim.removeDevice(devices[stopped]);
    const bool delivered = QTest::qWaitFor(
        [&] {
            for (const QJsonObject &post : webhook.posts()) {
                for (const QJsonValue &alert : post.value("alerts").toArray()) {
                    if (alert.toObject().value("labels").toObject().value("alertname").toString()
                        == QLatin1String("TramelonElementDown"))
                        return true;
                }
            }
            return false;
        },
        40000);
    QVERIFY2(delivered, qPrintable(QStringLiteral("no down alert reached the webhook; alertmanager: %1 prometheus: %2")
                                       .arg(alertmanager.log(), prometheus.log())));
    // All posts are scanned again, because the wait above returns at the first match.
    QList<QJsonObject> downAlerts;
    for (const QJsonObject &post : webhook.posts()) {
        for (const QJsonValue &alert : post.value("alerts").toArray()) {
            if (alert.toObject().value("labels").toObject().value("alertname").toString()
                == QLatin1String("TramelonElementDown"))
                downAlerts << alert.toObject();
        }
    }
    // Exactly one down alert is expected across all posts received, so no other element may be
    // reported down.
    QCOMPARE(downAlerts.size(), 1);
    const QJsonObject labels = downAlerts[0].value("labels").toObject();
    QCOMPARE(labels.value("name").toString(), QStringLiteral("SITE-%1").arg(stopped));
    QCOMPARE(labels.value("mac").toString(), macOf(stopped));
    QCOMPARE(labels.value("address").toString(), addressOf(stopped));
    // Groups do not exist yet: the label is empty, and Prometheus drops an empty label.
    QCOMPARE(labels.value("group").toString(), QString());
    QCOMPARE(downAlerts[0].value("status").toString(), QStringLiteral("firing"));
    // The summary template is checked with the name and MAC that the rule joined from the info
    // series.
    QCOMPARE(downAlerts[0].value("annotations").toObject().value("summary").toString(),
             QStringLiteral("SITE-%1 (%2) is DOWN").arg(stopped).arg(macOf(stopped)));
}

QTEST_GUILESS_MAIN(TestShardsAlerting)
#include "tst_shardsalerting.moc"
