// The SFN adjustment window as it opens and shows what the device sends: its layout, the stored
// choices it starts from, and each kind of reply. Its commands are in tst_adjust_commands.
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

// The station, the recorder and the SNMP port all use 42, which keeps them apart from the other
// tests' loopback addresses and ports.
const QString kStation = QStringLiteral("127.0.42.1");
const QString kRecorder = QStringLiteral("127.0.42.4");
constexpr quint16 kDeviceSnmpPort = 16142;
const QString kMac = QStringLiteral("2E:8B:F2:42:00:01");

// The eight value labels that show "-" until a reply fills them.
const char *const kMeasurementLabels[] = {"lblCurrentDelayMIN", "lblCurrentDelayMAX", "lblCurrentDelayAVG",
                                          "lblFixedLatencyMAC", "lblFixedLatencyAUDIO", "lblDelaySumMIN",
                                          "lblDelaySumMAX", "lblDelaySumAVG"};

} // namespace

class TestAdjust : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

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

private:
    // With start true, window->start() runs and null is returned when it fails. Every test here
    // passes false, and replies come in through handleDatagram.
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
    // The window's timers run at the scaled intervals, which the checks read back through
    // platform::scaledInterval.
    platform::setIntervalDivisor(5);
}

void TestAdjust::init()
{
    // Uses the simulator's default delay port.
    m_fx = std::make_unique<StationFixture>(kStation, kDeviceSnmpPort);
    QVERIFY(m_fx->isValid());
    // Selected before writeRecord, because the record is written into the current element's
    // section.
    m_fx->selectElement(kMac, store::Role::Decoder);
    // Auto clear is stored off, so chkAutoClear opens unchecked unless a row stores something
    // else.
    QVERIFY(platform::saveSetting(QString::fromLatin1(platform::kSettingAutoClearCounters), QStringLiteral("0")));
    // A decoder with sfn 1 is the case in which replies fill the network and summary labels.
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
    // Each value label must be the field of a form row whose label carries the caption. The rows
    // sit in both frames, so every form layout is searched.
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
                                                {"chkAutoServo", "Auto d&elay compensation",
                                                 "Enables auto compansation of Network latency"},
                                                {"cmdSet", "&Set", ""},
                                                {"chkAutoClear", "Auto c&lear counters",
                                                 "Clear counters after each 'Set' command"}};
    for (const auto &[name, caption, tooltip] : buttons) {
        // Searched as QAbstractButton so that push buttons and check boxes are both found.
        auto *button = w->findChild<QAbstractButton *>(name);
        QVERIFY2(button, qPrintable(name));
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->toolTip(), tooltip);
    }

    auto *scroll = child<QScrollBar>(*w, "scrlAdditionalDelay");
    QCOMPARE(scroll->minimum(), 0);
    // The maximum is 25000 steps of 100 ns each, which is 2.5 ms.
    QCOMPARE(scroll->maximum(), 25000);
    QCOMPARE(scroll->singleStep(), 1);
    QCOMPARE(scroll->pageStep(), 100);

    // Timer1: the clear after a Set, once; Timer2: auto refresh, every second. Both wait at open.
    auto *timer1 = w->findChild<QTimer *>(QStringLiteral("Timer1"));
    auto *timer2 = w->findChild<QTimer *>(QStringLiteral("Timer2"));
    QVERIFY(timer1 && timer2);
    // The single-shot timer is compared with the scaled 250 ms, and the auto-refresh timer with
    // the scaled 1000 ms.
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
    // A null QString means the key is left out of the record. A missing dly puts the bar at 0.
    QTest::newRow("missing") << QString() << QString() << "0" << 0 << false << false;
    // 99999 is held to the bar's maximum, 25000.
    QTest::newRow("above range") << "99999" << "0" << "0" << 25000 << false << false;
    QTest::newRow("negative") << "-4" << "0" << "0" << 0 << false << false;
    // "abc" gives 0. A srv of "2" counts as off, since only 1 is on, and an autoClear of "x" also
    // counts as off.
    QTest::newRow("not a number") << "abc" << "2" << "x" << 0 << false << false;
    // "srv" is an option read as a number, as "sfn" is: every spelling of 1 is on.
    QTest::newRow("srv 1.0") << "12" << "1.0" << "0" << 12 << true << false;
    QTest::newRow("srv 1e0 with blanks") << "12" << " 1e0 " << "0" << 12 << true << false;
    // Unlike srv, dly with a fraction is not accepted, and the bar stays at 0.
    QTest::newRow("dly with a fraction") << "12.5" << "0" << "0" << 0 << false << false;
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
    // Only null values are skipped, so each row decides whether the key exists at all.
    if (!dly.isNull())
        keys.append({"dly", dly});
    if (!srv.isNull())
        keys.append({"srv", srv});
    QVERIFY(m_fx->writeRecord(keys));
    QVERIFY(platform::saveSetting(QString::fromLatin1(platform::kSettingAutoClearCounters), autoClear));

    auto w = openWindow(false);
    QCOMPARE(child<QScrollBar>(*w, "scrlAdditionalDelay")->value(), position);
    // Each step is 100 ns: position 12 gives 1200 ns.
    QCOMPARE(w->additionalDelayNs(), position * 100);
    QCOMPARE(text(*w, "lblAdditionalDelay"), Format_Latency(position * 100));
    QCOMPARE(child<QCheckBox>(*w, "chkAutoServo")->isChecked(), servo);
    QCOMPARE(child<QCheckBox>(*w, "chkAutoClear")->isChecked(), clear);
    QVERIFY(!child<QCheckBox>(*w, "chkAutoUpdate")->isChecked());
    // Loading the stored values does not count as an unsaved change.
    QVERIFY(!w->hasUnsavedParameters());
    for (const char *label : kMeasurementLabels)
        QCOMPARE(text(*w, label), QStringLiteral("-"));
}

void TestAdjust::scrollBarShowsCompensation_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("caption");
    // 25000 × 100 = 2,500,000 ns, shown as 2 mS, 500 uS, 0 nS.
    QTest::newRow("top") << 25000 << "2 mS, 500 uS, 0 nS";
    QTest::newRow("bottom") << 0 << "0 nS";
    QTest::newRow("one step") << 1 << "100 nS";
}

void TestAdjust::scrollBarShowsCompensation()
{
    QFETCH(int, position);
    QFETCH(QString, caption);
    // The stored dly of 7 only sets the opening position, and setValue then replaces it.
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

    // Summary = network value + 265 + 395833 ns, the two fixed latencies. For example, -1500 +
    // 396098 = 394598, shown as 394 uS, 598 nS.
    QTest::newRow("measured -1500, nothing else")
        << delayReply(-1500, -1500, -1500, 0, 0, 0) << 0 << 0.0 << false << "Auto s&ervo"
        << QStringList{"-1 uS, 500 nS", "-1 uS, 500 nS", "-1 uS, 500 nS",
                       "394 uS, 598 nS", "394 uS, 598 nS", "394 uS, 598 nS"};
    // each row: field + 150 - 120
    QTest::newRow("150 ns and servo correction")
        << delayReply(-1500, -2000, -1000, 150, -120, 1) << 2 << 1.5 << true << "Auto s&ervo (-120 nS)"
        << QStringList{"-1 uS, 970 nS", "-970 nS", "-1 uS, 470 nS",
                       "394 uS, 128 nS", "395 uS, 128 nS", "394 uS, 628 nS"};
    // MIN is 1100000 + 250 = 1100250, because the 777 correction is not added. 2.5 steps also put
    // the bar at 2.
    QTest::newRow("250 ns, correction ignored while servo is off")
        << delayReply(1200000, 1100000, 1300000, 250, 777, 2) << 2 << 2.5 << false << "Auto s&ervo"
        << QStringList{"1 mS, 100 uS, 250 nS", "1 mS, 300 uS, 250 nS", "1 mS, 200 uS, 250 nS",
                       "1 mS, 496 uS, 348 nS", "1 mS, 696 uS, 348 nS", "1 mS, 596 uS, 348 nS"};
    // The latency takes the unclamped field; only the scroll bar is held to its range.
    QTest::newRow("negative additional delay")
        << delayReply(1000, 1000, 1000, -500, 0, 0) << 0 << 0.0 << false << "Auto s&ervo"
        << QStringList{"500 nS", "500 nS", "500 nS", "396 uS, 598 nS", "396 uS, 598 nS", "396 uS, 598 nS"};
    // 1000 + 3000000 = 3001000 ns for the latency, while the bar and the step count stop at 25000.
    QTest::newRow("additional delay above range")
        << delayReply(1000, 1000, 1000, 3000000, 0, 0) << 25000 << 25000.0 << false << "Auto s&ervo"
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
    // The stored srv is the opposite of the expected checkbox state, so the state the test checks
    // can only come from the reply. The stored dly of 9 is replaced by the reply's delay.
    QVERIFY(m_fx->writeRecord({{"ip", kRecorder}, {"sfn", "1"}, {"dly", "9"}, {"srv", servo ? "0" : "1"}}));
    MessageBoxRecorder &boxes = m_fx->boxes();
    auto w = openWindow(false);

    w->handleDatagram(reply);

    // A reply that is handled raises no message box. Any box's text is shown if one appears.
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.texts().join('|')));
    // The fixed latencies are the same in every row: 265 ns and 395833 ns.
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
    // Growing pads the reply with bytes of value 1, and shrinking cuts it. In either case the
    // window ignores a datagram of the wrong length.
    datagram.resize(length, char(1));

    w->handleDatagram(datagram);

    for (const char *label : kMeasurementLabels)
        QCOMPARE(text(*w, label), QStringLiteral("-"));
    // The bar keeps the stored dly of 9, and the servo caption keeps its opening text.
    QCOMPARE(child<QScrollBar>(*w, "scrlAdditionalDelay")->value(), 9);
    QCOMPARE(child<QCheckBox>(*w, "chkAutoServo")->text(), QStringLiteral("Auto d&elay compensation"));
}

void TestAdjust::replyForNonSfnDecoderFillsFixedOnly_data()
{
    QTest::addColumn<store::Role>("role");
    QTest::addColumn<QString>("sfn");
    QTest::newRow("encoder with SFN") << store::Role::Encoder << "1";
    QTest::newRow("decoder without SFN") << store::Role::Decoder << "0";
    // An empty sfn is treated like 0: the element is not an SFN decoder.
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

    // For these elements only the two fixed-latency labels are filled. The network and summary
    // labels stay "-" and the bar keeps 9.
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
    // A non-numeric sfn fails before any network label or bar change, so all three labels stay "-"
    // and the bar stays at 9.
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
    // Auto update is turned on first, so the test can check that the error turns it off.
    child<QCheckBox>(*w, "chkAutoUpdate")->click();

    w->handleDatagram(reply);

    QCOMPARE(boxes.texts(),
             QStringList{"Error 4 while retrieving values. Please reset the device and try again."});
    // The box is shown with the critical icon.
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

QTEST_MAIN(TestAdjust)
#include "tst_adjust.moc"
