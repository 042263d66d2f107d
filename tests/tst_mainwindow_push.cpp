// The main window's "Save changes" end to end against a simulated decoder: a moved attenuation
// reaches the device and the record, and the window comes back on the same element.
#include "inifixture.h"
#include "stationfixture.h"

#include "mainwindow/mainwindow.h"
#include "platform/timing.h"
#include "store/elementrecord.h"
#include "widgets/fieldvalidity.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QtTest>

namespace {
const char kStation[] = "127.0.20.1";
const char kDecoder[] = "127.0.20.10";
const char kEncoder[] = "127.0.20.11";
constexpr quint16 kSnmpPort = 16120;
constexpr quint16 kDelayPort = 16121;
} // namespace

class TestMainWindowPush : public QObject
{
    Q_OBJECT
private slots:
    // Every interval the station derives is divided by 50 for this test class, so a round of
    // polling or a reply wait is short. cleanupTestCase puts the divisor back to 1.
    void initTestCase() { platform::setIntervalDivisor(50); }
    void cleanupTestCase() { platform::setIntervalDivisor(1); }

    // Loads the decoder, moves its attenuation one page down, and saves. The device, the INI
    // record and the reloaded panel must then all hold 190.
    void movedAttenuationReachesTheDevice()
    {
        StationFixture fx(kStation, kSnmpPort, kDelayPort);
        QVERIFY(fx.isValid());
        devsim::Simulator &sim = fx.simulator();
        // Both devices share this suffix. The record below gets the same mask and gateway, so the
        // only difference Save finds is the edited field. That is why exactly one change is
        // expected.
        const QString common = ",type=0,mask=255.0.0.0,gw=127.0.0.254,multi=239.1.2.3,sfn=0,llo=0";
        auto encoder = sim.addDevice(QString("encoder@%1,name=STUDIO,input=1,tx=1").arg(kEncoder) + common);
        auto decoder = sim.addDevice(QString("decoder@%1,name=HILL,att=200,buf=10,sdl=37,sdt=43,sdm=0").arg(kDecoder) + common);
        QVERIFY2(encoder.device && decoder.device, qPrintable(encoder.error + decoder.error));

        const QString db = fx.iniPath();
        IniFixture fixture;
        fixture.element(fixtureElementKey(1), "studio", 1, kEncoder).key("mask", "255.0.0.0").key("gw", "127.0.0.254");
        // The decoder's section is keyed by the encoded MAC of the simulated device, so the
        // station ties the record to that device.
        const QString decoderKey = store::Encode_MAC(decoder.device->mac());
        fixture.element(decoderKey, "hill", 2, kDecoder).key("mask", "255.0.0.0").key("gw", "127.0.0.254");
        QVERIFY(fixture.write(db));

        MessageBoxRecorder &boxes = fx.boxes();
        mainwindow::MainWindow window{store::ElementDatabase(fx.iniPath())};
        fx.configure(window.station());
        window.Load_Config();
        // Node 1 is the decoder: the encoder's fixture key sorts first, and the MAC label check
        // after the save confirms it.
        const QModelIndex node = window.tree()->node(1);
        window.tree()->setCurrentIndex(node);
        window.Load_Element(node);
        auto *atten = window.findChild<QScrollBar *>("scrlAtten");
        QCOMPARE(atten->value(), 200);

        // One page step down from 200 gives 190, so the page step here is 10.
        atten->triggerAction(QAbstractSlider::SliderPageStepSub);
        // Moving the scroll bar changes only the panel; the record keeps "200" until Save pushes
        // the change.
        QCOMPARE(store::ReadFromINI(decoderKey, "att", db, {}), QString("200"));
        // Queued before the trigger so the recorder answers Yes to Save's confirmation question
        // without any dialog waiting.
        boxes.queueAnswer(platform::MessageAnswer::Yes);
        window.findChild<QAction *>("tbSaveChanges")->trigger();

        QVERIFY2(boxes.texts().contains("SUCCESS! 1 parameter changes applied."), qPrintable(boxes.texts().join(" | ")));
        // Device parameter 1 is the value the slider moved, read straight from the simulator.
        QCOMPARE(decoder.device->valueText(1), QString("190"));
        QCOMPARE(store::ReadFromINI(decoderKey, "att", db, {}), QString("190"));
        // Back on the same node, reloaded from the record.
        QCOMPARE(window.tree()->selectedNode(), window.tree()->node(1));
        QCOMPARE(window.findChild<QLabel *>("lblElementMAC")->text(), decoder.device->mac());
        QCOMPARE(atten->value(), 190);
    }

    // The record holds values the panel cannot show: buf 99, sdl "abc", sdm 7. Loading marks those
    // three fields invalid. With no edit at all, Save must name them in its question and write the
    // values the panel shows instead.
    void saveOverADamagedRecordSaysWhatItWrites()
    {
        // Nothing edited: the record's damaged values are what Save writes, and its question says so.
        StationFixture fx("127.0.55.1", 16555, 16556);
        QVERIFY(fx.isValid());
        const QString common = ",type=0,mask=255.0.0.0,gw=127.0.0.254,multi=239.1.2.3,sfn=0,llo=0";
        auto decoder = fx.simulator().addDevice("decoder@127.0.55.20,name=HILL,att=200,buf=10,sdl=50,sdt=43,sdm=1" + common);
        QVERIFY2(decoder.device, qPrintable(decoder.error));
        const QString key = store::Encode_MAC(decoder.device->mac());
        QVERIFY(IniFixture()
                    .element(key, "hill", 2, "127.0.55.20").key("mask", "255.0.0.0").key("gw", "127.0.0.254")
                    .key("buf", "99").key("sdl", "abc").key("sdm", "7")
                    .write(fx.iniPath()));

        MessageBoxRecorder &boxes = fx.boxes();
        mainwindow::MainWindow window{store::ElementDatabase(fx.iniPath())};
        fx.configure(window.station());
        window.Load_Config();
        const QModelIndex node = window.tree()->node(0);
        window.tree()->setCurrentIndex(node);
        window.Load_Element(node);
        for (const char *name : {"scrlBuffer", "scrlSilDetLevel", "cmbSilDetMode"})
            QVERIFY2(widgets::showsInvalid(window.findChild<QWidget *>(name)), name);

        boxes.queueAnswer(platform::MessageAnswer::Yes);
        window.findChild<QAction *>("tbSaveChanges")->trigger();
        // At least the question and the result box. The first text is the question, whose tail
        // lists each damaged field with the raw record value.
        QVERIFY(boxes.count() >= 2);
        QVERIFY2(boxes.texts().first().endsWith("Save also writes these fields as the panel shows them:\n"
                                                "Buffer size: the record holds \"99\"\n"
                                                "Threshold: the record holds \"abc\"\n"
                                                "Silence detector mode: the record holds \"7\""),
                 qPrintable(boxes.texts().first()));
        QVERIFY2(boxes.texts().contains("SUCCESS! 3 parameter changes applied."), qPrintable(boxes.texts().join(" | ")));
        // The three device parameters now hold what the panel showed in place of the damaged
        // record values. The record follows, so "buf" and "sdm" come back readable.
        QCOMPARE(decoder.device->valueText(2), QString("1"));
        QCOMPARE(decoder.device->valueText(33), QString("37"));
        QCOMPARE(decoder.device->valueText(32), QString("0"));
        QCOMPARE(store::ReadFromINI(key, "buf", fx.iniPath(), {}), QString("1"));
        QCOMPARE(store::ReadFromINI(key, "sdm", fx.iniPath(), {}), QString("0"));
        // Reloaded from the record the push repaired: nothing is marked any more.
        for (const char *name : {"scrlBuffer", "scrlSilDetLevel", "cmbSilDetMode"})
            QVERIFY2(!widgets::showsInvalid(window.findChild<QWidget *>(name)), name);
    }

    // What the panel shows after Save is what the device holds: an address typed with leading zeros
    // is taken (the device echoes its plain form), and after a failed set the record, and so the
    // reloaded panel, follows the device's answer to one read back.
    void panelAfterSaveShowsTheDevice_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("parameter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown"); // the field after the reload, the record and the device
        QTest::newRow("gateway with leading zeros") << "" << "txtElementGW" << 13 << "127.000.0.253"
                                                    << "SUCCESS! 1 parameter changes applied." << "127.0.0.253";
        // The reply wait is 100 ms here: the device applies the set at 150 ms, answers the read.
        QTest::newRow("device paused mid-save")
            << ",stall=18:150" << "txtElementMask" << 18 << "255.255.0.0"
            << "Failed setting ETH network mask!\nno answer from 127.0.52.20\n"
               "The device holds \"255.255.0.0\" now; the local database now holds it too."
            << "255.255.0.0";
        // The fault is appended after the common suffix, so this spec's mask comes later than the
        // common one. That later mask is what the failure message and the reloaded panel report as
        // the device's.
        QTest::newRow("another echo, the device's own mask")
            << ",wrong=18,mask=255.255.254.0" << "txtElementMask" << 18 << "255.255.0.0"
            << "Failed setting ETH network mask!\nthe device answered \"255.255.0.1\"\n"
               "The device holds \"255.255.254.0\" now; the local database now holds it too."
            << "255.255.254.0";
    }

    void panelAfterSaveShowsTheDevice()
    {
        QFETCH(QString, fault);
        QFETCH(QString, field);
        QFETCH(int, parameter);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // Each row gets its own station and simulator on a fixed address and port pair. The device
        // address must match the one named in the "device paused" row's message.
        StationFixture fx("127.0.52.1", 16520, 16521);
        QVERIFY(fx.isValid());
        const QString common = ",type=0,mask=255.0.0.0,gw=127.0.0.254,multi=239.1.2.3,sfn=0,llo=0";
        auto decoder =
            fx.simulator().addDevice("decoder@127.0.52.20,name=HILL,att=200,buf=10,sdl=37,sdt=43,sdm=0" + common + fault);
        QVERIFY2(decoder.device, qPrintable(decoder.error));
        const QString key = store::Encode_MAC(decoder.device->mac());
        QVERIFY(IniFixture()
                    .element(key, "hill", 2, "127.0.52.20").key("mask", "255.0.0.0").key("gw", "127.0.0.254")
                    .write(fx.iniPath()));

        MessageBoxRecorder &boxes = fx.boxes();
        mainwindow::MainWindow window{store::ElementDatabase(fx.iniPath())};
        fx.configure(window.station());
        window.Load_Config();
        const QModelIndex node = window.tree()->node(0);
        window.tree()->setCurrentIndex(node);
        window.Load_Element(node);
        auto *edit = window.findChild<QLineEdit *>(field);
        QVERIFY(edit);
        // Typed directly into the line edit. Save sends this text, and the checks below expect the
        // device's own form back.
        edit->setText(typed);
        boxes.queueAnswer(platform::MessageAnswer::Yes);
        window.findChild<QAction *>("tbSaveChanges")->trigger();

        QVERIFY2(boxes.texts().contains(message), qPrintable(boxes.texts().join(" | ")));
        // Only parameters 13 and 18 occur in the rows; each maps to the record key the save should
        // have updated.
        const char *recordKey = parameter == 13 ? "gw" : "mask";
        QCOMPARE(store::ReadFromINI(key, recordKey, fx.iniPath(), {}), shown);
        QCOMPARE(edit->text(), shown);
        // Retried for up to 2 s because in the stalled row the device applies the set late, after
        // the station stopped waiting for a reply.
        QTRY_COMPARE_WITH_TIMEOUT(decoder.device->valueText(parameter), shown, 2000);
    }
};

QTEST_MAIN(TestMainWindowPush)
#include "tst_mainwindow_push.moc"
