#include "fleetoptions.h"

#include <QTest>

using namespace snmptool;

class TestFleetOptions : public QObject
{
    Q_OBJECT
private slots:
    void verbs_data();
    void verbs();
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
};

void TestFleetOptions::verbs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("verb"); // -1: not a fleet command
    QTest::newRow("status") << QStringList{"status"} << int(FleetOptions::Verb::Status);
    QTest::newRow("serve") << QStringList{"serve", "--listen", "127.0.0.1:9100"} << int(FleetOptions::Verb::Serve);
    QTest::newRow("options first") << QStringList{"--database", "status", "serve"} << int(FleetOptions::Verb::Serve);
    QTest::newRow("value that reads as a verb") << QStringList{"--database", "serve", "status"}
                                                << int(FleetOptions::Verb::Status);
    QTest::newRow("get") << QStringList{"get", "127.0.0.2", "mossgate", "15"} << -1;
    QTest::newRow("probe of a host named status") << QStringList{"probe", "status", "mossgate"} << -1;
    QTest::newRow("nothing") << QStringList{} << -1;
}

void TestFleetOptions::verbs()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, verb);
    const std::optional<FleetOptions::Verb> found = fleetVerb(arguments);
    QCOMPARE(found ? int(*found) : -1, verb);
}

void TestFleetOptions::accepted_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("listen");
    QTest::addColumn<bool>("allowRemote");
    const int text = int(OutputFormat::Text);
    QTest::newRow("status defaults") << QStringList{"status"} << 2 << text << "" << "" << false;
    QTest::newRow("status, every option")
        << QStringList{"status", "--database", "/x/nms.ini", "--interval", "5", "--format", "json"} << 5
        << int(OutputFormat::Json) << "/x/nms.ini" << "" << false;
    QTest::newRow("prometheus format") << QStringList{"--format", "prometheus", "status"} << 2
                                       << int(OutputFormat::Prometheus) << "" << "" << false;
    QTest::newRow("shortest interval") << QStringList{"status", "--interval", "1"} << 1 << text << "" << "" << false;
    QTest::newRow("serve, shortest interval") << QStringList{"serve", "--listen", "[::1]:0", "--interval", "2"} << 2
                                              << text << "" << "::1" << false;
    QTest::newRow("longest interval") << QStringList{"status", "--interval", "3600"} << 3600 << text << "" << ""
                                      << false;
    QTest::newRow("serve defaults") << QStringList{"serve", "--listen", "127.0.80.1:19080"} << 10 << text << ""
                                    << "127.0.80.1" << false;
    QTest::newRow("serve allowed remote")
        << QStringList{"serve", "--listen", "0.0.0.0:9100", "--allow-remote", "--interval", "30"} << 30 << text << ""
        << "0.0.0.0" << true;
}

void TestFleetOptions::accepted()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, interval);
    QFETCH(int, format);
    QFETCH(QString, database);
    QFETCH(QString, listen);
    QFETCH(bool, allowRemote);
    QString error;
    const std::optional<FleetOptions> options = parseFleetOptions(arguments, &error);
    QVERIFY2(options, qPrintable(error));
    QCOMPARE(options->intervalSeconds, interval);
    QCOMPARE(int(options->format), format);
    QCOMPARE(options->database, database);
    QCOMPARE(options->listen ? options->listen->address.toString() : QString(), listen);
    QCOMPARE(options->allowRemote, allowRemote);
}

void TestFleetOptions::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("interval zero") << QStringList{"status", "--interval", "0"} << "bad interval: 0";
    QTest::newRow("interval below the monitor's") << QStringList{"serve", "--listen", "127.0.0.1:9100", "--interval", "1"}
                                                  << "bad interval: 1 (whole seconds, 2 to 3600)";
    QTest::newRow("interval too long") << QStringList{"status", "--interval", "3601"} << "bad interval: 3601";
    QTest::newRow("interval with a sign") << QStringList{"status", "--interval", "+5"} << "bad interval: +5";
    QTest::newRow("interval fraction") << QStringList{"status", "--interval", "1.5"} << "bad interval: 1.5";
    QTest::newRow("interval missing") << QStringList{"status", "--interval"} << "--interval needs a value";
    QTest::newRow("unknown format") << QStringList{"status", "--format", "xml"} << "bad format: xml";
    QTest::newRow("format on serve") << QStringList{"serve", "--listen", "127.0.0.1:9100", "--format", "json"}
                                     << "--format belongs to status";
    QTest::newRow("listen on status") << QStringList{"status", "--listen", "127.0.0.1:9100"}
                                      << "--listen belongs to serve";
    QTest::newRow("allow-remote on status") << QStringList{"status", "--allow-remote"}
                                            << "--allow-remote belongs to serve";
    QTest::newRow("serve without listen") << QStringList{"serve"} << "serve needs --listen";
    QTest::newRow("trap-listen on status") << QStringList{"status", "--trap-listen", "127.0.0.1:162"}
                                           << "--trap-listen belongs to serve";
    QTest::newRow("serve, trap-listen without port")
        << QStringList{"serve", "--listen", "127.0.0.1:9100", "--trap-listen", "127.0.0.1"} << "has no port";
    QTest::newRow("serve, bad listen") << QStringList{"serve", "--listen", "127.0.0.1"} << "has no port";
    QTest::newRow("extra argument") << QStringList{"status", "now"} << "unexpected argument: now";
    QTest::newRow("unknown option") << QStringList{"status", "--verbose"} << "unknown option: --verbose";
    QTest::newRow("empty database") << QStringList{"status", "--database", ""} << "--database needs a path";
    QTest::newRow("bad device port") << QStringList{"status", "--port", "0"} << "bad port: 0";
}

void TestFleetOptions::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(!parseFleetOptions(arguments, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestFleetOptions)
#include "tst_fleetoptions.moc"
