/*
 * Tests the health output formats: label and help escaping, sample value text, the exit status
 * ranking of states, the aligned text table, JSON, the Prometheus exposition with its families and
 * counters, Accept-Encoding parsing and gzip output. Most tests build rows with row(), which fixes
 * mac and address so expected strings can be written out literally; tests with several elements
 * change the mac so their series stay apart. Some tests pipe output through the real promtool or
 * gzip with QProcess and skip when the tool is not on the path. The last test starts from a
 * fleet::ElementHealth and goes through healthRow(), checking how a monitor reading becomes an
 * exported counter.
 */
#include "fleetrows.h"
#include "gzipbody.h"
#include "healthformat.h"

#include "fleet/fleetmonitor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <limits>

using namespace snmptool;

namespace {

// Names are whatever the database holds: a planted one tries to break out of its quotes and line.
const QString kHostileName = QStringLiteral("TX \"EVIL\"\\\nup{x=\"1\"} 1");

// Builds a row with a fixed mac and address and leaves the counters at HealthRow's defaults. The
// reason is empty only for OK, and up is false only for DOWN and UNKNOWN. For example, row("X",
// "AUDIO LOST") is up with reason "because".
HealthRow row(const QString &name, const QString &state, const QString &role = QStringLiteral("DECODER"))
{
    HealthRow r;
    r.name = name;
    r.mac = QStringLiteral("2E:8B:F2:00:1A:0C");
    r.address = QStringLiteral("127.0.80.1");
    r.role = role;
    r.state = state;
    r.reason = state == QLatin1String("OK") ? QString() : QStringLiteral("because");
    r.up = state != QLatin1String("DOWN") && state != QLatin1String("UNKNOWN");
    return r;
}

// Result of one promtool run. When the process did not start or did not finish in time, ran stays
// false, and exitCode -1 and the empty output mean nothing.
struct Checked
{
    bool ran = false;
    int exitCode = -1;
    QString output;
};

// Feeds the exposition to "promtool check metrics" on stdin, with stderr merged into stdout so
// lint messages land in output. Closing the write channel gives promtool its end of input; without
// it the wait would run the full 30 seconds. A default Checked means it failed to start or timed
// out.
Checked promtoolCheck(const QByteArray &exposition)
{
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!promtool.waitForStarted())
        return {};
    promtool.write(exposition);
    promtool.closeWriteChannel();
    if (!promtool.waitForFinished(30000))
        return {};
    return {true, promtool.exitCode(), QString::fromUtf8(promtool.readAll())};
}

// The sample lines of one family member, e.g. "tramelon_up{".
QStringList samples(const QByteArray &exposition, const QString &prefix)
{
    // Splitting on line feed leaves an empty last piece, which never matches. Including the
    // opening brace in the prefix keeps HELP and TYPE lines, and other families sharing the stem,
    // out of the result.
    QStringList found;
    for (const QString &line : QString::fromUtf8(exposition).split(QLatin1Char('\n')))
        if (line.startsWith(prefix))
            found << line;
    return found;
}

} // namespace

// Each _data slot supplies the rows for the test slot of the same name.
class TestHealthFormat : public QObject
{
    Q_OBJECT
private slots:
    void labelValueEscaping_data();
    void labelValueEscaping();
    void helpEscaping();
    void sampleValues_data();
    void sampleValues();
    void exitStatus_data();
    void exitStatus();
    void countersFromTheMonitor_data();
    void countersFromTheMonitor();
    void textColumnsAlign();
    void textShowsControlCharacters();
    void jsonRoundTrips();
    void stateLabels_data();
    void stateLabels();
    void prometheusFamilies();
    void prometheusCountersOnlyWhereRead();
    void gzipAccepted_data();
    void gzipAccepted();
    void gzipReadByGzip_data();
    void gzipReadByGzip();
    void moreFamiliesFollow();
    void promtoolAccepts_data();
    void promtoolAccepts();
    void promtoolRejectsWhatEscapingPrevents();
};

// Only backslash, double quote and line feed are escaped, each with a backslash. A backslash
// already followed by n is escaped again, so it reads back as itself. Carriage return passes
// unchanged, non-ASCII comes out as UTF-8 bytes, and empty stays empty.
void TestHealthFormat::labelValueEscaping_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("plain") << QStringLiteral("TX-HILLTOP") << QByteArray("TX-HILLTOP");
    QTest::newRow("blank inside") << QStringLiteral("AUDIO LOST") << QByteArray("AUDIO LOST");
    QTest::newRow("backslash") << QStringLiteral("a\\b") << QByteArray("a\\\\b");
    QTest::newRow("double quote") << QStringLiteral("a\"b") << QByteArray("a\\\"b");
    QTest::newRow("line feed") << QStringLiteral("a\nb") << QByteArray("a\\nb");
    QTest::newRow("escape already written") << QStringLiteral("a\\n") << QByteArray("a\\\\n");
    // The three specials in a row: backslash becomes two backslashes, quote becomes
    // backslash-quote and line feed becomes backslash-n, six bytes in all.
    QTest::newRow("all three at the end") << QStringLiteral("\\\"\n") << QByteArray("\\\\\\\"\\n");
    QTest::newRow("carriage return stays") << QStringLiteral("a\rb") << QByteArray("a\rb");
    QTest::newRow("Latin-1 letter as UTF-8") << QStringLiteral("S\u00C9TIF") << QByteArray("S\xC3\x89TIF");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestHealthFormat::labelValueEscaping()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, escaped);
    QCOMPARE(escapeLabelValue(value), escaped);
    // Labels::text must wrap exactly the bytes escapeLabelValue gives in name="...", so both paths
    // escape alike.
    QCOMPARE(Labels().add("name", value).text(), "name=\"" + escaped + "\"");
}

void TestHealthFormat::helpEscaping()
{
    // In a help text only backslash and line feed are special.
    QCOMPARE(escapeHelp(u"a \"b\" c\\d\ne"), QByteArray("a \"b\" c\\\\d\\ne"));
}

// Whole numbers print as plain digits with no point or exponent, even past 32 bits: 2^40 stays
// 1099511627776. NaN and the infinities use the exposition spellings NaN, +Inf and -Inf.
void TestHealthFormat::sampleValues_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("zero") << 0.0 << QByteArray("0");
    QTest::newRow("one") << 1.0 << QByteArray("1");
    QTest::newRow("32-bit counter at its top") << 4294967295.0 << QByteArray("4294967295");
    QTest::newRow("beyond 32 bits") << 1099511627776.0 << QByteArray("1099511627776");
    QTest::newRow("fraction") << 0.25 << QByteArray("0.25");
    QTest::newRow("small") << 0.0015 << QByteArray("0.0015");
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << QByteArray("NaN");
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QByteArray("+Inf");
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << QByteArray("-Inf");
}

void TestHealthFormat::sampleValues()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QCOMPARE(formatSampleValue(value), text);
}

// DOWN and WRONG DEVICE give 2. AUDIO LOST, SYNC, ERRORS and INCOMPLETE give 1. UNKNOWN gives 3
// only when nothing else is wrong, and an empty list or all OK gives 0. The worst state decides,
// not the largest number: {"UNKNOWN", "ERRORS"} gives 1, not 3.
void TestHealthFormat::exitStatus_data()
{
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("all OK") << QStringList{"OK", "OK"} << 0;
    QTest::newRow("no elements") << QStringList{} << 0;
    QTest::newRow("one AUDIO LOST") << QStringList{"OK", "AUDIO LOST"} << 1;
    QTest::newRow("one SYNC") << QStringList{"SYNC", "OK"} << 1;
    QTest::newRow("one ERRORS") << QStringList{"OK", "ERRORS"} << 1;
    QTest::newRow("one DOWN") << QStringList{"OK", "DOWN"} << 2;
    QTest::newRow("one WRONG DEVICE") << QStringList{"WRONG DEVICE", "OK"} << 2;
    QTest::newRow("DOWN outranks AUDIO LOST") << QStringList{"AUDIO LOST", "DOWN", "ERRORS"} << 2;
    QTest::newRow("UNKNOWN alone") << QStringList{"OK", "UNKNOWN"} << 3;
    QTest::newRow("trouble outranks UNKNOWN") << QStringList{"UNKNOWN", "ERRORS"} << 1;
    QTest::newRow("DOWN outranks UNKNOWN") << QStringList{"UNKNOWN", "DOWN"} << 2;
    QTest::newRow("INCOMPLETE is never OK") << QStringList{"OK", "INCOMPLETE"} << 1;
    QTest::newRow("INCOMPLETE outranks UNKNOWN") << QStringList{"UNKNOWN", "INCOMPLETE"} << 1;
    QTest::newRow("DOWN outranks INCOMPLETE") << QStringList{"INCOMPLETE", "DOWN"} << 2;
}

void TestHealthFormat::exitStatus()
{
    QFETCH(QStringList, states);
    QFETCH(int, exitCode);
    QList<HealthRow> rows;
    // Every row gets the same name, so only the states can change the result.
    for (const QString &state : states)
        rows << row(QStringLiteral("X"), state);
    QCOMPARE(int(statusExit(rows)), exitCode);
}

// The second row's longer name, address and reason widen the columns. For every header after NAME,
// both rows must have a blank just before that header's start index and a non-blank at it, which
// holds only if each column is padded to its widest cell.
void TestHealthFormat::textColumnsAlign()
{
    HealthRow longer = row(QStringLiteral("TX-A-RATHER-LONG-NAME"), QStringLiteral("AUDIO LOST"));
    longer.address = QStringLiteral("127.0.80.100");
    longer.reason = QStringLiteral("audio frames stopped at 1200");
    const QList<HealthRow> rows{row(QStringLiteral("TX-A"), QStringLiteral("OK")), longer};
    const QStringList lines = QString::fromUtf8(formatText(rows)).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4); // header, two rows, the empty rest after the last line feed
    QVERIFY(lines.last().isEmpty());
    QVERIFY(lines[0].startsWith(QLatin1String("NAME ")));
    for (const char *column : {"MAC", "ADDRESS", "STATE", "REASON"}) {
        const qsizetype at = lines[0].indexOf(QLatin1String(column));
        QVERIFY2(at > 0, column);
        for (int i : {1, 2}) {
            if (i == 1 && QLatin1String(column) == QLatin1String("REASON"))
                continue; // the OK row has none
            QVERIFY2(lines[i].at(at - 1) == QLatin1Char(' ') && lines[i].at(at) != QLatin1Char(' '), column);
        }
    }
    // AUDIO LOST is the widest state here, so it gets no padding, and the two blanks are the
    // column gap before the reason.
    QVERIFY(lines[2].endsWith(QLatin1String("AUDIO LOST  audio frames stopped at 1200")));
    QVERIFY(!lines[1].endsWith(QLatin1Char(' '))); // an OK row has no reason and no trailing blanks
}

void TestHealthFormat::textShowsControlCharacters()
{
    // The name holds a line feed, an escape sequence that would clear a terminal, and a tab.
    HealthRow r = row(QStringLiteral("A\nB\x1b[2JC\tD"), QStringLiteral("OK"));
    const QString text = QString::fromUtf8(formatText({r}));
    // Two line feeds means the header and the one row; the name's line feed must not start a line
    // of its own.
    QCOMPARE(text.count(QLatin1Char('\n')), 2);
    QVERIFY(!text.contains(QChar(0x1b)));
    // Control characters become \x and two hex digits: line feed becomes \x0a, escape \x1b and tab
    // \x09. The printable "[2J" stays as written.
    QVERIFY(text.contains(QLatin1String("A\\x0aB\\x1b[2JC\\x09D")));
}

void TestHealthFormat::jsonRoundTrips()
{
    // The hostile name has quotes, a backslash and a line feed, and JSON must bring it back byte
    // for byte.
    HealthRow hostile = row(kHostileName, QStringLiteral("DOWN"));
    hostile.reason = QStringLiteral("no answer to 2 polls");
    const QList<HealthRow> rows{row(QStringLiteral("TX-A"), QStringLiteral("OK")), hostile};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(formatJson(rows), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(doc.isArray());
    const QJsonArray array = doc.array();
    QCOMPARE(array.size(), 2);
    const QJsonObject second = array.at(1).toObject();
    QCOMPARE(second.value("name").toString(), kHostileName);
    QCOMPARE(second.value("mac").toString(), QStringLiteral("2E:8B:F2:00:1A:0C"));
    QCOMPARE(second.value("address").toString(), QStringLiteral("127.0.80.1"));
    QCOMPARE(second.value("state").toString(), QStringLiteral("DOWN"));
    QCOMPARE(second.value("reason").toString(), QStringLiteral("no answer to 2 polls"));
    QCOMPARE(array.at(0).toObject().value("state").toString(), QStringLiteral("OK"));
    // An empty list still gives an array with a line break inside, "[\n]" once trimmed.
    QCOMPARE(formatJson({}).trimmed(), QByteArray("[\n]"));
}

// Each label is the state in lower case with blanks turned to underscores.
void TestHealthFormat::stateLabels_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("label");
    // Written out by hand: the label values are what rules and dashboards match on.
    QTest::newRow("WRONG DEVICE") << "WRONG DEVICE" << "wrong_device";
    QTest::newRow("DOWN") << "DOWN" << "down";
    QTest::newRow("AUDIO LOST") << "AUDIO LOST" << "audio_lost";
    QTest::newRow("SYNC") << "SYNC" << "sync";
    QTest::newRow("ERRORS") << "ERRORS" << "errors";
    QTest::newRow("OK") << "OK" << "ok";
    QTest::newRow("UNKNOWN") << "UNKNOWN" << "unknown";
}

void TestHealthFormat::stateLabels()
{
    QFETCH(QString, state);
    QFETCH(QString, label);
    // The texts people read stay as they are; only the label is snake case.
    QVERIFY2(stateNames().contains(state), qPrintable(stateNames().join(',')));
    QCOMPARE(stateLabelValue(state), label);
    HealthRow r = row(QStringLiteral("TX-A"), state);
    // nullopt means no poll duration is known yet.
    const QByteArray text = formatPrometheus({r}, std::nullopt);
    QVERIFY(text.contains("tramelon_state{mac=\"2E:8B:F2:00:1A:0C\",state=\"" + label.toUtf8() + "\"} 1\n"));
    // Of the element's tramelon_state series, exactly one carries 1: the one for its own state.
    QCOMPARE(samples(text, "tramelon_state{").filter(QStringLiteral("} 1")).size(), 1);
}

// The info series carries name, role, address and group (empty here) with value 1. Every other
// series carries the mac alone, so a name shows up once per element.
void TestHealthFormat::prometheusFamilies()
{
    HealthRow down = row(QStringLiteral("TX-B"), QStringLiteral("DOWN"));
    down.mac = QStringLiteral("2E:8B:F2:00:1A:0D");
    down.address = QStringLiteral("127.0.80.2");
    const QByteArray text = formatPrometheus({row(QStringLiteral("TX-A"), QStringLiteral("OK")), down}, 0.125);
    // The element's description once, in its info series; every other series by mac alone.
    QCOMPARE(samples(text, "tramelon_element_info{"),
             QStringList({"tramelon_element_info{mac=\"2E:8B:F2:00:1A:0C\",name=\"TX-A\",role=\"DECODER\","
                          "address=\"127.0.80.1\",group=\"\"} 1",
                          "tramelon_element_info{mac=\"2E:8B:F2:00:1A:0D\",name=\"TX-B\",role=\"DECODER\","
                          "address=\"127.0.80.2\",group=\"\"} 1"}));
    const QString labelsA = QStringLiteral("mac=\"2E:8B:F2:00:1A:0C\"");
    const QString labelsB = QStringLiteral("mac=\"2E:8B:F2:00:1A:0D\"");
    QCOMPARE(samples(text, "tramelon_up{"),
             QStringList({"tramelon_up{" + labelsA + "} 1", "tramelon_up{" + labelsB + "} 0"}));
    // One series per state and element, exactly one of them 1.
    const QStringList states = samples(text, "tramelon_state{");
    // Two elements times every state name; the rest are 0.
    QCOMPARE(states.size(), 2 * stateNames().size());
    for (const QString &state : stateNames()) {
        const QString label = stateLabelValue(state);
        QVERIFY(states.contains("tramelon_state{" + labelsA + ",state=\"" + label + "\"} "
                                + (state == "OK" ? "1" : "0")));
        QVERIFY(states.contains("tramelon_state{" + labelsB + ",state=\"" + label + "\"} "
                                + (state == "DOWN" ? "1" : "0")));
    }
    // name="TX-A" followed by a brace would mean the name ended a label set, as it would if it
    // were used outside the info series.
    QVERIFY(!text.contains("name=\"TX-A\"}"));
    QCOMPARE(text.count("name=\"TX-A\""), 1);
    // The poll duration sample carries no labels and shows the 0.125 that was passed in.
    QCOMPARE(samples(text, "tramelon_poll_duration_seconds"), QStringList{"tramelon_poll_duration_seconds 0.125"});
    QVERIFY(text.contains("# TYPE tramelon_element_info gauge\n"));
    QVERIFY(text.contains("# TYPE tramelon_up gauge\n"));
    QVERIFY(text.contains("# TYPE tramelon_state gauge\n"));
    // In the text format every line, the last one too, ends with a line feed.
    QVERIFY(text.endsWith('\n'));
    // Before the first round there is no duration to tell.
    QVERIFY(samples(formatPrometheus({down}, std::nullopt), "tramelon_poll_duration_seconds").isEmpty());
}

// A counter is exported only where the row holds a value for it. The DOWN row sets none, so its
// mac never appears with a result label.
void TestHealthFormat::prometheusCountersOnlyWhereRead()
{
    HealthRow decoder = row(QStringLiteral("TX-A"), QStringLiteral("OK"));
    // The top of a 32-bit counter must come out in full, not wrapped or in exponent form.
    decoder.audioFramesOk = 4294967295u;
    decoder.audioFramesBad = 3;
    decoder.rxFramesBad = 0;
    decoder.ptpSyncOk = 800;
    decoder.ptpSyncBad = 2;
    HealthRow encoder = row(QStringLiteral("EN-B"), QStringLiteral("OK"), QStringLiteral("ENCODER"));
    encoder.mac = QStringLiteral("2E:8B:F2:00:1A:0E");
    encoder.audioFramesOk = 10;
    encoder.audioFramesBad = 0;
    encoder.rxFramesBad = 1;
    HealthRow down = row(QStringLiteral("TX-C"), QStringLiteral("DOWN"));
    down.mac = QStringLiteral("2E:8B:F2:00:1A:0F");
    const QByteArray text = formatPrometheus({decoder, encoder, down}, 0.5);

    const QStringList audio = samples(text, "tramelon_audio_frames_total{");
    // Decoder and encoder each give an ok and a bad sample: 2 × 2 = 4.
    QCOMPARE(audio.size(), 4);
    QVERIFY(audio.contains(QStringLiteral("tramelon_audio_frames_total{mac=\"2E:8B:F2:00:1A:0C\",result=\"ok\"} 4294967295")));
    QVERIFY(audio.contains(QStringLiteral("tramelon_audio_frames_total{mac=\"2E:8B:F2:00:1A:0C\",result=\"bad\"} 3")));
    // Decoder 0 and encoder 1. A zero that was read is still exported.
    QCOMPARE(samples(text, "tramelon_rx_frames_bad_total{").size(), 2);
    const QStringList ptp = samples(text, "tramelon_ptp_sync_total{");
    QCOMPARE(ptp.size(), 2); // the decoder only: the encoder has no SFN option here
    // Within the family, the ok sample comes before the bad one.
    QVERIFY(ptp[0].endsWith(QLatin1String("result=\"ok\"} 800")));
    QVERIFY(ptp[1].endsWith(QLatin1String("result=\"bad\"} 2")));
    QVERIFY(!text.contains("mac=\"2E:8B:F2:00:1A:0F\",result="));
    // The family of a counter is announced once, its results grouped under it.
    QCOMPARE(text.count("# TYPE tramelon_audio_frames_total counter\n"), 1);
    QCOMPARE(text.count("# TYPE tramelon_ptp_sync_total counter\n"), 1);
}

// Codings are matched whole and without regard to case. gzip, x-gzip or * accepts, while q=0 in
// any spelling (0, 0.000) refuses. A named gzip entry beats the wildcard, and an unreadable
// quality counts as a refusal.
void TestHealthFormat::gzipAccepted_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("gzip");
    QTest::newRow("absent") << QByteArray() << false;
    QTest::newRow("Prometheus's own") << QByteArray("gzip") << true;
    QTest::newRow("a browser's") << QByteArray("gzip, deflate, br") << true;
    QTest::newRow("upper case") << QByteArray("GZIP") << true;
    QTest::newRow("x-gzip") << QByteArray("x-gzip") << true;
    QTest::newRow("identity only") << QByteArray("identity") << false;
    QTest::newRow("deflate only") << QByteArray("deflate") << false;
    QTest::newRow("refused by quality 0") << QByteArray("gzip;q=0") << false;
    QTest::newRow("quality 0.000") << QByteArray("gzip; q=0.000") << false;
    QTest::newRow("low quality is still yes") << QByteArray("deflate, gzip;q=0.1") << true;
    QTest::newRow("wildcard") << QByteArray("*") << true;
    QTest::newRow("wildcard refused") << QByteArray("*;q=0") << false;
    QTest::newRow("named refusal beats wildcard") << QByteArray("gzip;q=0, *") << false;
    QTest::newRow("a name that only contains gzip") << QByteArray("gzipx, xgzip") << false;
    QTest::newRow("broken quality") << QByteArray("gzip;q=x") << false;
}

void TestHealthFormat::gzipAccepted()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, gzip);
    QCOMPARE(acceptsGzip(header), gzip);
}

void TestHealthFormat::gzipReadByGzip_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one line") << QByteArray("tramelon_up{mac=\"2E:8B:F2:00:1A:0C\"} 1\n");
    // 20000 lines of about fifty bytes each is far above 100000 bytes, so the ratio check at the
    // end runs for this row.
    QByteArray big;
    for (int i = 0; i < 20000; ++i)
        big += "tramelon_state{mac=\"2E:8B:F2:00:" + QByteArray::number(i, 16) + "\",state=\"ok\"} 1\n";
    QTest::newRow("a large fleet") << big;
    // 70000 bytes from a fixed formula. That is below the 100000-byte threshold, so only the round
    // trip is checked, not the ratio.
    QByteArray noise(70000, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + (i >> 3) * 104729) & 0xff);
    QTest::newRow("incompressible") << noise;
}

void TestHealthFormat::gzipReadByGzip()
{
    QFETCH(QByteArray, data);
    if (QStandardPaths::findExecutable(QStringLiteral("gzip")).isEmpty())
        QSKIP("gzip is not installed");
    const QByteArray packed = gzipCompress(data);
    // 1f 8b is the gzip magic number.
    QVERIFY(packed.startsWith("\x1f\x8b")); // a gzip member, not a bare zlib stream
    // The real gzip reads it back and checks its CRC and length.
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc")});
    QVERIFY(gzip.waitForStarted());
    gzip.write(packed);
    gzip.closeWriteChannel();
    QVERIFY(gzip.waitForFinished(30000));
    QCOMPARE(gzip.exitCode(), 0);
    QCOMPARE(gzip.readAllStandardOutput(), data);
    // Only large input must shrink below a fifth of its size; small or incompressible data may
    // even grow.
    if (data.size() > 100000)
        QVERIFY(packed.size() < data.size() / 5);
}

// Extra MetricFamilies callbacks receive the Exposition after the built-in families, so what they
// write ends the output. family() writes the HELP and then the TYPE line, and sample() writes
// name, labels and value.
void TestHealthFormat::moreFamiliesFollow()
{
    const MetricFamilies traps = [](Exposition &e) {
        e.family("tramelon_traps_total", Exposition::Type::Counter, u"Traps received.");
        e.sample(Labels().add("mac", u"2E:8B:F2:00:1A:0C"), 7);
    };
    const QByteArray text = formatPrometheus({row(QStringLiteral("TX-A"), QStringLiteral("OK"))}, 1.0, {traps});
    QVERIFY(text.endsWith("# HELP tramelon_traps_total Traps received.\n# TYPE tramelon_traps_total counter\n"
                          "tramelon_traps_total{mac=\"2E:8B:F2:00:1A:0C\"} 7\n"));
}

// Covers no elements at all, every counter set, and names with quotes, backslashes, a line feed
// and non-ASCII letters, plus an element with an empty address.
void TestHealthFormat::promtoolAccepts_data()
{
    QTest::addColumn<QList<HealthRow>>("rows");
    HealthRow full = row(QStringLiteral("TX-A"), QStringLiteral("OK"));
    full.audioFramesOk = 1000;
    full.audioFramesBad = 1;
    full.rxFramesBad = 2;
    full.ptpSyncOk = 3;
    full.ptpSyncBad = 4;
    HealthRow hostile = row(kHostileName, QStringLiteral("AUDIO LOST"));
    hostile.mac = QStringLiteral("2E:8B:F2:00:1A:0D");
    hostile.audioFramesOk = 5;
    hostile.audioFramesBad = 0;
    HealthRow latin = row(QStringLiteral("S\u00C9TIF \\ \"\u00FF\""), QStringLiteral("WRONG DEVICE"));
    latin.mac = QStringLiteral("2E:8B:F2:00:1A:0E");
    HealthRow noAddress = row(QStringLiteral("NEW"), QStringLiteral("UNKNOWN"));
    noAddress.mac = QStringLiteral("2E:8B:F2:00:1A:0F");
    noAddress.address.clear();
    QTest::newRow("no elements") << QList<HealthRow>{};
    QTest::newRow("every counter") << QList<HealthRow>{full};
    QTest::newRow("hostile names") << QList<HealthRow>{full, hostile, latin, noAddress};
}

void TestHealthFormat::promtoolAccepts()
{
    QFETCH(QList<HealthRow>, rows);
    if (QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty())
        QSKIP("promtool is not installed (Debian package prometheus; scripts/install-deps.sh installs it)");
    // A help text with quotes and a label value with a line feed exercise escaping in an added
    // family too.
    const MetricFamilies traps = [](Exposition &e) {
        e.family("tramelon_traps_total", Exposition::Type::Counter, u"Traps received, by \"kind\".");
        e.sample(Labels().add("kind", u"a\nb"), 1);
    };
    const Checked checked = promtoolCheck(formatPrometheus(rows, 0.0421, {traps}));
    QVERIFY(checked.ran);
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.output));
    // Empty output means lint warnings fail the test as well, not only errors.
    QCOMPARE(checked.output.trimmed(), QString());
}

void TestHealthFormat::promtoolRejectsWhatEscapingPrevents()
{
    // The check above is worth something only if promtool sees the faults escaping guards against.
    if (QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty())
        QSKIP("promtool is not installed (Debian package prometheus; scripts/install-deps.sh installs it)");
    // The output is built with escaping and then has the escaped name swapped for the raw hostile
    // name, so promtool sees exactly what escaping prevents.
    QByteArray raw = formatPrometheus({row(QStringLiteral("TX-A"), QStringLiteral("OK"))}, 1.0);
    // name="TX-A" occurs once, in the info series, so only that label is replaced.
    raw.replace("name=\"TX-A\"", "name=\"" + kHostileName.toUtf8() + "\"");
    const Checked checked = promtoolCheck(raw);
    QVERIFY(checked.ran);
    QVERIFY2(checked.exitCode != 0, qPrintable(checked.output));
}

// The monitor reads counters as qint64. Values from 0 up to past 2^32 are exported as they are.
// Negative readings and readings taken while another device answered give no sample.
void TestHealthFormat::countersFromTheMonitor_data()
{
    QTest::addColumn<qint64>("read");      // as the monitor decoded the device's counter
    QTest::addColumn<int>("state");        // fleet::Health
    QTest::addColumn<QString>("exported"); // the sample's value; empty: no sample
    QTest::newRow("zero") << qint64(0) << int(fleet::Health::Ok) << "0";
    QTest::newRow("the top of 32 bits") << qint64(4294967295) << int(fleet::Health::Ok) << "4294967295";
    QTest::newRow("past 32 bits") << qint64(4294967296) << int(fleet::Health::Ok) << "4294967296";
    // A counter never goes below zero: a negative reading is no reading, not a huge unsigned one.
    QTest::newRow("negative") << qint64(-1) << int(fleet::Health::Ok) << "";
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << int(fleet::Health::Ok) << "";
    // Another device's counters would splice two series into one.
    QTest::newRow("another device answered") << qint64(7) << int(fleet::Health::WrongDevice) << "";
}

void TestHealthFormat::countersFromTheMonitor()
{
    QFETCH(qint64, read);
    QFETCH(int, state);
    QFETCH(QString, exported);
    // An element as the monitor holds it, with its last poll sample. Only goodAudio varies between
    // rows.
    fleet::ElementHealth element;
    element.name = QStringLiteral("TX-A");
    element.target.mac = QStringLiteral("2E:8B:F2:00:1A:0C");
    element.target.address = QStringLiteral("127.0.80.1");
    element.target.role = store::Role::Decoder;
    element.verdict.state = fleet::Health(state);
    element.up = true;
    element.last = fleet::PollSample{};
    element.last->mac = element.target.mac;
    element.last->goodAudio = read;
    element.last->badAudio = 0;
    element.last->badRx = 0;
    const HealthRow r = healthRow(element);
    // The optional counter is set exactly when a sample is expected.
    QCOMPARE(r.audioFramesOk.has_value(), !exported.isEmpty());
    const QStringList ok = samples(formatPrometheus({r}, 1.0), "tramelon_audio_frames_total{");
    // Only the ok sample is checked; badAudio is 0 in every row.
    const QStringList good = ok.filter(QStringLiteral("result=\"ok\"}"));
    if (exported.isEmpty()) {
        QCOMPARE(good, QStringList());
    } else {
        QCOMPARE(good.size(), 1);
        QVERIFY2(good[0].endsWith(QLatin1Char(' ') + exported), qPrintable(good[0]));
    }
}

QTEST_GUILESS_MAIN(TestHealthFormat)
#include "tst_healthformat.moc"
