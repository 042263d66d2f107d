// What the properties panel's controls show and do by themselves once a record is loaded: the texts
// beside the scroll bars, enabling, colouring, focus, and the values read back from them.
#include "inifixture.h"
#include "messageboxrecorder.h"
#include "paneltestbase.h"

#include "mainwindow/mainwindow.h"
#include "mainwindow/propertiespanel.h"
#include "diagnostics/pinglook.h"
#include "provisioning/panelrules.h"
#include "store/elementrecord.h"
#include "widgets/fieldvalidity.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace mainwindow;
using namespace station;
using namespace provisioning;

class TestPanelControls : public PanelTestBase
{
    Q_OBJECT
private slots:
    // Qt Test calls init before every test function and cleanup after it, so each test below
    // starts from what setUpPanelTest builds and not from what an earlier test left behind.
    void init() { setUpPanelTest(); }
    void cleanup() { tearDownPanelTest(); }

    void firstLoadShowsEveryText_data()
    {
        // A stored value equal to where a scroll bar stands at start moves nothing, so these rows
        // catch a text left to the change handlers alone.
        QTest::addColumn<QString>("att");
        QTest::addColumn<QString>("sdl");
        QTest::addColumn<QString>("sdt");
        QTest::addColumn<QString>("buf");
        QTest::addColumn<QString>("attText");
        QTest::addColumn<QString>("sdlText");
        QTest::addColumn<QString>("sdtText");
        QTest::addColumn<QString>("latencyText");
        // The expected latency texts grow by 2.5 mS per buffer step from 5 mS. For example, buffer
        // 0 gives 5mS and buffer 4 gives 5 + 4 × 2.5 = 15mS.
        QTest::newRow("values where the bars start") << "255" << "1" << "1" << "0"
                                                     << "0 dB" << "-49.8dBu" << "0.5Sec" << "5mS";
        QTest::newRow("attenuation at the start value only") << "255" << "50" << "50" << "4"
                                                             << "0 dB" << "-15.8dBu" << "22.8Sec" << "15mS";
        // Attenuation falls 0.5 dB per step below 255, so 200 gives (200 − 255) × 0.5 = −27.5 dB.
        QTest::newRow("threshold at the start value only") << "200" << "1" << "50" << "4"
                                                           << "-27.5 dB" << "-49.8dBu" << "22.8Sec" << "15mS";
        QTest::newRow("timeout at the start value only") << "200" << "50" << "1" << "4"
                                                         << "-27.5 dB" << "-15.8dBu" << "0.5Sec" << "15mS";
        // 14 is the attenuation bar's lowest value and shows Mute instead of a number. Buffer 22
        // gives 5 + 22 × 2.5 = 60mS.
        QTest::newRow("bars' other ends") << "14" << "154" << "220" << "22"
                                          << "Mute" << "-6dBu" << "100.1Sec" << "60mS";
        // 15 is the lowest attenuation still shown as a number: (15 − 255) × 0.5 = −120 dB.
        QTest::newRow("one above mute") << "15" << "37" << "43" << "1" << "-120 dB" << "-18.4dBu" << "19.6Sec" << "7.5mS";
    }
    // Role 2 makes the record a decoder's, and all four stored values reach the panel through
    // load(0) alone.
    void firstLoadShowsEveryText()
    {
        QFETCH(QString, att);
        QFETCH(QString, sdl);
        QFETCH(QString, sdt);
        QFETCH(QString, buf);
        open(IniFixture().section(fixtureElementKey(1)).key("name", "D").key("role", "2").key("att", att)
                 .key("sdl", sdl).key("sdt", sdt).key("buf", buf));
        load(0);
        QFETCH(QString, attText);
        QFETCH(QString, sdlText);
        QFETCH(QString, sdtText);
        QFETCH(QString, latencyText);
        QCOMPARE(text("lblAttenDB"), localised(attText));
        QCOMPARE(text("lblSilDetLevel"), localised(sdlText));
        QCOMPARE(text("lblSilDetTime"), localised(sdtText));
        QCOMPARE(text("lblLatency"), localised(latencyText));
    }

    void encoderFirstLoadTextsMatchTheBars()
    {
        // An encoder's record sets no scroll bar; the greyed texts still tell where the bars stand.
        open(IniFixture().element(fixtureElementKey(1), "enc", 1, "127.0.20.1"));
        load(0);
        // Reading the threshold bar back as 1 confirms that the record left it where it starts, so
        // -49.8dBu is that position's text.
        QCOMPARE(value("scrlSilDetLevel"), 1);
        QCOMPARE(text("lblSilDetLevel"), localised("-49.8dBu"));
        QCOMPARE(text("lblSilDetTime"), localised("0.5Sec"));
        QCOMPARE(text("lblAttenDB"), localised("0 dB"));
        QCOMPARE(text("lblLatency"), QString("2.5mS"));
    }

    void latencyFollowsBufferAndLowLatency()
    {
        open(IniFixture().element(fixtureElementKey(1), "dec", 2, "127.0.20.1").key("buf", "0"));
        load(0);
        QCOMPARE(text("lblLatency"), QString("5mS"));
        child<QCheckBox>("chkSFNEnabled")->click();
        QCOMPARE(text("lblLatency"), QString("5mS")); // ticking SFN alone changes nothing yet
        // With SFN now ticked, buffer 2 gives 2.5 + 2 × 2.5 = 7.5 mS, where an unticked box would
        // give 5 + 2 × 2.5 = 10 mS. So the buffer change recomputes the text with SFN counted.
        child<QScrollBar>("scrlBuffer")->setValue(2);
        QCOMPARE(text("lblLatency"), localised("7.5mS"));
        // Low latency on top of SFN halves the step, giving 2.5 + 2 × 1.25 = 5 mS. The box's state
        // is also mirrored into the station's LowLatencyOption both when ticked and when unticked.
        child<QCheckBox>("chkLowLatency")->click();
        QVERIFY(m_window->station().LowLatencyOption);
        QCOMPARE(text("lblLatency"), localised("5mS"));
        child<QCheckBox>("chkLowLatency")->click();
        QVERIFY(!m_window->station().LowLatencyOption);
    }

    void gpsdoCountsAsSfn()
    {
        open(IniFixture().element(fixtureElementKey(1), "dec", 2, "127.0.20.1").key("buf", "0"));
        // Setting GPSDOVersion before load(0) lets the load's own latency text reflect it. Buffer
        // 0 then shows 2.5mS, as with SFN ticked, where plain would show 5mS.
        m_window->station().GPSDOVersion = true;
        load(0);
        QCOMPARE(text("lblLatency"), localised("2.5mS"));
    }

    void movingAttenuationDoesNotStore()
    {
        open(IniFixture().element(fixtureElementKey(1), "dec", 2, "127.0.20.1"));
        load(0);
        // One page step down moves the bar from the record's 200 to 190, a page step of 10. The
        // text follows as (190 − 255) × 0.5 = −32.5 dB.
        child<QScrollBar>("scrlAtten")->triggerAction(QAbstractSlider::SliderPageStepSub);
        QCOMPARE(value("scrlAtten"), 190);
        QCOMPARE(text("lblAttenDB"), localised("-32.5 dB"));
        // The record still holds 200, because moving the bar changes only the panel.
        QCOMPARE(stored(1, "att"), QString("200"));
        QCOMPARE(m_window->panel()->readValues().atten, 190); // so the push sees the difference
    }

    void silenceModeEnabling_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("auto detect") << 2 << 0 << true;
        QTest::newRow("force internal") << 2 << 1 << false;
        QTest::newRow("force external") << 2 << 2 << false;
        // The encoder's mode list is itself disabled, so nothing comes back to life.
        QTest::newRow("encoder back to auto detect") << 1 << 0 << false;
    }
    void silenceModeEnabling()
    {
        QFETCH(int, role);
        QFETCH(int, mode);
        QFETCH(bool, enabled);
        // Every row stores sdm 1, which the decoder row list names force internal. Role 1 is an
        // encoder and role 2 a decoder.
        open(IniFixture().element(fixtureElementKey(1), "elem", role, "127.0.20.1").key("sdm", "1"));
        load(0);
        auto *modes = child<QComboBox>("cmbSilDetMode");
        QCOMPARE(modes->currentIndex() == 1, role == 2); // an encoder's stored mode is not loaded
        // Leave the row's mode from another one, so the handler has to act.
        modes->setCurrentIndex(mode == 0 ? 1 : 0);
        modes->setCurrentIndex(mode);
        // Both bars, their value texts, Label24 and Label26 must all share the enabled state
        // expected for the chosen mode.
        for (const char *name : {"scrlSilDetLevel", "scrlSilDetTime", "lblSilDetLevel", "lblSilDetTime", "Label24", "Label26"})
            QCOMPARE(this->enabled(name), enabled);
    }

    void txClickReadsTheStoredAddress()
    {
        // Element 1 is an encoder and element 2 a decoder; load(0) and load(1) show them in that
        // order.
        open(IniFixture()
                 .element(fixtureElementKey(1), "enc", 1, "127.0.20.1")
                 .element(fixtureElementKey(2), "dec", 2, "127.0.20.2"));
        load(0);
        auto *tx = child<QComboBox>("cmbAudioTX");
        tx->setCurrentIndex(0);
        // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
        // test emits it itself to run the click handler.
        emit tx->activated(0);
        // For the encoder, index 0 captions the field Decoder IP and index 1 Multicast IP. Each
        // time, the address comes from the stored record rather than from what the field held.
        QCOMPARE(text("Label7"), QString("Decoder IP:"));
        QCOMPARE(text("txtRemoteIP"), QString("127.0.0.200"));
        tx->setCurrentIndex(1);
        emit tx->activated(1);
        QCOMPARE(text("Label7"), QString("Multicast IP:"));
        QCOMPARE(text("txtRemoteIP"), QString("239.1.2.3"));

        load(1);
        // The typed address is in no record. Activating index 0 on the decoder keeps both the
        // typed address and the Multicast IP caption, so the decoder's panel does not switch on
        // this choice.
        child<QLineEdit>("txtRemoteIP")->setText("239.9.9.9");
        tx->setCurrentIndex(0);
        emit tx->activated(0);
        QCOMPARE(text("Label7"), QString("Multicast IP:"));
        QCOMPARE(text("txtRemoteIP"), QString("239.9.9.9"));
    }

    void addressColouring_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("red");
        for (const char *f : {"txtElementIP", "txtElementMask", "txtElementGW", "txtRemoteIP"}) {
            QTest::addRow("%s invalid", f) << f << "192.168.1.300" << true;
            QTest::addRow("%s valid", f) << f << "192.168.1.30" << false;
            QTest::addRow("%s empty", f) << f << "" << false;
        }
    }
    void addressColouring()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, red);
        open(IniFixture().element(fixtureElementKey(1), "dec", 2, "127.0.20.1"));
        load(0);
        auto *edit = child<QLineEdit>(field.toLatin1().constData());
        edit->clear();
        // Typing x first turns the field red. The valid and empty rows then show that setText
        // clears the colour, rather than the colour never having been set.
        QTest::keyClicks(edit, "x");
        QCOMPARE(edit->palette().color(QPalette::Base), widgets::kInvalidFieldColour);
        edit->setText(typed);
        // QApplication::palette(edit) gives the default palette for the field's class, the colour
        // an accepted field goes back to.
        const QColor expected = red ? widgets::kInvalidFieldColour : QApplication::palette(edit).color(QPalette::Base);
        QCOMPARE(edit->palette().color(QPalette::Base), expected);
        QCOMPARE(widgets::kInvalidFieldColour, QColor(255, 128, 128));
    }

    void nameIsUpperCasedOnLeaving()
    {
        open(IniFixture().element(fixtureElementKey(1), "dec", 2, "127.0.20.1"));
        load(0);
        auto *name = child<QLineEdit>("txtElementName");
        name->clear();
        QTest::keyClicks(name, "abcdefghijklmnopq"); // the 17th character does not go in
        QCOMPARE(name->text(), QString("abcdefghijklmnop"));
        // Sending the focus-out event straight to the field runs the upper-casing without the
        // window needing real keyboard focus, which a test run may lack.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(name, &out);
        QCOMPARE(name->text(), QString("ABCDEFGHIJKLMNOP"));
    }

    void focusSelectsAll_data()
    {
        QTest::addColumn<QString>("field");
        for (const char *f : {"txtElementName", "txtElementIP", "txtElementMask", "txtElementGW", "txtRemoteIP"})
            QTest::newRow(f) << f;
    }
    void focusSelectsAll()
    {
        QFETCH(QString, field);
        open(IniFixture().element(fixtureElementKey(1), "dec", 2, "127.0.20.1"));
        load(0);
        auto *edit = child<QLineEdit>(field.toLatin1().constData());
        // An address is typed into every field, the name included, since only the selection is
        // checked.
        edit->setText("239.1.2.3");
        // deselect makes sure nothing is selected beforehand, so any selection found afterwards
        // comes from the focus handling.
        edit->deselect();
        // A mouse click gives the focus without QLineEdit selecting anything by itself.
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(edit, &in);
        // QTRY_COMPARE processes events until the text matches or its timeout ends, so a selection
        // made after the event returns still counts.
        QTRY_COMPARE(edit->selectedText(), QString("239.1.2.3"));
    }

    void readValuesMirrorsTheControls()
    {
        open(IniFixture().element(fixtureElementKey(1), "dec", 2, "127.0.20.1").key("sdm", "2").key("llo", "1"));
        load(0);
        // readValues reports what the controls hold, as the attenuation test shows with 190
        // against a stored 200. Here it mirrors load(0), with sdm 2 and llo 1 taken from the keys
        // above.
        const provisioning::PanelValues v = m_window->panel()->readValues();
        QCOMPARE(v.elementMac, QString("2E:8B:F2:00:00:01"));
        QCOMPARE(v.role, store::Role::Decoder);
        QCOMPARE(v.name, QString("DEC"));
        QCOMPARE(v.ip, QString("127.0.20.1"));
        QCOMPARE(v.remoteIp, QString("239.1.2.3"));
        QCOMPARE(v.atten, 200);
        QCOMPARE(v.buffer, 10);
        QCOMPARE(v.silDetMode, 2);
        QCOMPARE(v.lowLatency, 1);
        QCOMPARE(v.sfn, 0);
        QCOMPARE(v.audioType, 0);
    }
};

// QTEST_MAIN creates a QApplication, which the panel's widgets need, and runs each private slot as
// a test.
QTEST_MAIN(TestPanelControls)
#include "tst_panel_controls.moc"
