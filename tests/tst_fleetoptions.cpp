/*
 * Checks how fleet command lines are read: fleetVerb finds the verb, parseFleetOptions turns the
 * arguments into a FleetOptions or fills the error text, and macHash and shardOf place an element
 * in a shard. Each test is a pair: a _data function adds rows, and the test of the same name
 * fetches them and compares. The tests call only free functions, so they share no state and may
 * run in any order. Refusals are matched on part of the error text, so each row gives only the
 * words that matter.
 */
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
    void shardTexts_data();
    void shardTexts();
    void shardsArePinned_data();
    void shardsArePinned();
};

void TestFleetOptions::verbs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("verb"); // -1: not a fleet command
    QTest::newRow("status") << QStringList{"status"} << int(FleetOptions::Verb::Status);
    QTest::newRow("serve") << QStringList{"serve", "--listen", "127.0.0.1:9100"} << int(FleetOptions::Verb::Serve);
    // Here "status" is the value of --database and is used up by it, so "serve" is the verb.
    QTest::newRow("options first") << QStringList{"--database", "status", "serve"} << int(FleetOptions::Verb::Serve);
    // The same rule the other way round: "serve" is the database path, so the verb is status.
    QTest::newRow("value that reads as a verb") << QStringList{"--database", "serve", "status"}
                                                << int(FleetOptions::Verb::Status);
    // A command that is not a fleet verb, such as get, yields no verb at all.
    QTest::newRow("get") << QStringList{"get", "127.0.0.2", "mossgate", "15"} << -1;
    // The first bare word, probe, settles it; a later host named status is not taken as a verb.
    QTest::newRow("probe of a host named status") << QStringList{"probe", "status", "mossgate"} << -1;
    QTest::newRow("nothing") << QStringList{} << -1;
}

void TestFleetOptions::verbs()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, verb);
    const std::optional<FleetOptions::Verb> found = fleetVerb(arguments);
    // No verb becomes -1, so both outcomes compare as one int against the row.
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
    // Without options, status polls every 2 seconds, takes the default database (an empty path
    // here) and has no listen endpoint.
    QTest::newRow("status defaults") << QStringList{"status"} << 2 << text << "" << "" << false;
    QTest::newRow("status, every option")
        << QStringList{"status", "--database", "/x/nms.ini", "--interval", "5", "--format", "json"} << 5
        << int(OutputFormat::Json) << "/x/nms.ini" << "" << false;
    QTest::newRow("prometheus format") << QStringList{"--format", "prometheus", "status"} << 2
                                       << int(OutputFormat::Prometheus) << "" << "" << false;
    // Status takes 1 second; serve refuses it (see the "interval below the monitor's" row).
    QTest::newRow("shortest interval") << QStringList{"status", "--interval", "1"} << 1 << text << "" << "" << false;
    // The brackets around an IPv6 address are removed, and port 0 is accepted; only the address is
    // compared.
    QTest::newRow("serve, shortest interval") << QStringList{"serve", "--listen", "[::1]:0", "--interval", "2"} << 2
                                              << text << "" << "::1" << false;
    QTest::newRow("longest interval") << QStringList{"status", "--interval", "3600"} << 3600 << text << "" << ""
                                      << false;
    // The default interval for serve is 10 seconds, not the 2 that status uses.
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
    // A status command has no listen endpoint, so its row expects an empty address.
    QCOMPARE(options->listen ? options->listen->address.toString() : QString(), listen);
    QCOMPARE(options->allowRemote, allowRemote);
}

void TestFleetOptions::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    // The lower bound depends on the verb: status takes 1 to 3600 and serve 2 to 3600.
    QTest::newRow("interval zero") << QStringList{"status", "--interval", "0"} << "--interval: \"0\" is not a whole number of seconds from 1 to 3600";
    QTest::newRow("interval below the monitor's") << QStringList{"serve", "--listen", "127.0.0.1:9100", "--interval", "1"}
                                                  << "--interval: \"1\" is not a whole number of seconds from 2 to 3600";
    QTest::newRow("interval too long") << QStringList{"status", "--interval", "3601"} << "--interval: \"3601\" is not";
    // Only plain digits are accepted, so a sign and a fraction are both refused.
    QTest::newRow("interval with a sign") << QStringList{"status", "--interval", "+5"} << "--interval: \"+5\" is not";
    QTest::newRow("interval fraction") << QStringList{"status", "--interval", "1.5"} << "--interval: \"1.5\" is not";
    // An option given as the last word, with no value after it, is refused rather than skipped.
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
    // An address without a port is refused for --trap-listen just as it is for --listen.
    QTest::newRow("serve, trap-listen without port")
        << QStringList{"serve", "--listen", "127.0.0.1:9100", "--trap-listen", "127.0.0.1"} << "has no port";
    QTest::newRow("serve, bad listen") << QStringList{"serve", "--listen", "127.0.0.1"} << "has no port";
    // Only one bare word, the verb, is allowed; any other bare word is refused.
    QTest::newRow("extra argument") << QStringList{"status", "now"} << "unexpected argument: now";
    QTest::newRow("unknown option") << QStringList{"status", "--verbose"} << "unknown option --verbose";
    QTest::newRow("empty database") << QStringList{"status", "--database", ""} << "--database needs a path";
    // Device ports must be 1 to 65535, so 0 is out of range.
    QTest::newRow("bad device port") << QStringList{"status", "--port", "0"} << "--port: \"0\" is not a port number (1 to 65535)";
    QTest::newRow("shard on status") << QStringList{"status", "--shard", "0/2"} << "--shard belongs to serve";
    // Shares count from 0, so with 2 shares the last index is 1 and 2/2 is past the end.
    QTest::newRow("serve, shard past the last") << QStringList{"serve", "--listen", "127.0.0.1:9100", "--shard", "2/2"}
                                                << "bad shard: 2/2 (I/N, shares counted from 0";
    QTest::newRow("serve, shard missing") << QStringList{"serve", "--listen", "127.0.0.1:9100", "--shard"}
                                          << "--shard needs a value";
}

void TestFleetOptions::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(!parseFleetOptions(arguments, &error));
    // Only containment is checked, so a row can give just the start of the message.
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void TestFleetOptions::shardTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index"); // -1: refused
    QTest::addColumn<int>("count");
    QTest::newRow("first of two") << "0/2" << 0 << 2;
    QTest::newRow("last of two") << "1/2" << 1 << 2;
    // A count of 1 means one share, index 0, which holds every element.
    QTest::newRow("the whole fleet") << "0/1" << 0 << 1;
    // 1024 is the largest count accepted; 0/1025 is refused in a row below.
    QTest::newRow("largest") << "1023/1024" << 1023 << 1024;
    QTest::newRow("past the last") << "2/2" << -1 << 0;
    QTest::newRow("no shards") << "0/0" << -1 << 0;
    QTest::newRow("letters") << "a/b" << -1 << 0;
    // The index must be below the count, so 1/1 fails like 2/2.
    QTest::newRow("counted from 1") << "1/1" << -1 << 0;
    QTest::newRow("too many") << "0/1025" << -1 << 0;
    // Only bare digits are allowed on each side of the one slash: no sign, minus or blank.
    QTest::newRow("sign") << "+0/2" << -1 << 0;
    QTest::newRow("negative") << "-1/2" << -1 << 0;
    QTest::newRow("blank") << "0 /2" << -1 << 0;
    QTest::newRow("no count") << "0/" << -1 << 0;
    QTest::newRow("no slash") << "02" << -1 << 0;
    QTest::newRow("empty") << "" << -1 << 0;
    QTest::newRow("three parts") << "0/2/4" << -1 << 0;
}

void TestFleetOptions::shardTexts()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(int, count);
    QString error;
    // Shard text is parsed through a full serve command line, because --shard is refused on
    // status.
    const std::optional<FleetOptions> options = parseFleetOptions({"serve", "--listen", "127.0.0.1:9100", "--shard", text},
                                                                  &error);
    if (index < 0) {
        QVERIFY(!options);
        // The refusal shows the accepted form.
        QVERIFY2(error.contains("bad shard: " + text + " (I/N, shares counted from 0: 0/2 and 1/2"), qPrintable(error));
        return;
    }
    QVERIFY2(options, qPrintable(error));
    QCOMPARE(options->shard.index, index);
    QCOMPARE(options->shard.count, count);
}

void TestFleetOptions::shardsArePinned_data()
{
    // Worked out apart from the code (FNV-1a 64 over the twelve hexadecimal digits): a change of
    // hash would move elements between running shards, so it must fail here first.
    QTest::addColumn<QString>("mac");
    QTest::addColumn<quint64>("hash");
    QTest::addColumn<int>("ofTwo");
    QTest::addColumn<int>("ofThree");
    QTest::addColumn<int>("ofTen");
    // Each row's share of two follows the hash's lowest bit: ...690d is odd and sits in share 1,
    // ...adb8 is even and sits in share 0.
    QTest::newRow("2E:8B:F2:00:1A:0C") << "2E:8B:F2:00:1A:0C" << Q_UINT64_C(0xecf28644a561690d) << 1 << 1 << 5;
    QTest::newRow("2E:8B:F2:00:00:15") << "2E:8B:F2:00:00:15" << Q_UINT64_C(0xb64ab33b68f3adb8) << 0 << 1 << 8;
    QTest::newRow("2E:8B:F2:00:00:18") << "2E:8B:F2:00:00:18" << Q_UINT64_C(0xb64ab03b68f3a89f) << 1 << 1 << 5;
    QTest::newRow("2E:8B:F2:80:00:01") << "2E:8B:F2:80:00:01" << Q_UINT64_C(0xfc249f9ed12bc439) << 1 << 0 << 5;
    // The lower-case MAC gets the same hash as the upper-case one, so case does not move an
    // element to another share.
    QTest::newRow("lower case is the same element") << "2e:8b:f2:00:1a:0c" << Q_UINT64_C(0xecf28644a561690d) << 1 << 1
                                                    << 5;
    // The twelve digits without colons give the same hash as well, so the INI section form and the
    // MAC form map to the same share.
    QTest::newRow("section form is the same element") << "2E8BF2001A0C" << Q_UINT64_C(0xecf28644a561690d) << 1 << 1
                                                      << 5;
}

void TestFleetOptions::shardsArePinned()
{
    QFETCH(QString, mac);
    QFETCH(quint64, hash);
    QFETCH(int, ofTwo);
    QFETCH(int, ofThree);
    QFETCH(int, ofTen);
    // The cast makes the compared type match the quint64 column exactly.
    QCOMPARE(quint64(macHash(mac)), hash);
    // With a single share every MAC is in share 0, whatever its hash.
    QCOMPARE(shardOf(mac, 1), 0);
    QCOMPARE(shardOf(mac, 2), ofTwo);
    QCOMPARE(shardOf(mac, 3), ofThree);
    QCOMPARE(shardOf(mac, 10), ofTen);
}

QTEST_GUILESS_MAIN(TestFleetOptions)
#include "tst_fleetoptions.moc"
