/*
 * Checks discovery from typed range to stored records and exports, without a GUI. parseRange turns
 * block or first-last text into an inclusive address range, or into an error that quotes the text.
 * Discovery::run asks every address in that range of a simulator, and markEnrolment then labels
 * each reply as new, enrolled or moved by comparing it with the database's elements. Command-line
 * cases go through snmptool::run with captured streams: discover with --enrol and --json, refusals
 * with their exit codes, and list in CSV and JSON. Export cases feed awkward names and groups
 * through the writers and parse the output back.
 */
#include "discovercommand.h"
#include "listcommand.h"
#include "platform/dottedquad.h"
#include "provisioning/discovery.h"
#include "provisioning/elementprobe.h"
#include "provisioning/discoveryrange.h"
#include "provisioning/elementexport.h"
#include "simulator.h"
#include "snmpcommand.h"
#include "store/elementdatabase.h"
#include "store/elementrole.h"

#include "inifixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using provisioning::AddressRange;

namespace {

// Discovery tests keep to 127.0.89.x.
constexpr quint16 kSnmpPort = 16289;
// Local address handed to Discovery and to the tool's --local option; it lies outside every range
// scanned here.
constexpr char kStation[] = "127.0.89.254";

// Dereferences the parse result unchecked, so it may only be given literals that are known to be
// valid addresses.
std::uint32_t at(const char *text)
{
    return *platform::parseDottedQuad(std::string_view(text));
}

QString describe(const provisioning::DiscoveredDevice &d)
{
    QString status = d.enrolment == provisioning::Enrolment::New        ? QStringLiteral("new")
                     : d.enrolment == provisioning::Enrolment::Enrolled ? QStringLiteral("enrolled")
                                                                        : QStringLiteral("moved from ") + d.enrolledAddress;
    return QStringLiteral("%1 %2 %3 %4 %5").arg(d.addressText(), d.mac, store::roleCaption(d.role), d.name, status);
}

// A CSV reader written apart from the writer: RFC 4180 quoting, CRLF rows.
QList<QStringList> readCsv(const QString &text)
{
    // A small state machine with one flag for being inside quotes; a row is only appended when CR
    // LF is reached, so every row, the last included, must end in CR LF to be counted.
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote inside quotes yields one quote, so "a""b" reads as a"b; a single
            // quote ends the quoted part.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            row << field;
            rows << row;
            row.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

// Holds one tool run's exit code and its standard output and error text; code stays -1 until the
// tool has run.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Run tool(const QStringList &arguments)
{
    Run run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    // The tool writes through the two streams into run.out and run.err.
    run.code = snmptool::run(arguments, out, err);
    // QTextStream buffers its writes, so without these flushes the strings could be returned
    // incomplete.
    out.flush();
    err.flush();
    return run;
}

} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void ranges_data();
    void ranges();
    void rangeOfSimulatedDevices();
    void discoverCommandEnrolsTheNewOnes();
    void discoverCommandRefusals_data();
    void discoverCommandRefusals();
    void listExport_data();
    void listExport();
    void listCommandGroups_data();
    void listCommandGroups();
};

void TestDiscovery::ranges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("force");
    // An empty first address means the row expects a refusal.
    QTest::addColumn<QString>("first"); // empty: refused
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("reason"); // part of the refusal

    // A /24 drops its network and broadcast addresses, leaving .1 to .254, while /31 and /32 keep
    // every address they cover.
    QTest::newRow("/24 without network and broadcast") << "127.0.89.0/24" << false << "127.0.89.1" << "127.0.89.254" << "";
    QTest::newRow("/31 both addresses") << "127.0.89.8/31" << false << "127.0.89.8" << "127.0.89.9" << "";
    QTest::newRow("/32 one address") << "127.0.89.7/32" << false << "127.0.89.7" << "127.0.89.7" << "";
    // The /30 block covers .4 to .7; leaving out network and broadcast gives .5 and .6.
    QTest::newRow("/30 two hosts") << "127.0.89.4/30" << false << "127.0.89.5" << "127.0.89.6" << "";
    QTest::newRow("first-last") << "127.0.89.10-127.0.89.20" << false << "127.0.89.10" << "127.0.89.20" << "";
    QTest::newRow("blanks around a dash") << "127.0.89.10 - 127.0.89.20" << false << "127.0.89.10" << "127.0.89.20" << "";
    QTest::newRow("leading zero is decimal") << "127.0.89.010-127.0.89.011" << false << "127.0.89.10" << "127.0.89.11" << "";
    QTest::newRow("one address") << "127.0.89.3-127.0.89.3" << false << "127.0.89.3" << "127.0.89.3" << "";
    QTest::newRow("/16 is the limit") << "10.1.0.0/16" << false << "10.1.0.1" << "10.1.255.254" << "";
    QTest::newRow("65536 addresses is the limit") << "10.1.0.0-10.1.255.255" << false << "10.1.0.0" << "10.1.255.255" << "";
    QTest::newRow("/15 refused") << "10.0.0.0/15" << false << "" << "" << "more than a /16";
    QTest::newRow("65537 refused") << "10.1.0.0-10.2.0.0" << false << "" << "" << "more than a /16";
    QTest::newRow("/15 forced") << "10.0.0.0/15" << true << "10.0.0.1" << "10.1.255.254" << "";
    QTest::newRow("first after last") << "127.0.89.20-127.0.89.10" << false << "" << "" << "first address comes after";
    // Host bits in a block are refused, and the error names the block that was probably meant.
    QTest::newRow("host bits set") << "127.0.89.5/24" << false << "" << "" << "the block is 127.0.89.0/24";
    QTest::newRow("prefix 33") << "127.0.89.0/33" << false << "" << "" << "prefix length";
    QTest::newRow("prefix signed") << "127.0.89.0/+24" << false << "" << "" << "prefix length";
    QTest::newRow("prefix empty") << "127.0.89.0/" << false << "" << "" << "prefix length";
    QTest::newRow("shorthand address") << "127.1/24" << false << "" << "" << "\"127.1\" is not an IPv4 address";
    QTest::newRow("hex address") << "0x7f.0.89.1-127.0.89.2" << false << "" << "" << "is not an IPv4 address";
    QTest::newRow("last not an address") << "127.0.89.1-host" << false << "" << "" << "\"host\" is not an IPv4";
    QTest::newRow("a host name") << "devices.example" << false << "" << "" << "not a block";
    QTest::newRow("empty") << "" << false << "" << "" << "not a block";
    QTest::newRow("one address without a form") << "127.0.89.1" << false << "" << "" << "not a block";
    QTest::newRow("two dashes") << "127.0.89.1-127.0.89.2-127.0.89.3" << false << "" << "" << "is not an IPv4";
    QTest::newRow("multicast") << "239.255.255.0/24" << false << "" << "" << "multicast";
    QTest::newRow("reaching 255.255.255.255") << "255.255.255.250-255.255.255.255" << false << "" << "" << "255.255.255.255";
    QTest::newRow("0.0.0.0") << "0.0.0.0-0.0.0.3" << false << "" << "" << "0.0.0.0";
    // Even with force the whole address space is refused, and the reason given is multicast.
    QTest::newRow("everything, even forced") << "0.0.0.0/0" << true << "" << "" << "multicast";
}

void TestDiscovery::ranges()
{
    QFETCH(QString, text);
    QFETCH(bool, force);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, reason);
    const provisioning::RangeResult result = provisioning::parseRange(text, force);
    if (first.isEmpty()) {
        QVERIFY(!result.range);
        QVERIFY2(result.error.contains(reason), qPrintable(result.error));
        // Every refusal quotes the text as typed.
        QVERIFY2(result.error.contains(text), qPrintable(result.error));
        return;
    }
    QVERIFY2(result.range, qPrintable(result.error));
    // Both ends of the range are inclusive.
    QCOMPARE(platform::dottedQuadText(result.range->first), first);
    QCOMPARE(platform::dottedQuadText(result.range->last), last);
}

// A small site: two new devices, one enrolled where it answers, one moved, one that answers from
// another address, one of another family, one silent, silence everywhere else, and a device just
// past the range that must never hear a thing.
void TestDiscovery::rangeOfSimulatedDevices()
{
    devsim::Simulator sim;
    sim.setSnmpPort(kSnmpPort);
    sim.setDelayPort(0);
    // .7 answers from .17, .8 carries a MAC of another family, .9 drops every request, and .21
    // lies just past the scanned range.
    const QStringList specs = {
        "decoder@127.0.89.2,mac=2E:8B:F2:00:89:02,name=HILLTOP RX",
        "encoder@127.0.89.3,mac=2E:8B:F2:00:89:03,name=STUDIO TX",
        "decoder@127.0.89.5,mac=2E:8B:F2:00:89:05,name=ENROLLED",
        "encoder@127.0.89.6,mac=2E:8B:F2:00:89:06,name=MOVED",
        "decoder@127.0.89.7,mac=2E:8B:F2:00:89:07,name=NATTED,answerfrom=127.0.89.17",
        "decoder@127.0.89.8,mac=AA:BB:CC:00:89:08,name=OTHER",
        "decoder@127.0.89.9,mac=2E:8B:F2:00:89:09,drop=100",
        "decoder@127.0.89.21,mac=2E:8B:F2:00:89:21,name=OUTSIDE",
    };
    for (const QString &spec : specs) {
        const auto added = sim.addDevice(spec);
        QVERIFY2(added.device, qPrintable(added.error));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nms.ini"));
    // The database holds .5 at the address it answers from and .6 at .60, which yields the
    // enrolled and moved statuses.
    QVERIFY(IniFixture()
                .element(QStringLiteral("2E8BF2008905"), QStringLiteral("ENROLLED"), 2, QStringLiteral("127.0.89.5"))
                .element(QStringLiteral("2E8BF2008906"), QStringLiteral("MOVED"), 1, QStringLiteral("127.0.89.60"))
                .write(path));

    provisioning::Discovery discovery;
    discovery.setDevicePort(kSnmpPort);
    discovery.setLocalAddress(QString::fromLatin1(kStation));
    discovery.setMaxInFlight(8); // fewer slots than addresses: the queue must still reach them all
    provisioning::DiscoveryResult result =
        discovery.run({at("127.0.89.1"), at("127.0.89.20")}, QStringLiteral("mossgate"));
    QVERIFY2(result.ok(), qPrintable(result.error));
    // markEnrolment changes result.devices in place, from the elements read out of the database
    // file.
    provisioning::markEnrolment(result.devices, store::ElementDatabase(path).elements());

    QStringList found;
    for (const auto &d : result.devices)
        found << describe(d);
    const QStringList expected = {
        "127.0.89.2 2E:8B:F2:00:89:02 DECODER HILLTOP RX new",
        "127.0.89.3 2E:8B:F2:00:89:03 ENCODER STUDIO TX new",
        "127.0.89.5 2E:8B:F2:00:89:05 DECODER ENROLLED enrolled",
        "127.0.89.6 2E:8B:F2:00:89:06 ENCODER MOVED moved from 127.0.89.60",
    };
    // Only the four answering devices of the family are listed, in address order; .7 and .8 are
    // left out and .9 stays silent.
    QCOMPARE(found, expected);
    // asked counts every address in the range, whether or not it answered.
    QCOMPARE(result.asked, 20);
    QCOMPARE(result.otherFamily, 1);
    QVERIFY(result.ignored >= 1); // the answer from 127.0.89.17
    // The device at .21 got no request at all, so the scan never goes past the last address.
    QCOMPARE(sim.device(QStringLiteral("127.0.89.21"))->snmpRequestsReceived(), 0);
}

void TestDiscovery::discoverCommandEnrolsTheNewOnes()
{
    devsim::Simulator sim;
    sim.setSnmpPort(kSnmpPort);
    sim.setDelayPort(0);
    for (const char *spec : {"decoder@127.0.89.31,mac=2E:8B:F2:00:89:31,name=FIRST",
                             "encoder@127.0.89.32,mac=2E:8B:F2:00:89:32,name=SECOND"}) {
        const auto added = sim.addDevice(QString::fromLatin1(spec));
        QVERIFY2(added.device, qPrintable(added.error));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nms.ini"));
    // Options come before the command; the range .30 to .33 covers both planted devices and two
    // silent addresses.
    const QStringList common = {"--port", QString::number(kSnmpPort), "--local", kStation, "--database", path,
                                "discover", "127.0.89.30-127.0.89.33", "mossgate"};

    // Against an empty database both devices are new, and with --enrol each is probed and reports
    // the success text once.
    const Run enrol = tool(common + QStringList{"--enrol"});
    QVERIFY2(enrol.code == 0, qPrintable(enrol.out + enrol.err));
    // Output columns are separated by two spaces.
    QVERIFY2(enrol.out.contains("127.0.89.31  2E:8B:F2:00:89:31  DECODER  FIRST"), qPrintable(enrol.out));
    QCOMPARE(enrol.out.count(QString::fromLatin1(provisioning::kProbeSuccess)), 2);
    QStringList sections;
    for (const store::Element &e : store::ElementDatabase(path).elements())
        sections << e.section + ' ' + e.snmpAddressText() + ' ' + store::roleCaption(e.role);
    // Sections are the MACs without colons, read back in this order.
    QCOMPARE(sections, QStringList({"2E8BF2008931 127.0.89.31 DECODER", "2E8BF2008932 127.0.89.32 ENCODER"}));

    // A second run over the same range without --enrol reports both devices as enrolled, which
    // shows the first run's records reached the file.
    const Run again = tool(common + QStringList{"--json"});
    QCOMPARE(again.code, 0);
    QJsonParseError error;
    const QJsonArray rows = QJsonDocument::fromJson(again.out.toUtf8(), &error).array();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(again.out));
    QCOMPARE(rows.size(), 2);
    for (const QJsonValue &row : rows)
        QCOMPARE(row[QStringLiteral("status")].toString(), QStringLiteral("enrolled"));
}

void TestDiscovery::discoverCommandRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    // Exit code 2 marks a refused command line; the missing database file below gives 1 instead.
    QTest::newRow("range too wide") << QStringList{"discover", "127.0.0.0/8", "mossgate"} << 2 << "more than a /16";
    QTest::newRow("not a range") << QStringList{"discover", "127.0.89.1", "mossgate"} << 2 << "not a block";
    QTest::newRow("no community") << QStringList{"discover", "127.0.89.0/24"} << 2 << "bad arguments";
    QTest::newRow("--enrol on get") << QStringList{"get", "127.0.89.1", "mossgate", "15", "--enrol"} << 2
                                    << "bad arguments";
    QTest::newRow("list without database") << QStringList{"list", "--format", "csv"} << 2 << "needs --database";
    // An unsupported format gets the same refusal text as a missing --database.
    QTest::newRow("list in xml") << QStringList{"list", "--database", "/nonexistent", "--format", "xml"} << 2
                                 << "needs --database";
    QTest::newRow("list of a missing file") << QStringList{"list", "--database", "/nonexistent/nms.ini", "--format", "csv"}
                                            << 1 << "nms.ini";
}

void TestDiscovery::discoverCommandRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, reason);
    const Run run = tool(arguments);
    QCOMPARE(run.code, code);
    // The reason is looked for on standard error only.
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
}

void TestDiscovery::listExport_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("csvName"); // what a CSV reader gets back
    QTest::addColumn<QString>("group");   // as the store reads it (no line breaks, no '=', '[' or ']')
    QTest::addColumn<QString>("csvGroup");
    QTest::newRow("plain") << "HILLTOP" << "HILLTOP" << "" << "";
    QTest::newRow("comma") << "NORTH, MAST 2" << "NORTH, MAST 2" << "North, site 2" << "North, site 2";
    QTest::newRow("quotes") << "THE \"OLD\" ONE" << "THE \"OLD\" ONE" << "The \"old\" site" << "The \"old\" site";
    QTest::newRow("line break") << "TWO\nLINES" << "TWO\nLINES" << "North" << "North";
    QTest::newRow("carriage return") << "CR\rHERE" << "CR\rHERE" << "North" << "North";
    // A quote and a comma at the very end of a field must still come back as written.
    QTest::newRow("quote then comma at the end") << "END\"," << "END\"," << "END\"," << "END\",";
    QTest::newRow("empty") << "" << "" << "" << "";
    QTest::newRow("non-ASCII") << "MÜNCHEN Ø" << "MÜNCHEN Ø" << "München Süd" << "München Süd";
    // A leading =, +, - or @ gets an apostrophe in front in the CSV only; the JSON checks compare
    // against the untouched name and group.
    QTest::newRow("formula") << "=HYPERLINK(\"x\",1)" << "'=HYPERLINK(\"x\",1)" << "+1 site" << "'+1 site";
    QTest::newRow("formula after a minus") << "-2+3" << "'-2+3" << "@SUM(A1)" << "'@SUM(A1)";
    // The expected group is whatever groupFromStored makes of a stored tab, so the test only
    // relies on the CSV and JSON echoing it unchanged.
    QTest::newRow("shown planted mark") << "X" << "X" << store::groupFromStored(QStringLiteral("A\tB"))
                                        << store::groupFromStored(QStringLiteral("A\tB"));
}

// Names reach the export from a file other programs may write: whatever they hold, a CSV reader
// gets each field back in its own column and the JSON parses to the same text. The station's
// export adds the live state at the end; neither form ever carries a community.
void TestDiscovery::listExport()
{
    QFETCH(QString, name);
    QFETCH(QString, csvName);
    QFETCH(QString, group);
    QFETCH(QString, csvGroup);
    // Both communities are filled in so that the check at the end can prove no export carries
    // them.
    store::Element hostile;
    hostile.section = QStringLiteral("2E8BF2000001");
    hostile.mac = QStringLiteral("2E:8B:F2:00:00:01");
    hostile.name = name;
    hostile.role = store::Role::Decoder;
    hostile.snmpAddress = at("127.0.89.40");
    hostile.sfn = true;
    hostile.group = group;
    hostile.readCommunity = QStringLiteral("ro-community-x9");
    hostile.writeCommunity = QStringLiteral("rw-community-x9");
    // No name, address or valid role: the CSV row shows UNKNOWN, an empty address, sfn 0, and the
    // missing and damaged key names.
    store::Element damaged;
    damaged.section = QStringLiteral("2E8BF2000002");
    damaged.mac = QStringLiteral("2E:8B:F2:00:00:02");
    damaged.missing = {store::key::snmpro};
    damaged.damaged = {{store::key::role, QStringLiteral("7,\"x\"")}};
    const QList<store::Element> elements = {hostile, damaged};

    const QByteArray csv = provisioning::elementsCsv(elements);
    const QList<QStringList> rows = readCsv(QString::fromUtf8(csv));
    // One header row and one row per element.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0], QStringList({"section", "mac", "name", "role", "address", "sfn", "missing", "damaged", "group"}));
    QCOMPARE(rows[1], QStringList({"2E8BF2000001", "2E:8B:F2:00:00:01", csvName, "DECODER", "127.0.89.40", "1", "", "",
                                   csvGroup}));
    QCOMPARE(rows[2], QStringList({"2E8BF2000002", "2E:8B:F2:00:00:02", "", "UNKNOWN", "", "0", "snmpro", "role", ""}));

    const QStringList states = {QStringLiteral("AUDIO LOST"), QString()};
    // Passing states adds a trailing state column, one entry per element in the same order; an
    // empty QString gives an empty field.
    const QByteArray stationCsv = provisioning::elementsCsv(elements, &states);
    const QList<QStringList> stationRows = readCsv(QString::fromUtf8(stationCsv));
    QCOMPARE(stationRows.size(), 3);
    QCOMPARE(stationRows[0].last(), QStringLiteral("state"));
    QCOMPARE(stationRows[1], rows[1] + QStringList{"AUDIO LOST"});
    QCOMPARE(stationRows[2], rows[2] + QStringList{""});

    QJsonParseError error;
    const QByteArray json = provisioning::elementsJson(elements);
    const QJsonArray array = QJsonDocument::fromJson(json, &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(array.size(), 2);
    QCOMPARE(array[0][QStringLiteral("name")].toString(), name);
    QCOMPARE(array[0][QStringLiteral("group")].toString(), group);
    QCOMPARE(array[0][QStringLiteral("sfn")].toBool(), true);
    // Without states the JSON objects have no state key at all, not even an empty one.
    QVERIFY(!array[0].toObject().contains(QStringLiteral("state")));
    QCOMPARE(array[1][QStringLiteral("group")].toString(), QString());
    // Each damaged entry keeps the raw stored text under "stored".
    QCOMPARE(array[1][QStringLiteral("damaged")][0][QStringLiteral("stored")].toString(), QStringLiteral("7,\"x\""));

    const QByteArray stationJson = provisioning::elementsJson(elements, &states);
    const QJsonArray stationArray = QJsonDocument::fromJson(stationJson, &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(stationArray[0][QStringLiteral("state")].toString(), QStringLiteral("AUDIO LOST"));
    QCOMPARE(stationArray[1][QStringLiteral("state")].toString(), QString());

    // Covers all four outputs, with and without states.
    for (const QByteArray &written : {csv, stationCsv, json, stationJson})
        QVERIFY2(!written.contains("community-x9"), written.constData());
}

// The command reads the group through the store, as every reader does: a planted mark in the
// file comes out as the store shows it, and a database without groups lists empty ones.
void TestDiscovery::listCommandGroups_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << "csv";
    QTest::newRow("json") << "json";
}

void TestDiscovery::listCommandGroups()
{
    QFETCH(QString, format);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString database = dir.filePath(QStringLiteral("nms.ini"));
    IniFixture ini;
    // A group with extra blanks and quotes, plus a write community that must never be listed.
    ini.element(fixtureElementKey(1), QStringLiteral("TX-NORTH"), 2, QStringLiteral("127.0.151.1"))
        .key(QStringLiteral("group"), QStringLiteral("  North,   \"A\"  "))
        .key(QStringLiteral("snmprw"), QStringLiteral("rw-community-x9"));
    // No group key here, so this element's group must come out empty.
    ini.element(fixtureElementKey(2), QStringLiteral("TX-LOOSE"), 1, QStringLiteral("127.0.151.2"));
    QVERIFY(ini.write(database));
    const QList<store::Element> stored = store::ElementDatabase(database).elements();
    QCOMPARE(stored.size(), 2);

    const Run run = tool({QStringLiteral("list"), QStringLiteral("--database"), database, QStringLiteral("--format"), format});
    QCOMPARE(run.code, 0);
    QVERIFY2(!run.out.contains(QLatin1String("community-x9")), qPrintable(run.out));
    QStringList groups;
    if (format == QLatin1String("csv")) {
        const QList<QStringList> rows = readCsv(run.out);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].last(), QStringLiteral("group"));
        for (qsizetype i = 1; i < rows.size(); ++i)
            groups << rows[i].last();
    } else {
        for (const QJsonValue &object : QJsonDocument::fromJson(run.out.toUtf8()).array())
            groups << object[QStringLiteral("group")].toString();
    }
    // The list must give exactly what ElementDatabase reads back, not the raw text in the file.
    QCOMPARE(groups, QStringList({stored[0].group, QString()}));
    // Guards against the comparison above passing only because both groups are empty.
    QVERIFY(!stored[0].group.isEmpty());
}

QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
