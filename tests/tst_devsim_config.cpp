// How the simulator is told what to simulate: device lines, starting values and its command line.
#include "commandline.h"
#include "deviceconfig.h"
#include "devicemodel.h"

#include "devsimwire.h"

#include <QTemporaryDir>
#include <QTest>

using namespace devsim;
using namespace devsimtest;

class TestDevsimConfig : public QObject
{
    Q_OBJECT

private slots:
    void parseDevice_data();
    void parseDevice();
    void badStartingValues_data();
    void badStartingValues();
    void commandLine();
    void commandLineErrors_data();
    void commandLineErrors();
};

void TestDevsimConfig::parseDevice_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error"); // a part of the error text; empty when the text is good

    QTest::newRow("minimal") << "decoder@127.0.10.2" << "";
    QTest::newRow("example") << "decoder@127.0.0.2,name=TX-HILLTOP,sfn=1" << "";
    // Fault keys take parameter lists or PARAMETER:VALUE pairs; parseDevice reads this row back
    // field by field.
    QTest::newRow("faults") << "encoder@127.0.10.3,silent=35:14,error=13:5,wrong=12,delay=300,drop=50,stall=35:250"
                            << "";
    // stall needs both a parameter and a pause; a pause of 0 ms is rejected like a missing one.
    QTest::newRow("stall without a pause") << "decoder@127.0.10.2,stall=18" << "stall wants PARAMETER:MS";
    QTest::newRow("stall of no time") << "decoder@127.0.10.2,stall=18:0" << "stall wants PARAMETER:MS";
    // Rates are accepted from 0 to 100000 frames per second; the rows below probe -1 and 100001.
    QTest::newRow("traffic faults") << "decoder@127.0.10.3,audiostop=1,syncstop=0,badaudio=3,badrx=0,badsync=100000"
                                    << "";
    QTest::newRow("audiostop not 0 or 1") << "decoder@127.0.10.2,audiostop=yes" << "audiostop wants 0 or 1";
    QTest::newRow("syncstop 2") << "decoder@127.0.10.2,syncstop=2" << "syncstop wants 0 or 1";
    QTest::newRow("negative bad rate") << "decoder@127.0.10.2,badrx=-1" << "badrx wants frames per second";
    QTest::newRow("bad rate too high") << "decoder@127.0.10.2,badsync=100001" << "badsync wants frames per second";
    QTest::newRow("bad audio not a number") << "decoder@127.0.10.2,badaudio=many" << "badaudio wants";
    // The role matches regardless of case, and the MAC is stored in upper case, as parseDevice
    // checks.
    QTest::newRow("any, upper case") << "ANY@127.0.10.4,mac=2e:8b:f2:01:02:03" << "";
    QTest::newRow("no role") << "127.0.10.2" << "ROLE@ADDRESS";
    QTest::newRow("unknown role") << "router@127.0.10.2" << "unknown role 'router'";
    QTest::newRow("bad address") << "decoder@127.0.10" << "not an IPv4 address";
    QTest::newRow("host name") << "decoder@localhost" << "not an IPv4 address";
    QTest::newRow("unknown key") << "decoder@127.0.10.2,colour=red" << "unknown key 'colour'";
    // A key without =value is an error, not a flag.
    QTest::newRow("no value") << "decoder@127.0.10.2,sfn" << "key=value";
    QTest::newRow("bad mac") << "decoder@127.0.10.2,mac=2E8BF2000001" << "mac";
    // Communities are 1 to 8 characters, so nine characters fail.
    QTest::newRow("long community") << "decoder@127.0.10.2,ro=ninechars" << "1 to 8";
    QTest::newRow("silent not a number") << "decoder@127.0.10.2,silent=name" << "silent";
    QTest::newRow("error without status") << "decoder@127.0.10.2,error=35" << "PARAMETER:STATUS";
    // error statuses run from 1 to 5.
    QTest::newRow("error status 0") << "decoder@127.0.10.2,error=35:0" << "status 1 to 5";
    QTest::newRow("drop over 100") << "decoder@127.0.10.2,drop=101" << "percentage";
    QTest::newRow("bad audio") << "decoder@127.0.10.2,audio=127.0.10" << "audio";
}

void TestDevsimConfig::parseDevice()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    const ParsedDevice parsed = devsim::parseDevice(text);
    // A config exists exactly when no error is expected. On failure only part of the message is
    // compared, so the wording can grow.
    QCOMPARE(parsed.config.has_value(), error.isEmpty());
    if (!error.isEmpty()) {
        QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
        return;
    }
    // Only two rows are checked in depth; the others only need to parse.
    if (text.startsWith("encoder@127.0.10.3")) {
        QCOMPARE(parsed.config->role, Role::Encoder);
        // silent=35:14 is a list of parameters. In error= and stall= the colon instead separates a
        // parameter from its value.
        QCOMPARE(parsed.config->faults.silent, (QSet<int>{35, 14}));
        QCOMPARE(parsed.config->faults.errorStatus.value(13), 5);
        QCOMPARE(parsed.config->faults.wrong, QSet<int>{12});
        QCOMPARE(parsed.config->faults.delayMs, 300);
        QCOMPARE(parsed.config->faults.dropPercent, 50);
        QCOMPARE(parsed.config->faults.stallOnSet, (QMap<int, int>{{35, 250}}));
    }
    if (text.startsWith("ANY"))
        QCOMPARE(parsed.config->mac, QStringLiteral("2E:8B:F2:01:02:03"));
}

void TestDevsimConfig::badStartingValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    // These texts parse, since values are still strings at that stage; DeviceModel::create rejects
    // them when it applies them to the role's parameters.
    QTest::newRow("name too long") << "decoder@127.0.10.2,name=ABCDEFGHIJKLMNOPQ" << "name";
    QTest::newRow("att out of range") << "decoder@127.0.10.2,att=5" << "att";
    // Each role rejects a starting value for a parameter it lacks: an encoder has no parameter 1
    // and a decoder no parameter 12.
    QTest::newRow("encoder has no att") << "encoder@127.0.10.2,att=100" << "no parameter 1";
    QTest::newRow("decoder has no tx") << "decoder@127.0.10.2,tx=1" << "no parameter 12";
    QTest::newRow("ver without revision") << "decoder@127.0.10.2,ver=4" << "ver";
    QTest::newRow("multi not an address") << "decoder@127.0.10.2,multi=239.1.1" << "multi";
}

void TestDevsimConfig::badStartingValues()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    const ParsedDevice parsed = devsim::parseDevice(text);
    // The parse must succeed first, so a failure here comes from the model, not from the syntax.
    QVERIFY2(parsed.config, qPrintable(parsed.error));
    QString why;
    // Called with an empty clock; create returns nothing and reports the reason through why.
    QVERIFY(!DeviceModel::create(*parsed.config, {}, &why));
    QVERIFY2(why.contains(error), qPrintable(why));
}

void TestDevsimConfig::commandLine()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("devices.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Blank lines and both full-line and trailing comments are skipped, and leading spaces are
    // trimmed.
    file.write("# studio\nencoder@127.0.10.3,tx=1   # the main feed\n\n  decoder@127.0.10.4,name=TX-HILLTOP\n");
    file.close();
    // Options and devices may be interleaved. Devices keep their order of appearance, so the
    // command-line decoder comes first and the file's two follow it.
    const CommandLine cl = parseCommandLine({"--snmp-port", "16100", "--trace", "decoder@127.0.10.2", "--config",
                                             file.fileName(), "--delay-port", "16200"});
    QVERIFY2(cl.error.isEmpty(), qPrintable(cl.error));
    QCOMPARE(cl.snmpPort, quint16(16100));
    QCOMPARE(cl.delayPort, quint16(16200));
    QVERIFY(cl.trace);
    QCOMPARE(cl.devices.size(), 3);
    QCOMPARE(cl.devices[1].address, QStringLiteral("127.0.10.3"));
    // values holds the key/value pairs after the address as written, in a list so that their order
    // survives.
    QCOMPARE(cl.devices[1].values, (QList<QPair<QString, QString>>{{"tx", "1"}}));
    QCOMPARE(cl.devices[2].values, (QList<QPair<QString, QString>>{{"name", "TX-HILLTOP"}}));

    QFile broken(dir.filePath("broken.conf"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("decoder@127.0.10.2\n# fine so far\ndecoder@127.0.10.3,buf\n");
    broken.close();
    const CommandLine bad = parseCommandLine({"--config", broken.fileName()});
    // An error from a file names the file and the 1-based line number, then the device text, so
    // the third line is reported as ":3:".
    QVERIFY2(bad.error.startsWith(broken.fileName() + ":3: decoder@127.0.10.3,buf: "), qPrintable(bad.error));

    // Without port options the defaults apply.
    const CommandLine defaults = parseCommandLine({"decoder@127.0.10.2"});
    QCOMPARE(defaults.snmpPort, quint16(161));
    QCOMPARE(defaults.delayPort, quint16(2978));
    // --help is reported as a flag, and no device is required with it.
    QVERIFY(parseCommandLine({"--help"}).help);
}

void TestDevsimConfig::commandLineErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("nothing") << QStringList() << "no devices";
    QTest::newRow("unknown option") << QStringList{"--loud", "decoder@127.0.10.2"} << "unknown option --loud";
    QTest::newRow("port missing") << QStringList{"decoder@127.0.10.2", "--snmp-port"} << "needs a value";
    QTest::newRow("port zero") << QStringList{"--snmp-port", "0", "decoder@127.0.10.2"} << "not a port";
    QTest::newRow("port too big") << QStringList{"--delay-port", "70000", "decoder@127.0.10.2"} << "not a port";
    QTest::newRow("names the device") << QStringList{"decoder@127.0.10.2", "router@127.0.10.3"}
                                      << "router@127.0.10.3: unknown role";
    // A config file that cannot be read is named in the error.
    QTest::newRow("missing config") << QStringList{"--config", "/nonexistent/devsim.conf"} << "/nonexistent/devsim.conf";
}

void TestDevsimConfig::commandLineErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const CommandLine cl = parseCommandLine(arguments);
    QVERIFY2(cl.error.contains(error), qPrintable(cl.error));
    // Every command-line error is a single line, as the program prints it on stderr.
    QVERIFY(!cl.error.contains('\n'));
}

QTEST_GUILESS_MAIN(TestDevsimConfig)
#include "tst_devsim_config.moc"
