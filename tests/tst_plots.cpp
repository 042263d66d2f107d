// The plots: per-second counter rates from the statistics window's refreshes, the latency
// history of the adjustment window, and the numbers behind a plot copied as CSV.
#include "stationfixture.h"

#include "diagnostics/frmadjust.h"
#include "diagnostics/frmstatistics.h"
#include "platform/timing.h"
#include "fleet/counterhistory.h"
#include "fleet/counterrates.h"
#include "measurement/delayprotocol.h"
#include "fleet/fleetmonitor.h"
#include "measurement/latencyhistory.h"
#include "widgets/seriesplot.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>
#include <QtTest>

namespace {

// statisticsPlotsRates adds a simulated device at kDevice on this SNMP port and writes kDevice as
// the element's snmpip.
const QString kStation = QStringLiteral("127.0.94.1");
const QString kDevice = QStringLiteral("127.0.94.10");
constexpr quint16 kDeviceSnmpPort = 16194;
const QString kMac = QStringLiteral("2E:8B:F2:94:00:01");

using Points = QList<QPointF>;

// A 61-byte delay reply; the fields the window does not read carry noise.
QByteArray delayReply(qint32 average, qint32 minimum, qint32 maximum, qint32 additional, qint32 correction, quint8 servo)
{
    QByteArray data(measurement::kDelayReplyLength, char(0x5A));
    // put writes each value most significant byte first. For example, 1250000 = 0x001312D0 lands
    // as 00 13 12 D0. The five fields fill offsets 40 to 59, and servo takes byte 60, the last of
    // the 61.
    const auto put = [&data](int offset, qint32 value) {
        for (int i = 0; i < 4; ++i)
            data[offset + i] = char(quint32(value) >> (24 - 8 * i));
    };
    put(40, average);
    put(44, minimum);
    put(48, maximum);
    put(52, additional);
    put(56, correction);
    data[60] = char(servo);
    return data;
}

// One reading fed to CounterRates: the counter's name, the time in ms, and the value text as the
// device gave it, which may be empty, negative or "ERROR".
struct Reading
{
    const char *counter;
    qint64 atMs;
    const char *value;
};

} // namespace

// This declaration lets a list of Reading travel in a QTest data column.
Q_DECLARE_METATYPE(QList<Reading>)

class TestPlots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { platform::setIntervalDivisor(5); }

    void counterRates_data();
    void counterRates();
    void latencyKeepsTenMinutes();
    void csvOfThePlot_data();
    void csvOfThePlot();
    void copiedToClipboard();
    void timeTicksAreDistinctWholeSeconds_data();
    void timeTicksAreDistinctWholeSeconds();
    void badSeriesAxisFromZeroWholeTicks_data();
    void badSeriesAxisFromZeroWholeTicks();
    void statisticsPlotsRates();
    void latencyPlotFromReplies();
    void monitorHistoryKept();
    void statisticsStartsWithMonitorHistory();
};

void TestPlots::counterRates_data()
{
    QTest::addColumn<QList<Reading>>("readings");
    QTest::addColumn<Points>("points"); // what the readings of counter "a" gave, in order
    // Each point is the change in value divided by the change in seconds, stamped at the later
    // reading. Here (1600 - 100) / 2 s = 750, stamped at 2 s.
    QTest::newRow("steady") << QList<Reading>{{"a", 0, "100"}, {"a", 2000, "1600"}, {"a", 4000, "3100"}}
                            << Points{{2, 750}, {4, 750}};
    // At 1.5 s the rate is (4 - 0) / 0.5 = 8, and at 3.5 s it is (8 - 4) / 2 = 2.
    QTest::newRow("uneven intervals") << QList<Reading>{{"a", 1000, "0"}, {"a", 1500, "4"}, {"a", 3500, "8"}}
                                      << Points{{1.5, 8}, {3.5, 2}};
    QTest::newRow("counter still") << QList<Reading>{{"a", 0, "7"}, {"a", 1000, "7"}} << Points{{1, 0}};
    // The drop from 500 to 10 gives no point, and 10 becomes the new base. The reading of 30 at 2
    // s then gives (30 - 10) / 1 = 20.
    QTest::newRow("cleared counter starts afresh")
        << QList<Reading>{{"a", 0, "500"}, {"a", 1000, "10"}, {"a", 2000, "30"}} << Points{{2, 20}};
    // "ERROR" gives no point and keeps the base of 0 at 0 ms, so the reading of 40 at 2 s gives 40
    // / 2 = 20.
    QTest::newRow("an ERROR leaves the base")
        << QList<Reading>{{"a", 0, "0"}, {"a", 1000, "ERROR"}, {"a", 2000, "40"}} << Points{{2, 20}};
    // Neither "" nor "-5" becomes a base. The reading of 10 at 2 s is the first base, so only 13 a
    // second later gives a point, 3.
    QTest::newRow("empty and signed answers")
        << QList<Reading>{{"a", 0, ""}, {"a", 1000, "-5"}, {"a", 2000, "10"}, {"a", 3000, "13"}} << Points{{3, 3}};
    // A second reading at the same millisecond is dropped and the base stays 0 at 1 s. The reading
    // of 60 at 2 s then gives 60, not (60 - 50) = 10.
    QTest::newRow("no time between readings")
        << QList<Reading>{{"a", 1000, "0"}, {"a", 1000, "50"}, {"a", 2000, "60"}} << Points{{2, 60}};
    // The readings of b, including its drop from 1000 to 0, do not touch a's base, so a gives 10 /
    // 1 = 10.
    QTest::newRow("counters kept apart")
        << QList<Reading>{{"a", 0, "0"}, {"b", 500, "1000"}, {"a", 1000, "10"}, {"b", 1500, "0"}} << Points{{1, 10}};
    // 4294967295 is the largest unsigned 32-bit value. The rate of 295 shows that readings this
    // large are handled without overflow.
    QTest::newRow("largest counter") << QList<Reading>{{"a", 0, "4294967000"}, {"a", 1000, "4294967295"}}
                                     << Points{{1, 295}};
}

void TestPlots::counterRates()
{
    QFETCH(QList<Reading>, readings);
    QFETCH(Points, points);
    fleet::CounterRates rates;
    Points got;
    for (const Reading &r : readings) {
        const auto point = rates.add(QString::fromLatin1(r.counter), r.atMs, QString::fromLatin1(r.value));
        // CounterRates also returns points for other counters; only a's points are collected.
        if (point && QByteArray(r.counter) == "a")
            got.append(QPointF(point->seconds, point->perSecond));
    }
    QCOMPARE(got, points);
}

void TestPlots::latencyKeepsTenMinutes()
{
    measurement::LatencyHistory history;
    // One reply a second for eleven minutes; the values in ns, the points in us.
    for (qint64 s = 0; s <= 660; ++s)
        history.add(s * 1000, qint32(1000 * s), qint32(2000 * s + 500), qint32(1500 * s));
    const Points &minimum = history.points(measurement::LatencyHistory::Minimum);
    QCOMPARE(minimum.size(), 601);
    QCOMPARE(minimum.first(), QPointF(60, 60));
    QCOMPARE(minimum.last(), QPointF(660, 660));
    QCOMPARE(history.points(measurement::LatencyHistory::Maximum).last(), QPointF(660, 1320.5));
    QCOMPARE(history.points(measurement::LatencyHistory::Average).first(), QPointF(60, 90));
    // Negative latencies (a device ahead of its master) are kept as they are.
    history.clear();
    history.add(0, -1500, 0, -200);
    QCOMPARE(history.points(measurement::LatencyHistory::Minimum), Points{QPointF(0, -1.5)});
    QCOMPARE(history.points(measurement::LatencyHistory::Average), Points{QPointF(0, -0.2)});
}

void TestPlots::csvOfThePlot_data()
{
    QTest::addColumn<QList<Points>>("series");
    QTest::addColumn<QString>("csv");
    // The header lists the x title and then every series name from both axes. A name that contains
    // a comma is quoted.
    QTest::newRow("nothing yet") << QList<Points>{{}, {}} << "Seconds,One/s,\"Two, more\"\n";
    QTest::newRow("same times") << QList<Points>{{{2, 750}, {4, 749.5}}, {{2, 0}, {4, 1}}}
                                << "Seconds,One/s,\"Two, more\"\n2,750,0\n4,749.5,1\n";
    // There is one row per distinct x, in ascending order. A series with no point at that x leaves
    // its cell empty.
    QTest::newRow("a series without every time") << QList<Points>{{{1, 5}, {3, 6}}, {{2, -7.25}}}
                                                 << "Seconds,One/s,\"Two, more\"\n1,5,\n2,,-7.25\n3,6,\n";
    // Numbers print in their shortest form: 1e-3 as 0.001, and 123456789 without an exponent.
    QTest::newRow("fractions of a second") << QList<Points>{{{0.125, 1e-3}}, {{0.125, 123456789}}}
                                           << "Seconds,One/s,\"Two, more\"\n0.125,0.001,123456789\n";
}

void TestPlots::csvOfThePlot()
{
    QFETCH(QList<Points>, series);
    QFETCH(QString, csv);
    // The second series on an axis of its own: the CSV lists it all the same.
    widgets::SeriesPlot plot("Seconds", "Per second", {"One/s"}, "Others", {"Two, more"});
    for (int s = 0; s < series.size(); ++s) {
        for (const QPointF &p : series[s])
            plot.append(s, p);
    }
    QCOMPARE(plot.csv(), csv);
}

void TestPlots::copiedToClipboard()
{
    widgets::SeriesPlot plot("Seconds", "us", {"MIN"});
    plot.append(0, {1, 2});
    // The clipboard is cleared before each copy, so a text left over from the button cannot
    // satisfy the check for the action.
    QApplication::clipboard()->clear();
    plot.findChild<QPushButton *>("cmdCopyCsv")->click();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Seconds,MIN\n1,2\n"));
    QApplication::clipboard()->clear();
    auto *menuItem = plot.findChild<QAction *>("actCopyCsv");
    QVERIFY(menuItem);
    QCOMPARE(menuItem->text(), QStringLiteral("Copy data as CSV"));
    menuItem->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Seconds,MIN\n1,2\n"));
}

// The time axis prints whole seconds: every tick must fall on its own second, whatever the span.
void TestPlots::timeTicksAreDistinctWholeSeconds_data()
{
    QTest::addColumn<QList<qreal>>("seconds");
    QTest::newRow("no points yet") << QList<qreal>{};
    QTest::newRow("one point") << QList<qreal>{0};
    QTest::newRow("two points a second apart") << QList<qreal>{0, 1};
    QTest::newRow("seven seconds") << QList<qreal>{0, 3, 7};
    QTest::newRow("late start, long span") << QList<qreal>{3, 200};
}

void TestPlots::timeTicksAreDistinctWholeSeconds()
{
    QFETCH(QList<qreal>, seconds);
    widgets::SeriesPlot plot("Seconds", "us", {"MIN"});
    for (qreal x : seconds)
        plot.append(0, {x, 1});
    auto *view = plot.findChild<QChartView *>();
    QVERIFY(view);
    const auto axes = view->chart()->axes(Qt::Horizontal);
    QCOMPARE(axes.size(), 1);
    auto *axis = qobject_cast<QValueAxis *>(axes.first());
    QVERIFY(axis);
    // The axis range must cover every point that was appended.
    QVERIFY(seconds.isEmpty() || (axis->min() <= seconds.first() && axis->max() >= seconds.last()));
    QStringList labels;
    for (int i = 0; i < axis->tickCount(); ++i) {
        // Ticks are spread evenly from min to max. For example, min 0, max 6 and 4 ticks give 0,
        // 2, 4, 6. Each tick must be a whole number.
        const qreal at = axis->min() + i * (axis->max() - axis->min()) / (axis->tickCount() - 1);
        QCOMPARE(at, qreal(qRound64(at)));
        labels.append(QString::number(at, 'f', 0));
    }
    labels.removeDuplicates();
    // Two ticks closer than a second would print the same label and show up here as duplicates.
    QCOMPARE(labels.size(), axis->tickCount());
}

// The bad series' axis starts at 0 (a healthy flat 0 lies on the bottom edge, not across the good
// series) and its ticks fall on whole numbers, each label its own.
void TestPlots::badSeriesAxisFromZeroWholeTicks_data()
{
    QTest::addColumn<QList<qreal>>("bad");
    QTest::addColumn<qreal>("max");
    QTest::addColumn<qreal>("step");
    // Expected right axes: empty data, a flat zero and 0.5 all give 0 to 1 with step 1. 2.5 gives
    // 0 to 3 with step 1, 7 gives 0 to 8 with step 2, 1234 gives 0 to 1500 with step 500, and 100
    // stays at 100 with step 20.
    QTest::newRow("nothing yet") << QList<qreal>{} << 1.0 << 1.0;
    QTest::newRow("healthy flat zero") << QList<qreal>{0, 0, 0} << 1.0 << 1.0;
    QTest::newRow("half a frame a second") << QList<qreal>{0, 0.5} << 1.0 << 1.0;
    QTest::newRow("2.5 is not labelled 3") << QList<qreal>{0, 2.5, 1} << 3.0 << 1.0;
    QTest::newRow("seven") << QList<qreal>{7} << 8.0 << 2.0;
    QTest::newRow("a burst") << QList<qreal>{0, 1234} << 1500.0 << 500.0;
    QTest::newRow("exactly on a step") << QList<qreal>{100} << 100.0 << 20.0;
}

void TestPlots::badSeriesAxisFromZeroWholeTicks()
{
    QFETCH(QList<qreal>, bad);
    QFETCH(qreal, max);
    QFETCH(qreal, step);
    widgets::SeriesPlot plot("Seconds", "OK per second", {"OK/s"}, "Bad per second", {"Bad/s"});
    for (int i = 0; i < bad.size(); ++i) {
        plot.append(0, {qreal(i), 750});
        plot.append(1, {qreal(i), bad[i]});
    }
    auto *view = plot.findChild<QChartView *>();
    QVERIFY(view);
    const auto axes = view->chart()->axes(Qt::Vertical);
    QCOMPARE(axes.size(), 2);
    auto *right = qobject_cast<QValueAxis *>(axes.last());
    QVERIFY(right);
    QCOMPARE(right->titleText(), QStringLiteral("Bad per second"));
    // Dynamic ticks anchored at 0 put labels at 0, step, 2 * step and so on up to max.
    QCOMPARE(right->min(), 0.0);
    QCOMPARE(right->max(), max);
    QCOMPARE(right->tickType(), QValueAxis::TicksDynamic);
    QCOMPARE(right->tickAnchor(), 0.0);
    QCOMPARE(right->tickInterval(), step);
    // The labels as the axis prints them: whole numbers, each its own.
    QStringList labels;
    for (qreal at = 0; at <= right->max(); at += right->tickInterval())
        labels.append(QString::asprintf(right->labelFormat().toLatin1().constData(), at));
    QCOMPARE(labels.size(), qRound(max / step) + 1);
    QCOMPARE(labels.last(), QString::number(max, 'f', 0));
    labels.removeDuplicates();
    QCOMPARE(labels.size(), qRound(max / step) + 1);
    // The good series keeps its own fitted axis.
    auto *left = qobject_cast<QValueAxis *>(axes.first());
    // With points present, the left axis is fitted around the constant 750.
    if (!bad.isEmpty())
        QVERIFY(left->min() < 750 && left->max() > 750);
}

void TestPlots::statisticsPlotsRates()
{
    // The device's counters and the window's clock move together by script: refreshes 2 s apart.
    StationFixture fx(kStation, kDeviceSnmpPort);
    QVERIFY(fx.isValid());
    fx.selectElement(kMac, store::Role::Decoder);
    qint64 now = 60000;
    // The simulator and the window read the same now. The window's clock is 60000 ms behind, so
    // its first refresh falls at 0 s since opened.
    fx.simulator().setClock([&now] { return now; });
    const auto added = fx.simulator().addDevice(QStringLiteral("decoder@%1,sfn=1,badaudio=3,badsync=2").arg(kDevice));
    QVERIFY2(added.device, qPrintable(added.error));
    QVERIFY(fx.writeRecord({{"name", "HILLTOP"}, {"snmpip", kDevice}, {"snmpro", "mossgate"}, {"role", "2"}, {"sfn", "1"}}));

    diagnostics::frmStatistics w(fx.station());
    w.setClock([&now] { return now - 60000; });
    // Refreshes at 0, 2 and 4 s give two rate points, stamped at 2 and 4 s.
    for (int refresh = 0; refresh < 3; ++refresh) {
        w.Refresh();
        now += 2000;
    }
    QCOMPARE(w.ratePoints(diagnostics::frmStatistics::GoodAudio), (Points{{2, 750}, {4, 750}}));
    QCOMPARE(w.ratePoints(diagnostics::frmStatistics::GoodSync), (Points{{2, 8}, {4, 8}}));
    // The bad ones grow by their fault's rate plus the device's own trickle, which stays under one a period.
    for (auto [series, rate] : {std::pair{diagnostics::frmStatistics::BadAudio, 3.0}, std::pair{diagnostics::frmStatistics::BadSync, 2.0}}) {
        const Points bad = w.ratePoints(series);
        QCOMPARE(bad.size(), 2);
        for (const QPointF &p : bad)
            QVERIFY2(p.y() == rate || p.y() == rate + 0.5, qPrintable(QString::number(p.y())));
    }
    // The CSV headers carry the window's own axis and series titles.
    QVERIFY(w.audioPlot()->csv().startsWith("Seconds since opened,OK audio frames/s,Bad audio frames/s\n2,750,"));
    QVERIFY(w.syncPlot()->csv().startsWith("Seconds since opened,Good PTP syncs/s,Bad PTP syncs/s\n2,8,"));
}

void TestPlots::latencyPlotFromReplies()
{
    // A scripted sequence of delay replies, one a second: the plot holds each reply's network
    // latency (field + the device's additional delay + the servo correction) in microseconds.
    StationFixture fx(kStation, kDeviceSnmpPort);
    QVERIFY(fx.isValid());
    fx.selectElement(kMac, store::Role::Decoder);
    // The record has SFN on and no snmpip. Datagrams are handed straight to handleDatagram, so no
    // network is involved.
    QVERIFY(fx.writeRecord({{"name", "HILLTOP"}, {"ip", "127.0.94.20"}, {"role", "2"}, {"sfn", "1"}}));
    diagnostics::frmAdjust w(fx.station());
    qint64 now = 0;
    w.setClock([&now] { return now; });
    struct Reply
    {
        qint64 atMs;
        QByteArray datagram;
    };
    const Reply replies[] = {
        {1000, delayReply(1250000, 1200000, 1300000, 0, 0, 0)},
        {2000, delayReply(1251000, 1190000, 1320000, 0, 0, 0)},
        {3000, delayReply(1250000, 1200000, 1300000, 0, 0, 0).left(60)}, // not a reply: no point
        {4000, delayReply(1249000, 1210000, 1290000, 1500, -120, 1)},  // compensation and servo count
        {5000, delayReply(-1500, -2000, -1000, 0, 0, 0)},              // ahead of the master
    };
    for (const Reply &reply : replies) {
        now = reply.atMs;
        w.handleDatagram(reply.datagram);
    }
    widgets::SeriesPlot *plot = w.latencyPlot();
    QVERIFY(plot);
    QCOMPARE(plot->seriesNames(), (QStringList{"MIN", "MAX", "AVG"}));
    // At 4 s the additional delay and correction add 1500 - 120 = 1380 ns, so the minimum is
    // (1210000 + 1380) / 1000 = 1211.38 µs. The reply cut to 60 bytes at 3 s leaves no point.
    QCOMPARE(plot->points(measurement::LatencyHistory::Minimum), (Points{{1, 1200}, {2, 1190}, {4, 1211.38}, {5, -2}}));
    QCOMPARE(plot->points(measurement::LatencyHistory::Maximum), (Points{{1, 1300}, {2, 1320}, {4, 1291.38}, {5, -1}}));
    QCOMPARE(plot->points(measurement::LatencyHistory::Average), (Points{{1, 1250}, {2, 1251}, {4, 1250.38}, {5, -1.5}}));
    QVERIFY(plot->csv().startsWith("Seconds since opened,MIN,MAX,AVG\n1,1200,1300,1250\n2,1190,1320,1251\n4,"));

    // A decoder without the SFN option plots nothing: its replies carry no latency worth showing.
    QVERIFY(fx.writeRecord({{"name", "HILLTOP"}, {"ip", "127.0.94.20"}, {"role", "2"}, {"sfn", "0"}}));
    diagnostics::frmAdjust plain(fx.station());
    plain.handleDatagram(replies[0].datagram);
    // With sfn set to "0", even a well-formed reply leaves the plot empty.
    QCOMPARE(plain.latencyPlot()->points(measurement::LatencyHistory::Average), Points());
}

namespace {

fleet::ElementHealth polled(const QString &mac, const QDateTime &at, std::optional<qint64> goodAudio,
                              std::optional<qint64> badSync = std::nullopt)
{
    // Builds a polled element with the MAC on both the target and the sample. No goodSync is set.
    fleet::ElementHealth e;
    e.target.mac = mac;
    e.lastPolled = at;
    fleet::PollSample sample;
    sample.mac = mac;
    sample.goodAudio = goodAudio;
    // badAudio is a thousandth of goodAudio, e.g. 7500 gives 7.
    sample.badAudio = goodAudio ? std::optional<qint64>(*goodAudio / 1000) : std::nullopt;
    sample.badSync = badSync;
    e.last = sample;
    return e;
}

} // namespace

void TestPlots::monitorHistoryKept()
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const QString a = QStringLiteral("2E:8B:F2:94:00:0A");
    const QString b = QStringLiteral("2e:8b:f2:94:00:0b");
    // The history keeps at most 3 samples per element.
    fleet::CounterHistory history(3);
    history.record({polled(a, t0, 0), polled(b, t0, 100)});
    // Polls repeated with the same lastPolled time add nothing.
    history.record({polled(a, t0, 0), polled(b, t0, 100)}); // the same polls again: taken once
    QCOMPARE(history.samples(a).size(), 1);
    // MAC lookups ignore case: b was recorded in lower case and found in upper case.
    QCOMPARE(history.samples(b.toUpper()).size(), 1);
    for (int i = 1; i <= 4; ++i)
        history.record({polled(a, t0.addSecs(10 * i), 7500 * i), polled(b, t0.addSecs(10 * i), 100)});
    const QList<fleet::CounterSample> kept = history.samples(a);
    QCOMPARE(kept.size(), 3); // the depth
    QCOMPARE(kept.first().at, t0.addSecs(20));
    QCOMPARE(kept.last().goodAudio, std::optional<qint64>(30000));

    // Not answered: nothing is taken. Gone from the database: forgotten.
    fleet::ElementHealth silent = polled(a, t0.addSecs(50), 1);
    // A sample without a MAC counts as not answered. b is missing from this record, so its history
    // is dropped.
    silent.last->mac.reset();
    history.record({silent});
    QCOMPARE(history.samples(a).size(), 3);
    QVERIFY(history.samples(b).isEmpty());

    // Rates between consecutive polls, before the origin; a missing counter leaves a gap.
    QList<fleet::CounterSample> samples = history.samples(a);
    // A sample with every counter empty is inserted at 35 s, between the 30 s and 40 s samples.
    samples.insert(2, {t0.addSecs(35), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    Points rates;
    // Rates are stamped relative to t0 + 60 s. From 20 to 30 s, (22500 - 15000) / 10 = 750,
    // stamped at 30 - 60 = -30. Both pairs that touch the empty sample give no point.
    for (const fleet::RatePoint &p : fleet::historyRates(samples, fleet::Counter::GoodAudio, t0.addSecs(60)))
        rates.append(QPointF(p.seconds, p.perSecond));
    QCOMPARE(rates, (Points{{-30, 750}}));
}

void TestPlots::statisticsStartsWithMonitorHistory()
{
    StationFixture fx(kStation, kDeviceSnmpPort);
    QVERIFY(fx.isValid());
    fx.selectElement(kMac, store::Role::Decoder);
    QVERIFY(fx.writeRecord({{"name", "HILLTOP"}, {"role", "2"}, {"sfn", "1"}}));
    diagnostics::frmStatistics w(fx.station());
    const QDateTime opened = w.openedAt();
    QList<fleet::CounterSample> samples;
    for (int i = 0; i < 4; ++i)
        samples.append({opened.addSecs(-30 + 10 * i), 7500 * i, 20 * i, std::nullopt, 2 * i});
    w.showHistory(samples);
    // Each 10 s step gives 7500 / 10 = 750, 20 / 10 = 2 and 2 / 10 = 0.2, stamped at the later
    // sample. GoodSync, never given, stays empty.
    QCOMPARE(w.ratePoints(diagnostics::frmStatistics::GoodAudio), (Points{{-20, 750}, {-10, 750}, {0, 750}}));
    QCOMPARE(w.ratePoints(diagnostics::frmStatistics::BadAudio), (Points{{-20, 2}, {-10, 2}, {0, 2}}));
    QCOMPARE(w.ratePoints(diagnostics::frmStatistics::GoodSync), Points());
    QCOMPARE(w.ratePoints(diagnostics::frmStatistics::BadSync), (Points{{-20, 0.2}, {-10, 0.2}, {0, 0.2}}));
}

QTEST_MAIN(TestPlots)
#include "tst_plots.moc"
