/*
 * Drives the Statistics window against an in-process simulated device and against a hand-made UDP
 * agent. init builds a StationFixture, adds one device with a frozen clock, and gives each counter
 * parameter the value 1000 + number, so every label shows which parameter was read. Each test
 * writes the element record it needs, opens frmStatistics on the fixture's station, and runs one
 * refresh; the plan decides which rows are queried, top to bottom. The rest time the first
 * refresh, ignore clicks made during a refresh, and close the window mid-refresh, using the
 * device's trace sink to act at the moment each request arrives.
 */
#include "diagnostics/diagnostics.h"
#include "diagnostics/frmstatistics.h"
#include "platform/timing.h"
#include "snmp/snmpcodec.h"
#include "station/station.h"
#include "measurement/statisticsplan.h"
#include "store/element.h"
#include "store/elementrecord.h"

#include "stationfixture.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

using measurement::kStatisticsRows;

namespace {

// Station and device share this loopback block; tests write kDevice into the record as snmpip to
// direct queries at the simulator.
const QString kStation = QStringLiteral("127.0.41.1");
const QString kDevice = QStringLiteral("127.0.41.2");
constexpr quint16 kDeviceSnmpPort = 16141;
const QString kMac = QStringLiteral("2E:8B:F2:41:00:01");

// Parameter of each row, for a device that has them all: every counter gets a value that names
// its parameter (1000 + number), so a label shows which one was asked.
const int kRowParameters[][2] = {{20, 20}, {19, 19}, {17, 17}, {16, 16}, {4, 6}, {3, 5},
                                 {23, 23}, {21, 21}, {22, 22}, {27, 27}};
// The union of both columns of kRowParameters: twelve parameters, each set on the device in init.
const int kAllParameters[] = {20, 19, 17, 16, 4, 6, 3, 5, 23, 21, 22, 27};

// Parameter 17 gives "1017", so a label holding "1017" proves parameter 17 was asked.
QString valueOf(int parameter)
{
    return QString::number(1000 + parameter);
}

} // namespace

class TestStatistics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void plan_data();
    void plan();

    void windowAsNamed();
    void rowsReadByRoleAndSfn_data();
    void rowsReadByRoleAndSfn();
    void answerShownAsItCame();
    void silencedCounterShowsError();
    void laterRefreshReplacesValueWithError();
    void recordWithoutAgentShowsErrorEverywhere();
    void rowBeingReadIsRed();
    void firstRefreshOnceAfterOneSecond();
    void refreshClickDuringRefreshIgnored();
    void closingDuringRefreshEndsAfterCurrentQuery();

private:
    // Returns "<missing>" instead of crashing when no label carries the row's name, so the
    // comparison fails readably.
    QString label(diagnostics::frmStatistics &w, int row)
    {
        auto *l = w.findChild<QLabel *>(QString::fromLatin1(kStatisticsRows[std::size_t(row)].valueLabel));
        return l ? l->text() : QStringLiteral("<missing>");
    }
    // Refresh is expected to return only after its queries are done; true means no refresh is
    // still running, so the labels can be read at once.
    bool refreshOnce(diagnostics::frmStatistics &w)
    {
        w.Refresh();
        return !w.isRefreshing();
    }

    std::unique_ptr<StationFixture> m_fx;
    devsim::Device *m_device = nullptr;
};

void TestStatistics::initTestCase()
{
    // Shortens every interval passed through platform::scaledInterval, so the tests wait for
    // scaledInterval(1000) rather than a full second.
    platform::setIntervalDivisor(5);
}

void TestStatistics::init()
{
    m_fx = std::make_unique<StationFixture>(kStation, kDeviceSnmpPort);
    QVERIFY(m_fx->isValid());
    m_fx->selectElement(kMac, store::Role::Decoder);

    // A constant clock keeps the simulated counters from advancing, so each answer stays exactly
    // valueOf(parameter).
    m_fx->simulator().setClock([] { return qint64(60000); }); // counters hold still
    devsim::DeviceConfig config;
    // Role Any lets the one device answer both the encoder's and the decoder's parameters.
    config.role = devsim::Role::Any;
    config.address = kDevice;
    config.values = {{"name", "TX-HILLTOP"}, {"sfn", "1"}};
    const auto added = m_fx->simulator().addDevice(config);
    QVERIFY2(added.device, qPrintable(added.error));
    m_device = added.device;
    for (int parameter : kAllParameters) {
        // setValue returns an empty string on success, otherwise the reason, which QVERIFY2
        // prints.
        const QString error = m_device->setValue(parameter, valueOf(parameter));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
}

void TestStatistics::cleanup()
{
    // Cleared before the fixture goes, because the fixture's simulator owns the device.
    m_device = nullptr;
    m_fx.reset();
}

void TestStatistics::plan_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("sfn");
    QTest::addColumn<QList<int>>("parameters");
    const QList<int> common{20, 19, 17, 16};
    // The four common rows always come first. With no role, the encoder's pair 6 and 5 follows,
    // the same as role 1.
    QTest::newRow("no role, no sfn") << "" << "" << common + QList<int>{6, 5};
    QTest::newRow("encoder") << "1" << "0" << common + QList<int>{6, 5};
    QTest::newRow("decoder") << "2" << "0" << common + QList<int>{4, 3};
    QTest::newRow("encoder with SFN") << "1" << "1" << common + QList<int>{6, 5, 23};
    QTest::newRow("decoder with SFN") << "2" << "1" << common + QList<int>{4, 3, 23, 21, 22, 27};
    // Stored numbers are read leniently: " 02 " is role 2 and "1.0" is SFN on.
    QTest::newRow("numbers written otherwise") << " 02 " << "1.0" << common + QList<int>{4, 3, 23, 21, 22, 27};
    // The role is read as everywhere else (the panel shows "2.0" as UNKNOWN): not a DECODER here.
    QTest::newRow("role written as a fraction") << " 2.0 " << "1.0" << common + QList<int>{6, 5, 23};
    // Any role that is not read as 2 takes the encoder's rows: "DECODER", " 2.0 " and "3" all give
    // 6, 5 and, with SFN, only 23.
    QTest::newRow("role not a number") << "DECODER" << "1" << common + QList<int>{6, 5, 23};
    // An unreadable SFN flag falls back to false through value_or, so only the decoder's 4 and 3
    // follow.
    QTest::newRow("sfn not a number") << "2" << "yes" << common + QList<int>{4, 3};
    QTest::newRow("role 3") << "3" << "1" << common + QList<int>{6, 5, 23};
}

void TestStatistics::plan()
{
    QFETCH(QString, role);
    QFETCH(QString, sfn);
    QFETCH(QList<int>, parameters);
    QList<int> planned;
    int previousRow = -1;
    for (const auto &read : measurement::statisticsPlan(store::roleFromStored(role), store::flagFromStored(sfn).value_or(false))) {
        // Row numbers must rise strictly, which also forbids two reads for one row.
        QVERIFY(read.row > previousRow); // top to bottom
        previousRow = read.row;
        planned.append(read.byteOID);
    }
    QCOMPARE(planned, parameters);
}

void TestStatistics::windowAsNamed()
{
    QVERIFY(m_fx->writeRecord({{"name", "TX-HILLTOP"}}));
    diagnostics::frmStatistics w(m_fx->station());
    auto *grid = qobject_cast<QGridLayout *>(w.findChild<QGroupBox *>(QStringLiteral("frmStats"))->layout());
    QVERIFY(grid);
    const QStringList captions{"Good TX Frames:",  "Bad TX Frames:", "Good RX Frames:",   "Bad RX Frames:",
                               "OK Audio Frames:", "Bad Audio Frames:", "Good PTP Sync:", "Bad PTP Sync:",
                               "Clock Difference:", "Measured delay:"};
    // Ten caption rows in column 0, and in column 1 the value label whose object name the plan's
    // row uses.
    QCOMPARE(grid->rowCount(), int(captions.size()));
    for (int row = 0; row < captions.size(); ++row) {
        auto *caption = qobject_cast<QLabel *>(grid->itemAtPosition(row, 0)->widget());
        auto *value = qobject_cast<QLabel *>(grid->itemAtPosition(row, 1)->widget());
        QVERIFY(caption && value);
        QCOMPARE(caption->text(), captions.at(row));
        QCOMPARE(value->objectName(), QString::fromLatin1(kStatisticsRows[std::size_t(row)].valueLabel));
        // A value label shows "-" until a refresh writes it.
        QCOMPARE(value->text(), QStringLiteral("-"));
    }
    auto *refresh = w.findChild<QPushButton *>(QStringLiteral("cmdRefreshStats"));
    QVERIFY(refresh);
    QCOMPARE(refresh->text(), QStringLiteral("&Refresh"));
    QCOMPARE(refresh->toolTip(), QStringLiteral("Fetch counters"));
    auto *timer1 = w.findChild<QTimer *>(QStringLiteral("Timer1"));
    QVERIFY(timer1);
    QVERIFY(timer1->isSingleShot());
    // Timer1 is single-shot with the scaled one-second interval; firstRefreshOnceAfterOneSecond
    // checks that it fires only once.
    QCOMPARE(timer1->interval(), platform::scaledInterval(1000));
}

void TestStatistics::rowsReadByRoleAndSfn_data()
{
    // A null role means the key is left out of the record, which differs from an empty value.
    QTest::addColumn<QString>("role"); // stored "role"; null: no such key
    QTest::addColumn<QString>("sfn");
    QTest::addColumn<QString>("shown"); // per row: E encoder's parameter, D decoder's, - untouched
    // Ten characters, one per row: "-" rows are outside the plan and keep "-". With no role the
    // encoder's six rows are read.
    QTest::newRow("no role") << QString() << "0" << "EEEEEE----";
    QTest::newRow("decoder without SFN") << "2" << "0" << "DDDDDD----";
    QTest::newRow("encoder with SFN") << "1" << "1" << "EEEEEEE---";
    QTest::newRow("decoder with SFN") << "2" << "1" << "DDDDDDDDDD";
}

void TestStatistics::rowsReadByRoleAndSfn()
{
    QFETCH(QString, role);
    QFETCH(QString, sfn);
    QFETCH(QString, shown);
    QList<QPair<QString, QString>> keys{{"name", "TX-HILLTOP"}, {"snmpip", kDevice}, {"snmpro", "mossgate"},
                                        {"sfn", sfn}};
    // Only a non-null role writes the key; an empty but non-null one would be stored as empty.
    if (!role.isNull())
        keys.append({"role", role});
    QVERIFY(m_fx->writeRecord(keys));
    diagnostics::frmStatistics w(m_fx->station());
    QCOMPARE(w.windowTitle(), QStringLiteral("Statistics"));
    QCOMPARE(w.findChild<QGroupBox *>(QStringLiteral("frmStats"))->title(), QStringLiteral("TX-HILLTOP:"));
    QVERIFY(refreshOnce(w));
    for (int row = 0; row < 10; ++row) {
        const QChar kind = shown.at(row);
        const QString expected = kind == QLatin1Char('-') ? QStringLiteral("-")
                                                          : valueOf(kRowParameters[row][kind == QLatin1Char('E')]);
        QCOMPARE(label(w, row), expected);
    }
}

// A device may answer a counter with any text; the label shows those characters, not markup
// made of them.
void TestStatistics::answerShownAsItCame()
{
    const QString agent = QStringLiteral("127.0.41.3");
    const QByteArray answer = QByteArrayLiteral("<b>7</b>");
    QUdpSocket fakeAgent;
    // Same port as the simulated device but on another loopback address, so only this socket
    // answers the record below.
    QVERIFY(fakeAgent.bind(QHostAddress(agent), kDeviceSnmpPort));
    connect(&fakeAgent, &QUdpSocket::readyRead, [&] {
        while (fakeAgent.hasPendingDatagrams()) {
            const QNetworkDatagram request = fakeAgent.receiveDatagram();
            // Datagrams too short to hold the parameter byte get no reply.
            if (request.data().size() <= qsizetype(snmp::kOffsetParameter))
                continue;
            const auto parameter = quint8(request.data().at(qsizetype(snmp::kOffsetParameter)));
            // A SetRequest carries the value in the same layout; made a GetResponse to this request.
            auto reply = snmp::buildSetRequest("mossgate", parameter, 4, answer.toStdString(),
                                               quint8(request.data().at(19)));
            QVERIFY(reply);
            (*reply)[15] = 0xA2;
            fakeAgent.writeDatagram(reinterpret_cast<const char *>(reply->data()), qint64(reply->size()),
                                    request.senderAddress(), quint16(request.senderPort()));
        }
    });
    QVERIFY(m_fx->writeRecord({{"snmpip", agent}, {"snmpro", "mossgate"}, {"role", "2"}, {"sfn", "0"}}));
    diagnostics::frmStatistics w(m_fx->station());
    w.show();
    QVERIFY(refreshOnce(w));
    auto *value = w.findChild<QLabel *>(QStringLiteral("lblMACTxOK"));
    QCOMPARE(value->text(), QString::fromLatin1(answer));
    // As markup it would show a bold "7", far narrower than the eight characters.
    QVERIFY2(value->sizeHint().width() >= value->fontMetrics().horizontalAdvance(QString::fromLatin1(answer)),
             qPrintable(QString::number(value->sizeHint().width())));
}

void TestStatistics::silencedCounterShowsError()
{
    QVERIFY(m_fx->writeRecord({{"snmpip", kDevice}, {"snmpro", "mossgate"}, {"role", "2"}, {"sfn", "1"}}));
    // Parameters 19 and 22 are rows 1 and 8 of the decoder-with-SFN plan; the device never answers
    // them.
    m_device->faults().silent.insert(19);
    m_device->faults().silent.insert(22);
    diagnostics::frmStatistics w(m_fx->station());
    QVERIFY(refreshOnce(w));
    QCOMPARE(label(w, 1), QStringLiteral("ERROR"));
    QCOMPARE(label(w, 8), QStringLiteral("ERROR"));
    // the refresh went on past each of them
    QCOMPARE(label(w, 2), valueOf(17));
    QCOMPARE(label(w, 9), valueOf(27));
    // A silent counter is reported only in its own label, never in a message box.
    QVERIFY(m_fx->boxes().isEmpty());
}

void TestStatistics::laterRefreshReplacesValueWithError()
{
    QVERIFY(m_fx->writeRecord({{"snmpip", kDevice}, {"snmpro", "mossgate"}, {"role", "2"}, {"sfn", "0"}}));
    diagnostics::frmStatistics w(m_fx->station());
    QVERIFY(refreshOnce(w));
    QCOMPARE(label(w, 4), valueOf(4));
    // Parameter 4 is row 4 for a decoder without SFN; the next refresh must replace its old "1004"
    // with ERROR.
    m_device->faults().silent.insert(4);
    m_device->setValue(17, QStringLiteral("5555"));
    w.findChild<QPushButton *>(QStringLiteral("cmdRefreshStats"))->click();
    // The button click runs the whole refresh before returning, as Refresh does.
    QVERIFY(!w.isRefreshing());
    QCOMPARE(label(w, 4), QStringLiteral("ERROR"));
    QCOMPARE(label(w, 2), QStringLiteral("5555"));
}

void TestStatistics::recordWithoutAgentShowsErrorEverywhere()
{
    // A record with no snmpip: every planned row shows ERROR and no request reaches the device.
    QVERIFY(m_fx->writeRecord({{"role", "2"}, {"sfn", "1"}}));
    diagnostics::frmStatistics w(m_fx->station());
    QVERIFY(refreshOnce(w));
    for (int row = 0; row < 10; ++row)
        QCOMPARE(label(w, row), QStringLiteral("ERROR"));
    QCOMPARE(m_device->snmpRequestsReceived(), 0);
}

void TestStatistics::rowBeingReadIsRed()
{
    QVERIFY(m_fx->writeRecord({{"snmpip", kDevice}, {"snmpro", "mossgate"}, {"role", "2"}, {"sfn", "1"}}));
    diagnostics::frmStatistics w(m_fx->station());
    QStringList redWhileAsked; // per request: the labels shown red at that moment
    m_device->setTraceSink([&](const QString &line) {
        // Lines containing " <- " are taken as a request arriving at the device, while the station
        // waits for the answer.
        if (!line.contains(QLatin1String(" <- ")))
            return;
        QStringList red;
        for (const auto &row : kStatisticsRows) {
            const auto *l = w.findChild<QLabel *>(QString::fromLatin1(row.valueLabel));
            if (l->palette().color(QPalette::WindowText) == QColor(255, 0, 0))
                red.append(QString::fromLatin1(row.valueLabel));
        }
        // One entry per request, with the red labels joined by '+'. A single name per entry means
        // exactly one row is red at a time.
        redWhileAsked.append(red.join(QLatin1Char('+')));
    });
    QVERIFY(refreshOnce(w));
    QStringList expected;
    for (const auto &row : kStatisticsRows)
        expected.append(QString::fromLatin1(row.valueLabel));
    // Equals all ten names in row order: decoder with SFN reads every row, once and top to bottom.
    QCOMPARE(redWhileAsked, expected);
    for (const auto &row : kStatisticsRows) {
        const auto *l = w.findChild<QLabel *>(QString::fromLatin1(row.valueLabel));
        // After the refresh every label is back to the application palette's ButtonText colour.
        QCOMPARE(l->palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::ButtonText));
    }
}

void TestStatistics::firstRefreshOnceAfterOneSecond()
{
    QVERIFY(m_fx->writeRecord({{"snmpip", kDevice}, {"snmpro", "mossgate"}, {"role", "2"}, {"sfn", "0"}}));
    diagnostics::frmStatistics w(m_fx->station());
    w.show();
    const int second = platform::scaledInterval(1000);
    // Half the scaled second: Timer1 must not have fired yet.
    QTest::qWait(second / 2);
    QCOMPARE(m_device->snmpRequestsReceived(), 0);
    QCOMPARE(label(w, 0), QStringLiteral("-"));
    // Row 5 is the last of the six decoder rows without SFN; once it fills, the whole first
    // refresh is done.
    QVERIFY(QTest::qWaitFor([&] { return label(w, 5) != QLatin1String("-"); }, second * 5));
    QCOMPARE(label(w, 0), valueOf(20));
    QTest::qWait(second * 3);
    // Six requests from the single refresh; three scaled seconds later no second refresh has
    // started.
    QCOMPARE(m_device->snmpRequestsReceived(), 6); // no periodic refresh
}

void TestStatistics::refreshClickDuringRefreshIgnored()
{
    QVERIFY(m_fx->writeRecord({{"snmpip", kDevice}, {"snmpro", "mossgate"}, {"role", "2"}, {"sfn", "1"}}));
    diagnostics::frmStatistics w(m_fx->station());
    auto *timer1 = w.findChild<QTimer *>(QStringLiteral("Timer1"));
    QVERIFY(timer1 && timer1->isActive());
    // Timer1 starts on construction; stopping it leaves the direct refreshOnce and the three
    // clicks as the only possible starters.
    timer1->stop(); // only the clicks may start refreshes here
    auto *refresh = w.findChild<QPushButton *>(QStringLiteral("cmdRefreshStats"));
    int clicks = 0;
    m_device->setTraceSink([&](const QString &line) {
        if (line.contains(QLatin1String(" <- ")) && clicks < 3) {
            ++clicks;
            // Each click lands while a request is pending, so it must not start a second refresh.
            refresh->click(); // while the refresh waits for this answer
        }
    });
    QVERIFY(refreshOnce(w));
    QCOMPARE(clicks, 3);
    QTest::qWait(platform::scaledInterval(1000));
    // Ten requests, one decoder-with-SFN refresh; none of the three clicks added any.
    QCOMPARE(m_device->snmpRequestsReceived(), 10);
    QCOMPARE(label(w, 9), valueOf(27));
}

void TestStatistics::closingDuringRefreshEndsAfterCurrentQuery()
{
    QVERIFY(m_fx->writeRecord({{"snmpip", kDevice}, {"snmpro", "mossgate"}, {"role", "2"}, {"sfn", "1"}}));
    // A 20 ms answer delay keeps the second query pending long enough for the close to land
    // mid-query.
    m_device->faults().delayMs = 20;
    QPointer<QWidget> window;
    int asked = 0;
    m_device->setTraceSink([&](const QString &line) {
        if (!line.contains(QLatin1String(" <- ")) || ++asked != 2)
            return;
        // showStatistics runs the window modally, so the active modal widget is the Statistics
        // window.
        window = QApplication::activeModalWidget();
        if (window)
            window->close(); // the second query is still awaiting its answer
    });
    // Should the close be lost, this keeps the test from hanging.
    QTimer rescue;
    rescue.setSingleShot(true);
    // Hides the modal window after ten seconds so showStatistics returns even if the close never
    // happens.
    connect(&rescue, &QTimer::timeout, [] {
        if (auto *modal = QApplication::activeModalWidget())
            modal->hide();
    });
    rescue.start(10000);

    // Blocks until the modal window is closed.
    diagnostics::showStatistics(m_fx->station(), nullptr);

    // Still active means the rescue never fired; the close from the trace sink ended the window.
    QVERIFY(rescue.isActive());
    QVERIFY(window.isNull()); // closed and gone once diagnostics::showStatistics returned
    QCOMPARE(asked, 2);
    QTest::qWait(platform::scaledInterval(1000));
    // The second query was answered or abandoned and no third was sent; the engine is idle
    // afterwards.
    QCOMPARE(m_device->snmpRequestsReceived(), 2);
    QVERIFY(!m_fx->station().engine().isWaiting());
}

QTEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
