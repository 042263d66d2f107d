#include "delayportpeer.h"
#include "diagnostics/diagnostics.h"
#include "diagnostics/frmadjust.h"
#include "platform/settingsstore.h"
#include "platform/timing.h"
#include "measurement/delayprotocol.h"
#include "station/station.h"
#include "store/elementrecord.h"

#include "inifixture.h"
#include "modalcloser.h"
#include "stationfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <array>
#include <limits>
#include <memory>

using namespace diagnostics;
using namespace station;
using namespace measurement;

namespace {

const QString kStation = QStringLiteral("127.0.42.1");
const QString kDeviceAgent = QStringLiteral("127.0.42.2");
const QString kDeviceAudio = QStringLiteral("127.0.42.3");
const QString kRecorder = QStringLiteral("127.0.42.4");
constexpr quint16 kDeviceSnmpPort = 16142;
const QString kMac = QStringLiteral("2E:8B:F2:42:00:01");

const char *const kMeasurementLabels[] = {"lblCurrentDelayMIN", "lblCurrentDelayMAX", "lblCurrentDelayAVG",
                                          "lblFixedLatencyMAC", "lblFixedLatencyAUDIO", "lblDelaySumMIN",
                                          "lblDelaySumMAX", "lblDelaySumAVG"};

void putInt32(QByteArray &data, int offset, qint32 value)
{
    const auto v = quint32(value);
    data[offset] = char(v >> 24);
    data[offset + 1] = char(v >> 16);
    data[offset + 2] = char(v >> 8);
    data[offset + 3] = char(v);
}

// A delay reply as the device sends it; the fields the window ignores carry noise.
QByteArray delayReply(qint32 average, qint32 minimum, qint32 maximum, qint32 additional, qint32 correction,
                      quint8 servo)
{
    QByteArray data(kDelayReplyLength, char(0x5A));
    putInt32(data, 40, average);
    putInt32(data, 44, minimum);
    putInt32(data, 48, maximum);
    putInt32(data, 52, additional);
    putInt32(data, 56, correction);
    data[60] = char(servo);
    return data;
}


} // namespace

class TestAdjust : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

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

    void windowAsNamed();
    void storedChoicesAtOpen_data();
    void storedChoicesAtOpen();
    void scrollBarShowsCompensation_data();
    void scrollBarShowsCompensation();
    void replyFillsLabels_data();
    void replyFillsLabels();
    void replyOfOtherLengthChangesNothing_data();
    void replyOfOtherLengthChangesNothing();
    void replyForNonSfnDecoderFillsFixedOnly_data();
    void replyForNonSfnDecoderFillsFixedOnly();
    void replyThatCannotBeHandled_data();
    void replyThatCannotBeHandled();

    void openSendsOneQueryFromPort2978();
    void setSendsDelayAndServo();
    void setWithAutoClearResetsAfterPause_data();
    void setWithAutoClearResetsAfterPause();
    void clearAsksFirst_data();
    void clearAsksFirst();
    void autoRefreshQueriesEverySecond();
    void controlsSwitchAutoRefreshOff_data();
    void controlsSwitchAutoRefreshOff();
    void replyChangingTheScrollBarSwitchesAutoRefreshOff();
    void autoClearChoiceIsSaved();
    void closeWithoutSetWritesNothing();
    void closeRightAfterSetStillClears();
    void closeAfterSetStoresAndReminds();

    void setReachesSimulatedDeviceAndComesBack();
    void portTakenClosesOnlyThisWindow();

private:
    std::unique_ptr<diagnostics::frmAdjust> openWindow(bool start);
    template<typename T>
    T *child(diagnostics::frmAdjust &w, const char *name)
    {
        T *found = w.findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QString text(diagnostics::frmAdjust &w, const char *name) { return child<QLabel>(w, name)->text(); }

    std::unique_ptr<StationFixture> m_fx;
};

void TestAdjust::initTestCase()
{
    platform::setIntervalDivisor(5);
}

void TestAdjust::init()
{
    m_fx = std::make_unique<StationFixture>(kStation, kDeviceSnmpPort);
    QVERIFY(m_fx->isValid());
    m_fx->selectElement(kMac, store::Role::Decoder);
    platform::saveSetting(QString::fromLatin1(platform::kSettingAutoClearCounters), QStringLiteral("0"));
    QVERIFY(m_fx->writeRecord({{"name", "TX-HILLTOP"}, {"ip", kRecorder}, {"role", "2"}, {"sfn", "1"}}));
}

void TestAdjust::cleanup()
{
    m_fx.reset();
}

std::unique_ptr<diagnostics::frmAdjust> TestAdjust::openWindow(bool start)
{
    auto window = std::make_unique<diagnostics::frmAdjust>(m_fx->station());
    if (start && !window->start())
        return nullptr;
    window->show();
    return window;
}

void TestAdjust::formatLatency_data()
{
    QTest::addColumn<qint32>("ns");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "0 nS";
    QTest::newRow("MAC latency") << 265 << "265 nS";
    QTest::newRow("audio latency") << 395833 << "395 uS, 833 nS";
    QTest::newRow("zero microseconds kept after ms") << 1000007 << "1 mS, 0 uS, 7 nS";
    QTest::newRow("full scale") << 2500000 << "2 mS, 500 uS, 0 nS";
    QTest::newRow("negative") << -1500 << "-1 uS, 500 nS";
    QTest::newRow("one step") << 100 << "100 nS";
    QTest::newRow("just below a microsecond") << 999 << "999 nS";
    QTest::newRow("one microsecond") << 1000 << "1 uS, 0 nS";
    QTest::newRow("largest") << std::numeric_limits<qint32>::max() << "2147 mS, 483 uS, 647 nS";
    QTest::newRow("most negative") << std::numeric_limits<qint32>::min() << "-2147 mS, 483 uS, 648 nS";
}

void TestAdjust::formatLatency()
{
    QFETCH(qint32, ns);
    QFETCH(QString, text);
    QCOMPARE(Format_Latency(ns), text);
}

void TestAdjust::setDelayRequestBytes_data()
{
    QTest::addColumn<qint32>("ns");
    QTest::addColumn<bool>("servo");
    QTest::addColumn<QByteArray>("bytes");
    // 'S' | delay, big-endian | servo
    QTest::newRow("position 12, auto servo") << 1200 << true << QByteArray::fromHex("53000004B001");
    QTest::newRow("nothing, servo off") << 0 << false << QByteArray::fromHex("530000000000");
    QTest::newRow("full scale") << 2500000 << false << QByteArray::fromHex("53002625A000");
    QTest::newRow("sign kept") << -1 << true << QByteArray::fromHex("53FFFFFFFF01");
}

void TestAdjust::setDelayRequestBytes()
{
    QFETCH(qint32, ns);
    QFETCH(bool, servo);
    QFETCH(QByteArray, bytes);
    QCOMPARE(setDelayRequest(ns, servo).toHex(' '), bytes.toHex(' '));
}

void TestAdjust::parseReplyReadsEveryField()
{
    QByteArray data(kDelayReplyLength, '\0');
    for (int i = 0; i < 15; ++i)
        putInt32(data, i * 4, (i + 1) * 0x01010101 * (i % 2 ? -1 : 1));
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

void TestAdjust::parseReplyIgnoresOtherLengths_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << 0;
    QTest::newRow("60") << 60;
    QTest::newRow("62") << 62;
    QTest::newRow("a query echoed") << 6;
}

void TestAdjust::parseReplyIgnoresOtherLengths()
{
    QFETCH(int, length);
    QVERIFY(!parseDelayReply(QByteArray(length, '\1')));
}

void TestAdjust::additionalDelayPosition_data()
{
    QTest::addColumn<qint32>("ns");
    QTest::addColumn<double>("steps");
    QTest::addColumn<int>("position");
    QTest::newRow("150 ns: half to even, up") << 150 << 1.5 << 2;
    QTest::newRow("250 ns: half to even, down") << 250 << 2.5 << 2;
    QTest::newRow("350 ns") << 350 << 3.5 << 4;
    QTest::newRow("149 ns") << 149 << 1.49 << 1;
    QTest::newRow("151 ns") << 151 << 1.51 << 2;
    QTest::newRow("zero") << 0 << 0.0 << 0;
    QTest::newRow("negative clamps to 0") << -500 << 0.0 << 0;
    QTest::newRow("full scale") << 2500000 << 25000.0 << 25000;
    QTest::newRow("above clamps to 25000") << 3000000 << 25000.0 << 25000;
    QTest::newRow("largest") << std::numeric_limits<qint32>::max() << 25000.0 << 25000;
}

void TestAdjust::additionalDelayPosition()
{
    QFETCH(qint32, ns);
    QFETCH(double, steps);
    QFETCH(int, position);
    QCOMPARE(additionalDelaySteps(ns), steps);
    QCOMPARE(scrollPositionFor(additionalDelaySteps(ns)), position);
}

void TestAdjust::latencyRowOverflow_data()
{
    QTest::addColumn<qint32>("field");
    QTest::addColumn<qint32>("additional");
    QTest::addColumn<qint32>("correction");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<qint32>("network");
    QTest::addColumn<qint32>("summary");
    const qint32 max = std::numeric_limits<qint32>::max();
    const qint32 min = std::numeric_limits<qint32>::min();
    QTest::newRow("measured -1500") << -1500 << 0 << 0 << true << -1500 << 394598;
    QTest::newRow("with delay and correction") << 1000 << 150 << -120 << true << 1030 << 397128;
    QTest::newRow("summary just fits") << max - kFixedLatencyNs << 0 << 0 << true << max - kFixedLatencyNs << max;
    QTest::newRow("summary overflows") << max - kFixedLatencyNs + 1 << 0 << 0 << false << 0 << 0;
    QTest::newRow("network overflows") << max << 1 << 0 << false << 0 << 0;
    QTest::newRow("network underflows") << min << 0 << -1 << false << 0 << 0;
    QTest::newRow("terms cancel") << max << 5 << -10 << false << 0 << 0; // max - 5 + 396098 overflows
}

void TestAdjust::latencyRowOverflow()
{
    QFETCH(qint32, field);
    QFETCH(qint32, additional);
    QFETCH(qint32, correction);
    QFETCH(bool, fits);
    const auto row = latencyRow(field, additional, correction);
    QCOMPARE(bool(row), fits);
    if (fits) {
        QFETCH(qint32, network);
        QFETCH(qint32, summary);
        QCOMPARE(row->network, network);
        QCOMPARE(row->summary, summary);
    }
}

void TestAdjust::windowAsNamed()
{
    auto w = openWindow(false);
    QCOMPARE(w->windowTitle(), QStringLiteral("SFN Adjustment"));
    const auto frames = w->findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly);
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames.at(0)->title(), QStringLiteral("Measurements:"));
    QCOMPARE(frames.at(1)->title(), QStringLiteral("Adjustments:"));

    const QList<QPair<const char *, QString>> rows{
        {"lblCurrentDelayMIN", "Network latency (MIN):"}, {"lblCurrentDelayMAX", "Network latency (MAX):"},
        {"lblCurrentDelayAVG", "Network latency (AVG):"}, {"lblFixedLatencyMAC", "MAC interface latency:"},
        {"lblFixedLatencyAUDIO", "Audio interface latency:"}, {"lblDelaySumMIN", "Latency summary (MIN):"},
        {"lblDelaySumMAX", "Latency summary (MAX):"},     {"lblDelaySumAVG", "Latency summary (AVG):"},
        {"lblAdditionalDelay", "Latency compensation:"}};
    const auto forms = w->findChildren<QFormLayout *>();
    for (const auto &[name, caption] : rows) {
        QLabel *value = child<QLabel>(*w, name);
        QLabel *rowLabel = nullptr;
        for (QFormLayout *form : forms) {
            if (auto *found = qobject_cast<QLabel *>(form->labelForField(value)))
                rowLabel = found;
        }
        QVERIFY2(rowLabel, name);
        QCOMPARE(rowLabel->text(), caption);
    }

    const QList<std::array<QString, 3>> buttons{// control, caption, tooltip
                                                {"cmdResetStats", "&Clear", "Reset counters to zero"},
                                                {"chkAutoUpdate", "&Auto", "Auto refresh (every 1 sec)"},
                                                {"cmdRefresh", "&Refresh", ""},
                                                {"chkAutoServo", "Auto &delay compensation",
                                                 "Enables auto compansation of Network latency"},
                                                {"cmdSet", "&Set", ""},
                                                {"chkAutoClear", "Auto clea&r counters",
                                                 "Clear counters after each 'Set' command"}};
    for (const auto &[name, caption, tooltip] : buttons) {
        auto *button = w->findChild<QAbstractButton *>(name);
        QVERIFY2(button, qPrintable(name));
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->toolTip(), tooltip);
    }

    auto *scroll = child<QScrollBar>(*w, "scrlAdditionalDelay");
    QCOMPARE(scroll->minimum(), 0);
    QCOMPARE(scroll->maximum(), 25000);
    QCOMPARE(scroll->singleStep(), 1);
    QCOMPARE(scroll->pageStep(), 100);

    // Timer1: the clear after a Set, once; Timer2: auto refresh, every second. Both wait at open.
    auto *timer1 = w->findChild<QTimer *>(QStringLiteral("Timer1"));
    auto *timer2 = w->findChild<QTimer *>(QStringLiteral("Timer2"));
    QVERIFY(timer1 && timer2);
    QCOMPARE(timer1->interval(), platform::scaledInterval(250));
    QVERIFY(timer1->isSingleShot());
    QVERIFY(!timer1->isActive());
    QCOMPARE(timer2->interval(), platform::scaledInterval(1000));
    QVERIFY(!timer2->isSingleShot());
    QVERIFY(!timer2->isActive());
}

void TestAdjust::storedChoicesAtOpen_data()
{
    QTest::addColumn<QString>("dly");
    QTest::addColumn<QString>("srv");
    QTest::addColumn<QString>("autoClear");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("servo");
    QTest::addColumn<bool>("clear");
    QTest::newRow("stored") << "12" << "1" << "1" << 12 << true << true;
    QTest::newRow("missing") << QString() << QString() << "0" << 0 << false << false;
    QTest::newRow("above range") << "99999" << "0" << "0" << 25000 << false << false;
    QTest::newRow("negative") << "-4" << "0" << "0" << 0 << false << false;
    QTest::newRow("not a number") << "abc" << "2" << "x" << 0 << false << false;
}

void TestAdjust::storedChoicesAtOpen()
{
    QFETCH(QString, dly);
    QFETCH(QString, srv);
    QFETCH(QString, autoClear);
    QFETCH(int, position);
    QFETCH(bool, servo);
    QFETCH(bool, clear);
    QList<QPair<QString, QString>> keys{{"ip", kRecorder}, {"sfn", "1"}};
    if (!dly.isNull())
        keys.append({"dly", dly});
    if (!srv.isNull())
        keys.append({"srv", srv});
    QVERIFY(m_fx->writeRecord(keys));
    platform::saveSetting(QString::fromLatin1(platform::kSettingAutoClearCounters), autoClear);

    auto w = openWindow(false);
    QCOMPARE(child<QScrollBar>(*w, "scrlAdditionalDelay")->value(), position);
    QCOMPARE(w->additionalDelayNs(), position * 100);
    QCOMPARE(text(*w, "lblAdditionalDelay"), Format_Latency(position * 100));
    QCOMPARE(child<QCheckBox>(*w, "chkAutoServo")->isChecked(), servo);
    QCOMPARE(child<QCheckBox>(*w, "chkAutoClear")->isChecked(), clear);
    QVERIFY(!child<QCheckBox>(*w, "chkAutoUpdate")->isChecked());
    QVERIFY(!w->hasUnsavedParameters());
    for (const char *label : kMeasurementLabels)
        QCOMPARE(text(*w, label), QStringLiteral("-"));
}

void TestAdjust::scrollBarShowsCompensation_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("caption");
    QTest::newRow("top") << 25000 << "2 mS, 500 uS, 0 nS";
    QTest::newRow("bottom") << 0 << "0 nS";
    QTest::newRow("one step") << 1 << "100 nS";
}

void TestAdjust::scrollBarShowsCompensation()
{
    QFETCH(int, position);
    QFETCH(QString, caption);
    QVERIFY(m_fx->writeRecord({{"ip", kRecorder}, {"dly", "7"}}));
    auto w = openWindow(false);
    child<QScrollBar>(*w, "scrlAdditionalDelay")->setValue(position);
    QCOMPARE(text(*w, "lblAdditionalDelay"), caption);
    QCOMPARE(w->additionalDelayNs(), position * 100);
}

void TestAdjust::replyFillsLabels_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("steps");
    QTest::addColumn<bool>("servo");
    QTest::addColumn<QString>("servoCaption");
    // MIN, MAX, AVG network then MIN, MAX, AVG summary
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("measured -1500, nothing else")
        << delayReply(-1500, -1500, -1500, 0, 0, 0) << 0 << 0.0 << false << "Auto servo"
        << QStringList{"-1 uS, 500 nS", "-1 uS, 500 nS", "-1 uS, 500 nS",
                       "394 uS, 598 nS", "394 uS, 598 nS", "394 uS, 598 nS"};
    // each row: field + 150 - 120
    QTest::newRow("150 ns and servo correction")
        << delayReply(-1500, -2000, -1000, 150, -120, 1) << 2 << 1.5 << true << "Auto servo (-120 nS)"
        << QStringList{"-1 uS, 970 nS", "-970 nS", "-1 uS, 470 nS",
                       "394 uS, 128 nS", "395 uS, 128 nS", "394 uS, 628 nS"};
    QTest::newRow("250 ns, correction ignored while servo is off")
        << delayReply(1200000, 1100000, 1300000, 250, 777, 2) << 2 << 2.5 << false << "Auto servo"
        << QStringList{"1 mS, 100 uS, 250 nS", "1 mS, 300 uS, 250 nS", "1 mS, 200 uS, 250 nS",
                       "1 mS, 496 uS, 348 nS", "1 mS, 696 uS, 348 nS", "1 mS, 596 uS, 348 nS"};
    // The latency takes the unclamped field; only the scroll bar is held to its range.
    QTest::newRow("negative additional delay")
        << delayReply(1000, 1000, 1000, -500, 0, 0) << 0 << 0.0 << false << "Auto servo"
        << QStringList{"500 nS", "500 nS", "500 nS", "396 uS, 598 nS", "396 uS, 598 nS", "396 uS, 598 nS"};
    QTest::newRow("additional delay above range")
        << delayReply(1000, 1000, 1000, 3000000, 0, 0) << 25000 << 25000.0 << false << "Auto servo"
        << QStringList{"3 mS, 1 uS, 0 nS", "3 mS, 1 uS, 0 nS", "3 mS, 1 uS, 0 nS",
                       "3 mS, 397 uS, 98 nS", "3 mS, 397 uS, 98 nS", "3 mS, 397 uS, 98 nS"};
}

void TestAdjust::replyFillsLabels()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, position);
    QFETCH(double, steps);
    QFETCH(bool, servo);
    QFETCH(QString, servoCaption);
    QFETCH(QStringList, labels);
    QVERIFY(m_fx->writeRecord({{"ip", kRecorder}, {"sfn", "1"}, {"dly", "9"}, {"srv", servo ? "0" : "1"}}));
    MessageBoxRecorder &boxes = m_fx->boxes();
    auto w = openWindow(false);

    w->handleDatagram(reply);

    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.texts().join('|')));
    QCOMPARE(text(*w, "lblFixedLatencyMAC"), QStringLiteral("265 nS"));
    QCOMPARE(text(*w, "lblFixedLatencyAUDIO"), QStringLiteral("395 uS, 833 nS"));
    QCOMPARE(child<QScrollBar>(*w, "scrlAdditionalDelay")->value(), position);
    QCOMPARE(w->responseAdditionalDelay(), steps);
    QCOMPARE(w->additionalDelayNs(), position * 100);
    QCOMPARE(text(*w, "lblAdditionalDelay"), Format_Latency(position * 100));
    QCOMPARE(child<QCheckBox>(*w, "chkAutoServo")->isChecked(), servo);
    QCOMPARE(child<QCheckBox>(*w, "chkAutoServo")->text(), servoCaption);
    const char *order[] = {"lblCurrentDelayMIN", "lblCurrentDelayMAX", "lblCurrentDelayAVG",
                           "lblDelaySumMIN",     "lblDelaySumMAX",     "lblDelaySumAVG"};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(text(*w, order[i]), labels.at(i));
}

void TestAdjust::replyOfOtherLengthChangesNothing_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("60") << 60;
    QTest::newRow("62") << 62;
}

void TestAdjust::replyOfOtherLengthChangesNothing()
{
    QFETCH(int, length);
    QVERIFY(m_fx->writeRecord({{"ip", kRecorder}, {"sfn", "1"}, {"dly", "9"}}));
    auto w = openWindow(false);
    QByteArray datagram = delayReply(5000, 4000, 6000, 1200, -7, 1);
    datagram.resize(length, char(1));

    w->handleDatagram(datagram);

    for (const char *label : kMeasurementLabels)
        QCOMPARE(text(*w, label), QStringLiteral("-"));
    QCOMPARE(child<QScrollBar>(*w, "scrlAdditionalDelay")->value(), 9);
    QCOMPARE(child<QCheckBox>(*w, "chkAutoServo")->text(), QStringLiteral("Auto &delay compensation"));
}

void TestAdjust::replyForNonSfnDecoderFillsFixedOnly_data()
{
    QTest::addColumn<store::Role>("role");
    QTest::addColumn<QString>("sfn");
    QTest::newRow("encoder with SFN") << store::Role::Encoder << "1";
    QTest::newRow("decoder without SFN") << store::Role::Decoder << "0";
    QTest::newRow("decoder, empty sfn") << store::Role::Decoder << "";
    QTest::newRow("unknown role") << store::Role::Unknown << "1";
}

void TestAdjust::replyForNonSfnDecoderFillsFixedOnly()
{
    QFETCH(store::Role, role);
    QFETCH(QString, sfn);
    QVERIFY(m_fx->writeRecord({{"ip", kRecorder}, {"sfn", sfn}, {"dly", "9"}}));
    m_fx->selectElement(kMac, role);
    MessageBoxRecorder &boxes = m_fx->boxes();
    auto w = openWindow(false);

    w->handleDatagram(delayReply(5000, 4000, 6000, 1200, -7, 1));

    QVERIFY(boxes.isEmpty());
    QCOMPARE(text(*w, "lblFixedLatencyMAC"), QStringLiteral("265 nS"));
    QCOMPARE(text(*w, "lblFixedLatencyAUDIO"), QStringLiteral("395 uS, 833 nS"));
    for (const char *label : {"lblCurrentDelayMIN", "lblCurrentDelayMAX", "lblCurrentDelayAVG", "lblDelaySumMIN",
                              "lblDelaySumMAX", "lblDelaySumAVG"})
        QCOMPARE(text(*w, label), QStringLiteral("-"));
    QCOMPARE(child<QScrollBar>(*w, "scrlAdditionalDelay")->value(), 9);
}

void TestAdjust::replyThatCannotBeHandled_data()
{
    QTest::addColumn<QString>("sfn");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("position");    // scroll bar after the reply
    QTest::addColumn<QStringList>("shown"); // MIN, MAX, AVG network labels after the reply
    const qint32 max = std::numeric_limits<qint32>::max();
    QTest::newRow("sfn not a number") << "yes" << delayReply(1000, 1000, 1000, 1200, 0, 0) << 9
                                      << QStringList{"-", "-", "-"};
    // Rows go AVG, MIN, MAX: the two before the overflow stay shown.
    QTest::newRow("overflow in the maximum") << "1" << delayReply(1000, 2000, max, 1200, 0, 0) << 12
                                             << QStringList{"3 uS, 200 nS", "-", "2 uS, 200 nS"};
}

void TestAdjust::replyThatCannotBeHandled()
{
    QFETCH(QString, sfn);
    QFETCH(QByteArray, reply);
    QFETCH(int, position);
    QFETCH(QStringList, shown);
    QVERIFY(m_fx->writeRecord({{"ip", kRecorder}, {"sfn", sfn}, {"dly", "9"}}));
    MessageBoxRecorder &boxes = m_fx->boxes();
    auto w = openWindow(false);
    child<QCheckBox>(*w, "chkAutoUpdate")->click();

    w->handleDatagram(reply);

    QCOMPARE(boxes.texts(),
             QStringList{"Error 4 while retrieving values. Please reset the device and try again."});
    QCOMPARE(boxes.last().icon, platform::MessageIcon::Critical);
    QCOMPARE(text(*w, "lblFixedLatencyMAC"), QStringLiteral("265 nS"));
    QCOMPARE(child<QScrollBar>(*w, "scrlAdditionalDelay")->value(), position);
    QCOMPARE(text(*w, "lblCurrentDelayMIN"), shown.at(0));
    QCOMPARE(text(*w, "lblCurrentDelayMAX"), shown.at(1));
    QCOMPARE(text(*w, "lblCurrentDelayAVG"), shown.at(2));
    // Left running, the next reply would raise the same box every second.
    QVERIFY(!child<QCheckBox>(*w, "chkAutoUpdate")->isChecked());
    QVERIFY(!w->findChild<QTimer *>(QStringLiteral("Timer2"))->isActive());
}

void TestAdjust::openSendsOneQueryFromPort2978()
{
    DelayPortPeer device(kRecorder, kDelayPort);
    QVERIFY(device.bind());
    auto w = openWindow(true);
    QVERIFY(w);
    QVERIFY(device.waitFor(1));
    QTest::qWait(platform::scaledInterval(1500));
    QCOMPARE(device.received(), QList<QByteArray>{"GetDel"});
    QCOMPARE(device.senders(), QStringList{kStation + ":2978"});
}

void TestAdjust::setSendsDelayAndServo()
{
    DelayPortPeer device(kRecorder, kDelayPort);
    QVERIFY(device.bind());
    MessageBoxRecorder &boxes = m_fx->boxes();
    auto w = openWindow(true);
    QVERIFY(device.waitFor(1));
    device.clear();
    child<QScrollBar>(*w, "scrlAdditionalDelay")->setValue(12);
    child<QCheckBox>(*w, "chkAutoServo")->click();
    child<QPushButton>(*w, "cmdSet")->click();
    QVERIFY(device.waitFor(1));
    QCOMPARE(device.received().first().toHex(' '), QByteArray("53 00 00 04 b0 01"));
    QVERIFY(w->hasUnsavedParameters());
    QVERIFY(boxes.isEmpty());
}

void TestAdjust::setWithAutoClearResetsAfterPause_data()
{
    QTest::addColumn<bool>("autoClear");
    QTest::newRow("auto clear") << true;
    QTest::newRow("no auto clear") << false;
}

void TestAdjust::setWithAutoClearResetsAfterPause()
{
    QFETCH(bool, autoClear);
    DelayPortPeer device(kRecorder, kDelayPort);
    QVERIFY(device.bind());
    MessageBoxRecorder &boxes = m_fx->boxes();
    platform::setIntervalDivisor(1); // the pause itself is what is measured
    const auto restore = qScopeGuard([] { platform::setIntervalDivisor(5); });
    auto w = openWindow(true);
    QVERIFY(device.waitFor(1));
    device.clear();
    if (autoClear)
        child<QCheckBox>(*w, "chkAutoClear")->click();
    QElapsedTimer clock;
    clock.start();
    child<QPushButton>(*w, "cmdSet")->click();
    QVERIFY(device.waitFor(1));
    QCOMPARE(device.received().first().at(0), 'S');
    if (autoClear) {
        QVERIFY(device.waitFor(2));
        QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(device.received().at(1), QByteArray("RstStats"));
    } else {
        QTest::qWait(600);
        QCOMPARE(device.received().size(), 1);
    }
    QVERIFY(boxes.isEmpty()); // no confirmation for the automatic clear
}

void TestAdjust::clearAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestAdjust::clearAsksFirst()
{
    QFETCH(bool, yes);
    DelayPortPeer device(kRecorder, kDelayPort);
    QVERIFY(device.bind());
    MessageBoxRecorder &boxes = m_fx->boxes();
    boxes.queueAnswer(yes ? platform::MessageAnswer::Yes : platform::MessageAnswer::No);
    auto w = openWindow(true);
    QVERIFY(device.waitFor(1));
    device.clear();
    child<QPushButton>(*w, "cmdResetStats")->click();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().title, QStringLiteral("Reset counters"));
    QCOMPARE(boxes.last().text, QStringLiteral("You will reset all counters to zero.\nAre you sure?"));
    QCOMPARE(boxes.last().icon, platform::MessageIcon::Question);
    QCOMPARE(boxes.last().buttons, platform::MessageButtons::YesNo);
    if (yes) {
        QVERIFY(device.waitFor(1));
        QCOMPARE(device.received(), QList<QByteArray>{"RstStats"});
    } else {
        QTest::qWait(platform::scaledInterval(1500));
        QVERIFY(device.received().isEmpty());
    }
}

void TestAdjust::autoRefreshQueriesEverySecond()
{
    DelayPortPeer device(kRecorder, kDelayPort);
    QVERIFY(device.bind());
    auto w = openWindow(true);
    QVERIFY(device.waitFor(1));
    device.clear();
    child<QCheckBox>(*w, "chkAutoUpdate")->click();
    QVERIFY(device.waitFor(3, platform::scaledInterval(1000) * 10));
    for (const QByteArray &query : device.received())
        QCOMPARE(query, QByteArray("GetDel"));
    child<QCheckBox>(*w, "chkAutoUpdate")->click();
    QTest::qWait(platform::scaledInterval(1000) / 2); // one already on its way is fine
    device.clear();
    QTest::qWait(platform::scaledInterval(1000) * 3);
    QVERIFY(device.received().isEmpty());
}

void TestAdjust::controlsSwitchAutoRefreshOff_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("stays");
    QTest::newRow("scroll bar moved") << "scrlAdditionalDelay" << false;
    QTest::newRow("auto servo clicked") << "chkAutoServo" << false;
    QTest::newRow("auto clear clicked") << "chkAutoClear" << false;
    QTest::newRow("clear clicked") << "cmdResetStats" << false;
    QTest::newRow("set clicked") << "cmdSet" << false;
    QTest::newRow("refresh clicked") << "cmdRefresh" << true;
}

void TestAdjust::controlsSwitchAutoRefreshOff()
{
    QFETCH(QString, control);
    QFETCH(bool, stays);
    // Clear asks first: the fixture's recorder gives the default answer, No.
    auto w = openWindow(false);
    child<QCheckBox>(*w, "chkAutoUpdate")->click();
    auto *timer2 = w->findChild<QTimer *>(QStringLiteral("Timer2"));
    QVERIFY(timer2->isActive());

    QWidget *target = w->findChild<QWidget *>(control);
    QVERIFY(target);
    if (auto *scroll = qobject_cast<QScrollBar *>(target))
        scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    else
        qobject_cast<QAbstractButton *>(target)->click();

    QCOMPARE(child<QCheckBox>(*w, "chkAutoUpdate")->isChecked(), stays);
    QCOMPARE(timer2->isActive(), stays);
}

void TestAdjust::replyChangingTheScrollBarSwitchesAutoRefreshOff()
{
    QVERIFY(m_fx->writeRecord({{"ip", kRecorder}, {"sfn", "1"}, {"dly", "12"}, {"srv", "1"}}));
    auto w = openWindow(false);
    auto *autoUpdate = child<QCheckBox>(*w, "chkAutoUpdate");
    autoUpdate->click();
    // Same position and servo state as shown: auto refresh goes on.
    w->handleDatagram(delayReply(1000, 1000, 1000, 1200, 5, 1));
    QVERIFY(autoUpdate->isChecked());
    // The device reports another delay: the scroll bar moves, and that counts as a change.
    w->handleDatagram(delayReply(1000, 1000, 1000, 1300, 5, 1));
    QCOMPARE(child<QScrollBar>(*w, "scrlAdditionalDelay")->value(), 13);
    QVERIFY(!autoUpdate->isChecked());
    autoUpdate->click();
    // The device turned its servo off: so does the box, and auto refresh with it.
    w->handleDatagram(delayReply(1000, 1000, 1000, 1300, 5, 0));
    QVERIFY(!child<QCheckBox>(*w, "chkAutoServo")->isChecked());
    QVERIFY(!autoUpdate->isChecked());
}

void TestAdjust::autoClearChoiceIsSaved()
{
    const QString key = QString::fromLatin1(platform::kSettingAutoClearCounters);
    auto w = openWindow(false);
    child<QCheckBox>(*w, "chkAutoClear")->click();
    QCOMPARE(platform::getSetting(key, {}), QStringLiteral("1"));
    child<QCheckBox>(*w, "chkAutoClear")->click();
    QCOMPARE(platform::getSetting(key, {}), QStringLiteral("0"));
}

void TestAdjust::closeWithoutSetWritesNothing()
{
    QVERIFY(m_fx->writeRecord({{"ip", kRecorder}, {"sfn", "1"}, {"dly", "7"}, {"srv", "0"}}));
    const QString before = readTextFile(m_fx->iniPath());
    MessageBoxRecorder &boxes = m_fx->boxes();
    auto w = openWindow(false);
    child<QScrollBar>(*w, "scrlAdditionalDelay")->setValue(300);
    child<QCheckBox>(*w, "chkAutoServo")->click();
    w->close();
    QVERIFY(!w->isVisible());
    QCOMPARE(readTextFile(m_fx->iniPath()), before);
    QVERIFY(boxes.isEmpty());
}

void TestAdjust::closeRightAfterSetStillClears()
{
    DelayPortPeer device(kRecorder, kDelayPort);
    QVERIFY(device.bind());
    MessageBoxRecorder &boxes = m_fx->boxes();
    auto w = openWindow(true);
    QVERIFY(device.waitFor(1));
    device.clear();
    child<QCheckBox>(*w, "chkAutoClear")->click();
    child<QPushButton>(*w, "cmdSet")->click();
    w->close(); // before the clear's pause is over
    QVERIFY(device.waitFor(2));
    QCOMPARE(device.received().at(0).at(0), 'S');
    QCOMPARE(device.received().at(1), QByteArray("RstStats"));
    QCOMPARE(boxes.texts(), QStringList{"There are unsaved parameters. Don't forget to click the 'Save' button."});
}

void TestAdjust::closeAfterSetStoresAndReminds()
{
    QVERIFY(m_fx->writeRecord({{"ip", kRecorder}, {"sfn", "1"}, {"dly", "7"}, {"srv", "0"}}));
    MessageBoxRecorder &boxes = m_fx->boxes();
    auto w = openWindow(false);
    child<QScrollBar>(*w, "scrlAdditionalDelay")->setValue(12);
    child<QCheckBox>(*w, "chkAutoServo")->click();
    child<QPushButton>(*w, "cmdSet")->click();
    child<QScrollBar>(*w, "scrlAdditionalDelay")->setValue(30); // moved again after the Set
    QVERIFY(boxes.isEmpty());
    w->close();
    QCOMPARE(m_fx->section(), store::Encode_MAC(kMac));
    QCOMPARE(m_fx->stored("dly"), QStringLiteral("30"));
    QCOMPARE(m_fx->stored("srv"), QStringLiteral("1"));
    QCOMPARE(boxes.texts(), QStringList{"There are unsaved parameters. Don't forget to click the 'Save' button."});
    QCOMPARE(boxes.last().icon, platform::MessageIcon::Information);
    QCOMPARE(boxes.last().buttons, platform::MessageButtons::Ok);
    QVERIFY(boxes.last().title.isEmpty()); // the program's title
    QVERIFY(!w->hasUnsavedParameters());
}

void TestAdjust::setReachesSimulatedDeviceAndComesBack()
{
    devsim::Simulator &sim = m_fx->simulator();
    devsim::DeviceConfig config;
    config.role = devsim::Role::Decoder;
    config.address = kDeviceAgent;
    config.audioAddress = kDeviceAudio;
    config.values = {{"name", "TX-HILLTOP"}, {"sfn", "1"}};
    const auto added = sim.addDevice(config);
    QVERIFY2(added.device, qPrintable(added.error));
    QVERIFY(m_fx->writeRecord({{"ip", kDeviceAudio}, {"role", "2"}, {"sfn", "1"}}));
    MessageBoxRecorder &boxes = m_fx->boxes();
    auto w = openWindow(true);
    QVERIFY(w);

    // The query sent at open is answered: every measurement label is filled.
    QVERIFY(QTest::qWaitFor([&] { return text(*w, "lblDelaySumAVG") != QLatin1String("-"); }, 3000));
    for (const char *label : kMeasurementLabels)
        QVERIFY2(text(*w, label) != QLatin1String("-"), label);
    QVERIFY(!child<QCheckBox>(*w, "chkAutoServo")->isChecked());

    child<QScrollBar>(*w, "scrlAdditionalDelay")->setValue(12);
    child<QCheckBox>(*w, "chkAutoServo")->click();
    child<QPushButton>(*w, "cmdSet")->click();
    QVERIFY(QTest::qWaitFor([&] { return added.device->model().additionalDelayNs() == 1200; }, 3000));
    QVERIFY(added.device->model().autoServo());

    // What the device now reports is shown again, whatever the window held meanwhile.
    child<QScrollBar>(*w, "scrlAdditionalDelay")->setValue(0);
    child<QCheckBox>(*w, "chkAutoServo")->click();
    child<QPushButton>(*w, "cmdRefresh")->click();
    QVERIFY(QTest::qWaitFor([&] { return child<QScrollBar>(*w, "scrlAdditionalDelay")->value() == 12; }, 3000));
    QVERIFY(child<QCheckBox>(*w, "chkAutoServo")->isChecked());
    QVERIFY(child<QCheckBox>(*w, "chkAutoServo")->text().startsWith(QLatin1String("Auto servo (")));
    QVERIFY(boxes.isEmpty());
}

void TestAdjust::portTakenClosesOnlyThisWindow()
{
    QUdpSocket occupier;
    QVERIFY(occupier.bind(QHostAddress(kStation), kDelayPort));
    MessageBoxRecorder &boxes = m_fx->boxes();
    bool windowOpened = false;
    whenModalOpens([&](QWidget *) { windowOpened = true; }, 2000);

    diagnostics::showAdjust(m_fx->station(), nullptr);

    QVERIFY(!windowOpened);
    QCOMPARE(boxes.texts(), QStringList{"Unable to use UDP port 2978: occupied."});
    QCOMPARE(boxes.last().icon, platform::MessageIcon::Critical);
    QCOMPARE(boxes.last().buttons, platform::MessageButtons::Ok);
    QVERIFY(!QCoreApplication::closingDown());

    // The station carries on: once the port is free the window opens as usual.
    occupier.close();
    QTest::qWait(2100); // let the first watcher run out
    boxes.clear();
    QString shownTitle;
    whenModalOpens([&](QWidget *modal) { shownTitle = modal->windowTitle(); });
    diagnostics::showAdjust(m_fx->station(), nullptr);
    QCOMPARE(shownTitle, QStringLiteral("SFN Adjustment"));
    QVERIFY(boxes.isEmpty());
}

QTEST_MAIN(TestAdjust)
#include "tst_adjust.moc"
