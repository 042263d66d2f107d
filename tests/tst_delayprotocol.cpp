// The SFN delay protocol without a window or a socket: the request bytes, the reply's fields, the
// latency rows and the scroll bar positions the adjustment window shows.
#include "delayportpeer.h"
#include "measurement/delayprotocol.h"

#include <QTest>

#include <limits>

using namespace measurement;

class TestDelayProtocol : public QObject
{
    Q_OBJECT

private slots:
    void formatLatency_data();
    void formatLatency();
    void setDelayRequestBytes_data();
    void setDelayRequestBytes();
    void parseReplyReadsEveryField();
    void parseReplyIgnoresOtherLengths_data();
    void parseReplyIgnoresOtherLengths();
    void additionalDelayPosition_data();
    void additionalDelayPosition();
    void latencyRowOverflow_data();
    void latencyRowOverflow();
    void storedDelayPosition_data();
    void storedDelayPosition();
};

void TestDelayProtocol::formatLatency_data()
{
    QTest::addColumn<qint32>("ns");
    QTest::addColumn<QString>("text");
    // Format_Latency omits only leading zero units: 395833 is 395 uS, 833 nS, while 1000007 keeps
    // its 0 uS because a millisecond comes first.
    QTest::newRow("zero") << 0 << "0 nS";
    QTest::newRow("MAC latency") << 265 << "265 nS";
    QTest::newRow("audio latency") << 395833 << "395 uS, 833 nS";
    QTest::newRow("zero microseconds kept after ms") << 1000007 << "1 mS, 0 uS, 7 nS";
    QTest::newRow("full scale") << 2500000 << "2 mS, 500 uS, 0 nS";
    // The sign goes on the leading unit only and the lower units are magnitudes, so -1500 reads -1
    // uS, 500 nS.
    QTest::newRow("negative") << -1500 << "-1 uS, 500 nS";
    QTest::newRow("one step") << 100 << "100 nS";
    QTest::newRow("just below a microsecond") << 999 << "999 nS";
    QTest::newRow("one microsecond") << 1000 << "1 uS, 0 nS";
    QTest::newRow("largest") << std::numeric_limits<qint32>::max() << "2147 mS, 483 uS, 647 nS";
    // The most negative qint32 has no positive counterpart, yet it still splits cleanly into 2147,
    // 483 and 648.
    QTest::newRow("most negative") << std::numeric_limits<qint32>::min() << "-2147 mS, 483 uS, 648 nS";
}

void TestDelayProtocol::formatLatency()
{
    QFETCH(qint32, ns);
    QFETCH(QString, text);
    QCOMPARE(Format_Latency(ns), text);
}

void TestDelayProtocol::setDelayRequestBytes_data()
{
    QTest::addColumn<qint32>("ns");
    QTest::addColumn<bool>("servo");
    QTest::addColumn<QByteArray>("bytes");
    // 'S' | delay, big-endian | servo
    QTest::newRow("position 12, auto servo") << 1200 << true << QByteArray::fromHex("53000004B001");
    QTest::newRow("nothing, servo off") << 0 << false << QByteArray::fromHex("530000000000");
    QTest::newRow("full scale") << 2500000 << false << QByteArray::fromHex("53002625A000");
    // -1 goes out as its two's complement FF FF FF FF, not clamped to zero.
    QTest::newRow("sign kept") << -1 << true << QByteArray::fromHex("53FFFFFFFF01");
}

void TestDelayProtocol::setDelayRequestBytes()
{
    QFETCH(qint32, ns);
    QFETCH(bool, servo);
    QFETCH(QByteArray, bytes);
    QCOMPARE(setDelayRequest(ns, servo).toHex(' '), bytes.toHex(' '));
}

void TestDelayProtocol::parseReplyReadsEveryField()
{
    // Fifteen 32-bit fields fill offsets 0 to 59, and the auto-servo byte sits at offset 60, the
    // last of kDelayReplyLength.
    QByteArray data(kDelayReplyLength, '\0');
    // Each field gets its own value, (i+1) × 0x01010101, with every other one negated, so a field
    // read from the wrong offset or without its sign fails; the largest, 15 × 0x01010101, still
    // fits a qint32.
    for (int i = 0; i < 15; ++i)
        putInt32(data, i * 4, (i + 1) * 0x01010101 * (i % 2 ? -1 : 1));
    // 0xFE is neither 0 nor 1, so the parser must keep the raw byte, not reduce it to a flag.
    data[60] = char(0xFE);
    const auto reply = parseDelayReply(data);
    QVERIFY(reply);
    const qint32 fields[] = {reply->txFramesOk,    reply->rxFramesOk,         reply->txFramesErr,
                             reply->rxFramesErr,   reply->ptpSyncOk,          reply->ptpSyncErr,
                             reply->ptpClockDifference, reply->ptpMeasuredDelay, reply->audioFramesOk,
                             reply->audioFramesErr, reply->delayAverage,       reply->delayMinimum,
                             reply->delayMaximum,  reply->additionalDelay,    reply->servoCorrection};
    for (int i = 0; i < 15; ++i)
        QCOMPARE(fields[i], (i + 1) * 0x01010101 * (i % 2 ? -1 : 1));
    QCOMPARE(reply->autoServo, quint8(0xFE));
}

void TestDelayProtocol::parseReplyIgnoresOtherLengths_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << 0;
    QTest::newRow("60") << 60;
    QTest::newRow("62") << 62;
    // Six bytes is the length of a request, and an echoed request must not pass as a reply.
    QTest::newRow("a query echoed") << 6;
}

void TestDelayProtocol::parseReplyIgnoresOtherLengths()
{
    QFETCH(int, length);
    QVERIFY(!parseDelayReply(QByteArray(length, '\1')));
}

void TestDelayProtocol::additionalDelayPosition_data()
{
    QTest::addColumn<qint32>("ns");
    QTest::addColumn<double>("steps");
    QTest::addColumn<int>("position");
    // Steps are ns / 100, and the scroll position rounds half to even: 1.5 goes to 2, 2.5 to 2 and
    // 3.5 to 4.
    QTest::newRow("150 ns: half to even, up") << 150 << 1.5 << 2;
    QTest::newRow("250 ns: half to even, down") << 250 << 2.5 << 2;
    QTest::newRow("350 ns") << 350 << 3.5 << 4;
    QTest::newRow("149 ns") << 149 << 1.49 << 1;
    QTest::newRow("151 ns") << 151 << 1.51 << 2;
    QTest::newRow("zero") << 0 << 0.0 << 0;
    // Steps are clamped to 0..25000, so -500 ns gives 0 and 2500000 ns or more gives 25000, up to
    // the largest qint32.
    QTest::newRow("negative clamps to 0") << -500 << 0.0 << 0;
    QTest::newRow("full scale") << 2500000 << 25000.0 << 25000;
    QTest::newRow("above clamps to 25000") << 3000000 << 25000.0 << 25000;
    QTest::newRow("largest") << std::numeric_limits<qint32>::max() << 25000.0 << 25000;
}

void TestDelayProtocol::additionalDelayPosition()
{
    QFETCH(qint32, ns);
    QFETCH(double, steps);
    QFETCH(int, position);
    QCOMPARE(additionalDelaySteps(ns), steps);
    QCOMPARE(scrollPositionFor(additionalDelaySteps(ns)), position);
}

void TestDelayProtocol::latencyRowOverflow_data()
{
    QTest::addColumn<qint32>("field");
    QTest::addColumn<qint32>("additional");
    QTest::addColumn<qint32>("correction");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<qint32>("network");
    QTest::addColumn<qint32>("summary");
    const qint32 max = std::numeric_limits<qint32>::max();
    const qint32 min = std::numeric_limits<qint32>::min();
    // network is field + additional + correction, and summary adds kFixedLatencyNs, 396098 by
    // these rows: -1500 gives 394598, and 1000 + 150 − 120 = 1030 gives 397128.
    QTest::newRow("measured -1500") << -1500 << 0 << 0 << true << -1500 << 394598;
    QTest::newRow("with delay and correction") << 1000 << 150 << -120 << true << 1030 << 397128;
    QTest::newRow("summary just fits") << max - kFixedLatencyNs << 0 << 0 << true << max - kFixedLatencyNs << max;
    // One nanosecond more takes summary past the qint32 maximum, and latencyRow then returns no
    // row instead of a wrapped value.
    QTest::newRow("summary overflows") << max - kFixedLatencyNs + 1 << 0 << 0 << false << 0 << 0;
    // network itself leaving the qint32 range, upward or downward, also gives no row.
    QTest::newRow("network overflows") << max << 1 << 0 << false << 0 << 0;
    QTest::newRow("network underflows") << min << 0 << -1 << false << 0 << 0;
    QTest::newRow("terms cancel") << max << 5 << -10 << false << 0 << 0; // max - 5 + 396098 overflows
}

void TestDelayProtocol::latencyRowOverflow()
{
    QFETCH(qint32, field);
    QFETCH(qint32, additional);
    QFETCH(qint32, correction);
    QFETCH(bool, fits);
    const auto row = latencyRow(field, additional, correction);
    QCOMPARE(bool(row), fits);
    // Rows that do not fit hold zeros in these columns, so the columns are fetched and compared
    // only here.
    if (fits) {
        QFETCH(qint32, network);
        QFETCH(qint32, summary);
        QCOMPARE(row->network, network);
        QCOMPARE(row->summary, summary);
    }
}

void TestDelayProtocol::storedDelayPosition_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("position");
    QTest::newRow("plain") << "12" << 12;
    // The text is trimmed and may carry a plus sign, but the whole of it must be an integer: a
    // fraction, letters or a NUL all give 0.
    QTest::newRow("blanks around") << " 12 " << 12;
    QTest::newRow("plus sign") << "+12" << 12;
    QTest::newRow("missing") << "" << 0;
    QTest::newRow("negative: 0") << "-4" << 0;
    QTest::newRow("above the scroll bar: its maximum") << "99999" << 25000;
    // 4294967308 is 2^32 + 12; cut to 32 bits it would read as 12, so the expected 25000 shows it
    // is compared at full width.
    QTest::newRow("beyond 32 bits: its maximum") << "4294967308" << 25000;
    QTest::newRow("fraction") << "12.5" << 0;
    QTest::newRow("text") << "abc" << 0;
    QTest::newRow("12 then a NUL byte") << QString::fromLatin1("12\0x", 4) << 0;
}

void TestDelayProtocol::storedDelayPosition()
{
    QFETCH(QString, stored);
    QFETCH(int, position);
    QCOMPARE(measurement::storedDelayPosition(stored), position);
}

QTEST_GUILESS_MAIN(TestDelayProtocol)
#include "tst_delayprotocol.moc"
