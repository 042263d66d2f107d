// The simulated device over time, without sockets: counters on a clock the test moves, traffic
// faults, and the delay responder's datagrams.
#include "deviceconfig.h"
#include "devicemodel.h"

#include "devsimwire.h"

#include <QTest>

using namespace devsim;
using namespace devsimtest;

class TestDevsimCounters : public QObject
{
    Q_OBJECT

private slots:
    void countersFollowTheClock();
    void signedAndWideNumbersReadBackInTheStation();
    void trafficFaults_data();
    void trafficFaults();
    void trafficFaultChangedWhileRunning();

    void delayReplyLayout();
    void setDelayAndReset();
    void delayIgnoresOtherDatagrams_data();
    void delayIgnoresOtherDatagrams();
};

void TestDevsimCounters::countersFollowTheClock()
{
    ManualClock clock;
    // ManualClock gives the model a clock that moves only with advance, so the counts are exact.
    DeviceModel model = makeModel(Role::Decoder, {}, clock.clock());
    QCOMPARE(model.valueText(4), QStringLiteral("0"));
    clock.advance(10000);
    QCOMPARE(model.valueText(4), QStringLiteral("7500")); // 750 audio frames a second
    QVERIFY(model.valueText(17).toInt() > 7500);
    QCOMPARE(model.valueText(23), QStringLiteral("0")); // no PTP without the SFN option
    QCOMPARE(model.valueText(22), QStringLiteral("0"));
    QCOMPARE(model.valueText(27), QStringLiteral("0"));

    // Parameter 30 is the SFN option; turning it on through a station set starts the PTP counters.
    model.handleSnmp(stationSet(30, 66, "1"));
    QCOMPARE(model.valueText(23), QStringLiteral("0")); // counts from the moment it is on
    clock.advance(10000);
    // 8 PTP syncs a second gives 80 in 10 s, while audio reaches 15000 after 20 s in all.
    QCOMPARE(model.valueText(23), QStringLiteral("80"));
    QCOMPARE(model.valueText(4), QStringLiteral("15000"));
    const int delay = model.valueText(27).toInt();
    QVERIFY2(qAbs(delay - kDefaultPropagationDelayNs) <= kDefaultJitterNs, qPrintable(model.valueText(27)));
    // The clock difference stays within 42 ns either way.
    QVERIFY(qAbs(model.valueText(22).toInt()) <= 42);

    // resetStatistics zeroes the counters, and they grow again from the reset: 2 s later audio
    // reads 2 × 750 = 1500.
    model.resetStatistics();
    QCOMPARE(model.valueText(4), QStringLiteral("0"));
    QCOMPARE(model.valueText(23), QStringLiteral("0"));
    clock.advance(2000);
    QCOMPARE(model.valueText(4), QStringLiteral("1500"));

    // An empty string from setValueText means the value was accepted; counters can also be set
    // directly.
    QCOMPARE(model.setValueText(4, "123456"), QString());
    QCOMPARE(model.valueText(4), QStringLiteral("123456"));
}

void TestDevsimCounters::signedAndWideNumbersReadBackInTheStation()
{
    DeviceModel model = makeModel(Role::Decoder, {{"sfn", "1"}});
    QCOMPARE(model.setValueText(22, "-35"), QString());
    const auto reply = *model.handleSnmp(stationGet(22));
    // Raw bytes: tag 0x42 (66, the type that the station's sets use for numbers), length 4, then
    // -35 as a 32-bit two's-complement value, 0xFFFFFFDD.
    QCOMPARE(parseReply(reply)->values[0].raw, hex("42 04 FF FF FF DD"));
    QCOMPARE(stationText(reply), QStringLiteral("-35"));

    // Counts of growing size, each read back through a station get and its conversion to text.
    for (const char *count : {"200", "40000", "9000000", "2000000000"}) {
        QCOMPARE(model.setValueText(17, count), QString());
        QCOMPARE(stationText(*model.handleSnmp(stationGet(17))), QString::fromLatin1(count));
    }
}

void TestDevsimCounters::trafficFaults_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<qint64>("growth"); // over 10 s

    // The rates behind the rows: audio 750 a second, decoder RX frames 20, encoder TX frames 12,
    // PTP syncs 8. Each bad-traffic key adds its own value per second, so badaudio=5 gives 50 in
    // 10 s.
    QTest::newRow("decoder audio flows") << "decoder@127.0.10.5,sfn=1" << 4 << 7500LL;
    QTest::newRow("decoder audio stopped") << "decoder@127.0.10.5,audiostop=1" << 4 << 0LL;
    QTest::newRow("decoder RX frames without audio") << "decoder@127.0.10.5,sfn=1,audiostop=1" << 17 << 200LL;
    QTest::newRow("encoder audio stopped") << "encoder@127.0.10.5,audiostop=1" << 6 << 0LL;
    QTest::newRow("encoder TX frames without audio") << "encoder@127.0.10.5,audiostop=1" << 20 << 120LL;
    QTest::newRow("decoder bad audio") << "decoder@127.0.10.5,badaudio=5" << 3 << 50LL;
    QTest::newRow("encoder bad audio") << "encoder@127.0.10.5,badaudio=5" << 5 << 50LL;
    QTest::newRow("bad RX frames") << "encoder@127.0.10.5,badrx=3" << 16 << 30LL;
    QTest::newRow("bad PTP syncs") << "decoder@127.0.10.5,sfn=1,badsync=2" << 21 << 20LL;
    QTest::newRow("good PTP syncs flow") << "decoder@127.0.10.5,sfn=1" << 23 << 80LL;
    QTest::newRow("good PTP syncs stopped") << "decoder@127.0.10.5,sfn=1,syncstop=1" << 23 << 0LL;
    QTest::newRow("audio stop leaves PTP") << "encoder@127.0.10.5,sfn=1,audiostop=1" << 23 << 80LL;
}

void TestDevsimCounters::trafficFaults()
{
    QFETCH(QString, spec);
    QFETCH(int, parameter);
    QFETCH(qint64, growth);
    const ParsedDevice parsed = devsim::parseDevice(spec);
    QVERIFY2(parsed.config, qPrintable(parsed.error));
    ManualClock clock;
    QString error;
    auto model = DeviceModel::create(*parsed.config, clock.clock(), &error);
    QVERIFY2(model, qPrintable(error));
    // Measured from 5 s to 15 s, so counts gathered before the first read cannot hide a stopped
    // counter.
    clock.advance(5000);
    const qint64 before = stationText(*model->handleSnmp(stationGet(parameter))).toLongLong();
    clock.advance(10000);
    const qint64 after = stationText(*model->handleSnmp(stationGet(parameter))).toLongLong();
    QCOMPARE(after - before, growth);
}

void TestDevsimCounters::trafficFaultChangedWhileRunning()
{
    ManualClock clock;
    DeviceModel model = makeModel(Role::Decoder, {{"sfn", "1"}}, clock.clock());
    clock.advance(10000);
    model.faults().audioStopped = true; // counts from here: the 10 s so far stay
    clock.advance(10000);
    // Audio stays at the 7500 it reached before the stop.
    QCOMPARE(model.valueText(4), QStringLiteral("7500"));
    model.faults().badRxPerSecond = 4;
    model.faults().syncStopped = true;
    clock.advance(5000);
    QCOMPARE(model.valueText(4), QStringLiteral("7500"));
    // 4 bad RX frames a second for 5 s gives 20. PTP stopped at 160, its 20 s at 8 a second.
    QCOMPARE(model.valueText(16), QStringLiteral("20"));
    QCOMPARE(model.valueText(23), QStringLiteral("160"));

    // Cleared: growing again from where they stood, never backwards.
    model.faults() = Faults{};
    clock.advance(2000);
    // Over 2 s: audio gains 1500 to reach 9000, PTP gains 16 to reach 176, and bad RX frames stay
    // at 20 because that rate is back to 0.
    QCOMPARE(model.valueText(4), QStringLiteral("9000"));
    QCOMPARE(model.valueText(23), QStringLiteral("176"));
    QCOMPARE(model.valueText(16), QStringLiteral("20"));
}

void TestDevsimCounters::delayReplyLayout()
{
    ManualClock clock;
    DeviceModel model = makeModel(Role::Decoder, {{"sfn", "1"}}, clock.clock());
    // With the servo off, the correction field must read 0.
    model.setAdditionalDelayNs(1234500);
    model.setAutoServo(false);
    // 30 s on the clock: audio reaches 30 × 750 = 22500.
    clock.advance(30000);
    const auto reply = model.handleDelay("GetDel");
    QVERIFY(reply);
    // 61 bytes: fifteen big-endian 32-bit fields and a final servo flag byte.
    QCOMPARE(reply->size(), 61);
    // Assembles one big-endian signed 32-bit field. Each byte goes through quint8 first, so a char
    // with its high bit set is not sign-extended.
    const auto field = [&reply](int offset) {
        return qint32(quint32(quint8(reply->at(offset))) << 24 | quint32(quint8(reply->at(offset + 1))) << 16
                      | quint32(quint8(reply->at(offset + 2))) << 8 | quint32(quint8(reply->at(offset + 3))));
    };
    QCOMPARE(field(0), model.valueText(20).toInt()); // TX frames OK
    QCOMPARE(field(4), model.valueText(17).toInt()); // RX frames OK
    QCOMPARE(field(16), model.valueText(23).toInt());
    QCOMPARE(field(24), model.valueText(22).toInt());
    QCOMPARE(field(28), model.valueText(27).toInt());
    QCOMPARE(field(32), model.valueText(4).toInt());
    QCOMPARE(field(32), 22500);
    // Offsets 40, 44 and 48 hold the average, minimum and maximum delay.
    const int avg = field(40), min = field(44), max = field(48);
    QVERIFY(min <= avg && avg <= max);
    QVERIFY(min < max); // thirty seconds of samples do not all agree
    QVERIFY(min >= kDefaultPropagationDelayNs - kDefaultJitterNs);
    QVERIFY(max <= kDefaultPropagationDelayNs + kDefaultJitterNs);
    QCOMPARE(field(52), 1234500);
    QCOMPARE(field(56), 0); // no correction while the servo is off
    // Byte 60 is the auto-servo flag.
    QCOMPARE(int(reply->at(60)), 0);
}

void TestDevsimCounters::setDelayAndReset()
{
    ManualClock clock;
    DeviceModel model = makeModel(Role::Decoder, {{"sfn", "1"}}, clock.clock());
    clock.advance(5000);
    // 'S', 1200 ns big-endian, servo on: the bytes the station sends for a scroll bar at 12.
    QVERIFY(!model.handleDelay(hex("53 00 00 04 B0 01")));
    QCOMPARE(model.additionalDelayNs(), 1200);
    QVERIFY(model.autoServo());
    auto reply = *model.handleDelay("GetDel");
    // The value that was set shows at offset 52, and the servo flag at byte 60.
    QCOMPARE(reply.mid(52, 4), hex("00 00 04 B0"));
    QCOMPARE(int(reply.at(60)), 1);
    QVERIFY(reply.mid(56, 4) != hex("00 00 00 00")); // the servo corrects

    // 0xFFFFFF9C read as signed is -100, and flag byte 0 turns the servo off.
    QVERIFY(!model.handleDelay(hex("53 FF FF FF 9C 00"))); // -100 ns is taken as sent
    QCOMPARE(model.additionalDelayNs(), -100);
    QVERIFY(!model.autoServo());

    QVERIFY(model.valueText(4).toInt() > 0);
    // RstStats gets no reply either.
    QVERIFY(!model.handleDelay("RstStats"));
    QCOMPARE(model.valueText(4), QStringLiteral("0"));
    reply = *model.handleDelay("GetDel");
    // The count fields read zero again. Offsets 24 and 28, the clock difference and the measured
    // delay, are not checked here.
    for (int offset : {0, 4, 8, 12, 16, 20, 32, 36})
        QCOMPARE(reply.mid(offset, 4), hex("00 00 00 00"));
    // Fresh statistics: one measurement, so min, average and max agree.
    QCOMPARE(reply.mid(40, 4), reply.mid(44, 4));
    QCOMPARE(reply.mid(44, 4), reply.mid(48, 4));
}

void TestDevsimCounters::delayIgnoresOtherDatagrams_data()
{
    QTest::addColumn<QByteArray>("datagram");
    // Only exact commands count. A trailing newline, lower case, a shortened name, an S frame one
    // byte short or long, a reply-sized block and an empty datagram all get no answer.
    QTest::newRow("GetDel and more") << QByteArray("GetDel\n");
    QTest::newRow("getdel") << QByteArray("getdel");
    QTest::newRow("RstStat") << QByteArray("RstStat");
    QTest::newRow("S too short") << hex("53 00 00 04 B0");
    QTest::newRow("S too long") << hex("53 00 00 04 B0 01 00");
    QTest::newRow("a 61-byte datagram") << QByteArray(61, '\0');
    QTest::newRow("empty") << QByteArray();
}

void TestDevsimCounters::delayIgnoresOtherDatagrams()
{
    QFETCH(QByteArray, datagram);
    DeviceModel model = makeModel(Role::Decoder);
    model.setAdditionalDelayNs(500);
    // An ignored datagram neither replies nor changes the additional delay set just before.
    QVERIFY(!model.handleDelay(datagram));
    QCOMPARE(model.additionalDelayNs(), 500);
}

QTEST_GUILESS_MAIN(TestDevsimCounters)
#include "tst_devsim_counters.moc"
