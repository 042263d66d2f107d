// Loading an element into the properties panel: what each role shows, damaged and missing values,
// the write-back of a too low attenuation. What the controls do by themselves is in tst_panel_controls.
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

// m_boxes collects the message boxes the window raises, so tests count them and read their icon,
// title, buttons and text.
class TestPanel : public PanelTestBase
{
    Q_OBJECT
private slots:
    // QtTest calls init and cleanup around every test function and every data row, so
    // setUpPanelTest runs again for each row.
    void init() { setUpPanelTest(); }
    void cleanup() { tearDownPanelTest(); }

    void initialState()
    {
        // The fixture holds an element, but nothing calls load(), so everything below is the
        // panel's state at start.
        open(IniFixture().element(fixtureElementKey(1), "a", 1, "127.0.20.1"));
        QCOMPARE(text("lblElementType"), QString("-"));
        QCOMPARE(text("lblElementMAC"), QString("-"));
        QVERIFY(hidden("scrlAtten"));
        QVERIFY(!hidden("cmbAudioInput"));
        QVERIFY(!enabled("scrlBuffer"));
        QCOMPARE(text("lblSilDetLevel"), QString("0dBu"));
        QCOMPARE(text("lblSilDetTime"), QString("0Sec"));
        QCOMPARE(text("lblLatency"), QString("0mS")); // a clear shows "-mS", the start does not
        QCOMPARE(text("lblAttenDB"), QString("dB"));
        for (const char *name : {"lblSerialNumber", "lblVersion"})
            QCOMPARE(text(name), QString("-"));
        for (const char *name : {"cmbAudioType", "cmbAudioInput", "cmbAudioTX"})
            QCOMPARE(index(name), -1);
        // The attenuation bar starts at its maximum of 255. Its minimum of 14 is the floor that
        // the write-back tests raise lower stored values to.
        QCOMPARE(value("scrlAtten"), 255);
        QCOMPARE(value("scrlSilDetLevel"), 1);
        QCOMPARE(value("scrlSilDetTime"), 1);
        QCOMPARE(child<QPushButton>("cmdPing")->palette().color(QPalette::Button), diagnostics::kPingIdleColour);
        QVERIFY(!m_window->station().currentElement());
        QCOMPARE(child<QScrollBar>("scrlAtten")->minimum(), 14);
        QCOMPARE(child<QScrollBar>("scrlAtten")->maximum(), 255);
        QCOMPARE(child<QScrollBar>("scrlAtten")->pageStep(), 10);
        QCOMPARE(child<QScrollBar>("scrlSilDetLevel")->maximum(), 154);
        QCOMPARE(child<QScrollBar>("scrlSilDetTime")->maximum(), 220);
        QCOMPARE(child<QLineEdit>("txtVLAN_Audio")->text(), QString("1"));
        QVERIFY(!enabled("txtVLAN_OM"));
        // 15 characters fit the longest dotted IPv4 address, 255.255.255.255.
        QCOMPARE(child<QLineEdit>("txtElementName")->maxLength(), 16);
        for (const char *name : {"txtElementIP", "txtElementMask", "txtElementGW", "txtRemoteIP"})
            QCOMPARE(child<QLineEdit>(name)->maxLength(), 15);
        QCOMPARE(child<QPushButton>("cmdPing")->text(), QString("<Unknown>"));
        QVERIFY(!enabled("cmdGetStats"));
        QVERIFY(!enabled("cmdAdjust"));
    }

    void loadsADecoder()
    {
        // A full decoder record (role 2) with sfn on. Both sdl 154 and sdt 220 sit at their bars'
        // maxima.
        open(IniFixture()
                 .section(fixtureElementKey(1))
                 .key("name", "HILLTOP").key("ip", "127.0.20.5").key("mask", "255.255.255.0").key("gw", "127.0.20.254")
                 .key("type", "1").key("role", "2").key("multi", "239.1.2.3").key("att", "254").key("buf", "10")
                 .key("sdl", "154").key("sdt", "220").key("sdm", "1").key("sn", "SN77").key("sfn", "1").key("llo", "0"));
        load(0);
        // No box is raised: att 254 is within range, so nothing is written back and nothing is
        // damaged.
        QVERIFY(m_boxes->isEmpty());
        QCOMPARE(text("lblElementType"), QString("DECODER"));
        QCOMPARE(text("lblElementMAC"), QString("2E:8B:F2:00:00:01"));
        QCOMPARE(text("txtElementName"), QString("HILLTOP"));
        QCOMPARE(text("txtElementIP"), QString("127.0.20.5"));
        QCOMPARE(text("lblVersion"), QString("2.00")); // no "ver" stored
        QCOMPARE(text("lblSerialNumber"), QString("SN77"));
        QCOMPARE(index("cmbAudioType"), 1);
        // For a decoder, Label7 names the multicast address field.
        QCOMPARE(text("Label7"), QString("Multicast IP:"));
        QCOMPARE(text("txtRemoteIP"), QString("239.1.2.3"));
        QCOMPARE(text("Label9"), QString("Audio atten:"));
        QVERIFY(!hidden("scrlAtten"));
        QVERIFY(!hidden("lblAttenDB"));
        QVERIFY(hidden("cmbAudioInput"));
        QVERIFY(hidden("cmbAudioTX"));
        QVERIFY(!hidden("lblUnicastMulticast"));
        QCOMPARE(text("lblUnicastMulticast"), QString("Unicast / Multicast"));
        QVERIFY(enabled("scrlBuffer"));
        QCOMPARE(value("scrlAtten"), 254);
        QCOMPARE(text("lblAttenDB"), localised("-0.5 dB"));
        QCOMPARE(value("scrlBuffer"), 10);
        QCOMPARE(text("lblLatency"), QString("27.5mS")); // SFN on: 2.5 x 10 + 2.5
        QCOMPARE(text("lblSilDetLevel"), QString("-6dBu"));
        QCOMPARE(text("lblSilDetTime"), localised("100.1Sec"));
        QCOMPARE(index("cmbSilDetMode"), 1);
        QVERIFY(!enabled("scrlSilDetLevel")); // forced mode greys the detector's settings
        QVERIFY(enabled("cmbSilDetMode"));
        QVERIFY(enabled("cmdGetStats"));
        QVERIFY(enabled("cmdAdjust")); // SFN decoder
        QCOMPARE(child<QPushButton>("cmdPing")->text(), QString("<Click to test>"));
        // Loading also sets the station's current element and section. Other tests here read these
        // to tell whether a load took effect.
        QCOMPARE(m_window->station().currentElement(),
                 std::optional(station::CurrentElement{"2E:8B:F2:00:00:01", store::Role::Decoder}));
        QCOMPARE(m_window->station().currentSection(), fixtureElementKey(1));
    }

    // tx picks multicast (1) or unicast (0). The label and the address in txtRemoteIP follow it.
    void loadsAnEncoder_data()
    {
        QTest::addColumn<QString>("tx");
        QTest::addColumn<QString>("label7");
        QTest::addColumn<QString>("remote");
        QTest::newRow("multicast") << "1" << "Multicast IP:" << "239.1.2.3";
        QTest::newRow("unicast") << "0" << "Decoder IP:" << "127.0.0.200";
    }
    void loadsAnEncoder()
    {
        QFETCH(QString, tx);
        QFETCH(QString, label7);
        QFETCH(QString, remote);
        // An encoder (role 1) with sfn on and bound 1, which selects index 1 in cmbEncoders.
        open(IniFixture()
                 .element(fixtureElementKey(1), "studio", 1, "127.0.20.1")
                 .key("tx", tx).key("sfn", "1").key("bound", "1"));
        load(0);
        QCOMPARE(text("lblElementType"), QString("ENCODER"));
        QCOMPARE(index("cmbAudioTX"), tx.toInt());
        QCOMPARE(index("cmbAudioInput"), 1);
        QCOMPARE(index("cmbEncoders"), 1);
        QCOMPARE(text("Label7"), label7);
        QCOMPARE(text("txtRemoteIP"), remote);
        QCOMPARE(text("Label9"), QString("Audio source:"));
        QVERIFY(hidden("scrlAtten"));
        QVERIFY(!hidden("cmbAudioTX"));
        QVERIFY(hidden("lblUnicastMulticast"));
        // For an encoder the buffer bar reads 0 and is disabled.
        QCOMPARE(value("scrlBuffer"), 0);
        QVERIFY(!enabled("scrlBuffer"));
        QCOMPARE(text("lblLatency"), QString("2.5mS")); // the encoder's fixed text
        QVERIFY(!enabled("cmbSilDetMode"));
        QVERIFY(!enabled("scrlSilDetLevel"));
        QVERIFY(!enabled("cmdAdjust")); // SFN on an encoder does not enable the adjustment
    }

    void unknownRoleTouchesNoRoleControls()
    {
        // Element 1 is a decoder and is loaded first to put a value on the attenuation bar.
        // Element 2 has role 3, which is neither encoder nor decoder.
        open(IniFixture()
                 .element(fixtureElementKey(1), "dec", 2, "127.0.20.1")
                 .section(fixtureElementKey(2)).key("name", "ODD").key("role", "3").key("att", "20").key("sfn", "1"));
        load(0);
        QCOMPARE(value("scrlAtten"), 200);
        load(1);
        QCOMPARE(text("lblElementType"), QString("UNKNOWN"));
        // The bar keeps element 1's value, so loading an unknown role leaves the role's controls
        // as they were.
        QCOMPARE(value("scrlAtten"), 200);
        QCOMPARE(text("Label9"), QString("Audio atten:"));
        QVERIFY(!enabled("cmdAdjust"));
        // The stored 20 is left untouched in the file and never reaches the bar.
        QCOMPARE(stored(2, "att"), QString("20"));
    }

    void attBelowMinimumIsWrittenBack_data()
    {
        QTest::addColumn<QString>("att");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("storedAfter");
        // Values below 14 are raised to 14, both on the bar and in the file. So are a missing key
        // (read as 0) and text that is not a number. Values of 14 and above are kept.
        QTest::newRow("10 becomes 14") << "10" << 14 << "14";
        QTest::newRow("missing reads 0, becomes 14") << "" << 14 << "14";
        QTest::newRow("14 stays") << "14" << 14 << "14";
        QTest::newRow("200 stays") << "200" << 200 << "200";
        QTest::newRow("corrupted text is repaired") << "loud" << 14 << "14";
    }
    void attBelowMinimumIsWrittenBack()
    {
        QFETCH(QString, att);
        QFETCH(int, shown);
        QFETCH(QString, storedAfter);
        IniFixture fixture;
        fixture.section(fixtureElementKey(1)).key("name", "D").key("role", "2");
        // The empty row leaves the key out entirely instead of storing an empty value.
        if (!att.isEmpty())
            fixture.key("att", att);
        open(fixture);
        // The file is read before loading, so an unneeded rewrite would show as a byte difference.
        const QByteArray before = readTextFile(m_db).toUtf8();
        load(0);
        QCOMPARE(value("scrlAtten"), shown);
        QCOMPARE(stored(1, "att"), storedAfter);
        if (att == storedAfter) // nothing to correct: the file is not rewritten
            QCOMPARE(readTextFile(m_db).toUtf8(), before);
    }

    void encoderGetsNoAttWriteBack()
    {
        // att 3 is below the floor of 14, yet an encoder's record keeps it; only the decoder rows
        // above are raised.
        open(IniFixture().section(fixtureElementKey(1)).key("role", "1").key("att", "3"));
        load(0);
        QCOMPARE(stored(1, "att"), QString("3"));
    }

    void failedWriteBackIsTold()
    {
        // att 5 forces a write-back to 14.
        open(IniFixture().section(fixtureElementKey(1)).key("role", "2").key("att", "5"));
        // With owner read only, the write-back fails.
        QVERIFY(QFile::setPermissions(m_db, QFileDevice::ReadOwner));
        load(0);
        // The failure is reported in one Critical box naming the database file, and the load goes
        // on.
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->last().icon, platform::MessageIcon::Critical);
        QVERIFY2(m_boxes->last().text.contains(m_db), qPrintable(m_boxes->last().text));
        QCOMPARE(value("scrlAtten"), 14); // the panel still loads
        QCOMPARE(text("lblElementType"), QString("DECODER"));
        // Write permission is given back at the end. A failing check above returns early and skips
        // this line.
        QFile::setPermissions(m_db, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void refusedRecordKeepsThePanel()
    {
        IniFixture fixture;
        fixture.element(fixtureElementKey(1), "good", 2, "127.0.20.1");
        fixture.section(fixtureElementKey(2)).key("role", "1");
        // One more junk key than kMaxRecordEntries, on top of role, puts element 2's record over
        // the limit, so it is refused.
        for (int i = 0; i < store::kMaxRecordEntries + 1; ++i)
            fixture.key(QString("junk%1").arg(i), "x");
        open(fixture);
        load(0);
        load(1);
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->last().icon, platform::MessageIcon::Critical);
        QCOMPARE(m_boxes->last().text, QString("The data stored in your computer about this element, is corrupted "
                                               "(1).\nCannot load this element info."));
        // After the refused load, the panel and the current element still show element 1.
        QCOMPARE(text("lblElementMAC"), QString("2E:8B:F2:00:00:01"));
        QCOMPARE(text("lblElementType"), QString("DECODER"));
        QCOMPARE(m_window->station().currentElement(),
                 std::optional(station::CurrentElement{"2E:8B:F2:00:00:01", store::Role::Decoder}));
    }

    void corruptedNumbersLoadWithDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("expected");
        // Every key first gets a good value, and the bad key is added last. The expected numbers
        // are what the panel falls back to for the bad value.
        QTest::newRow("buf text") << "buf" << "lots" << "scrlBuffer" << 1;
        QTest::newRow("buf past the maximum") << "buf" << "99" << "scrlBuffer" << 1;
        QTest::newRow("sdl zero") << "sdl" << "0" << "scrlSilDetLevel" << 37;
        QTest::newRow("sdt past the maximum") << "sdt" << "400" << "scrlSilDetTime" << 43;
        QTest::newRow("sdm past the list") << "sdm" << "7" << "cmbSilDetMode" << 0;
        // -1 means no audio type is selected.
        QTest::newRow("type text") << "type" << "stereo" << "cmbAudioType" << -1;
        QTest::newRow("type negative") << "type" << "-5" << "cmbAudioType" << -1;
        // att 300 falls to the floor of 14. This is the only row allowed a message box.
        QTest::newRow("att past the maximum") << "att" << "300" << "scrlAtten" << 14;
        QTest::newRow("sfn two") << "sfn" << "2" << "chkSFNEnabled" << 0;
        QTest::newRow("llo text") << "llo" << "on" << "chkLowLatency" << 0;
        QTest::newRow("bound past the list") << "bound" << "40" << "cmbEncoders" << 0;
    }
    void corruptedNumbersLoadWithDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QString, bad);
        QFETCH(QString, control);
        QFETCH(int, expected);
        open(IniFixture()
                 .section(fixtureElementKey(1)).key("name", "D").key("role", "2").key("att", "200").key("buf", "5")
                 .key("sdl", "50").key("sdt", "50").key("sdm", "1").key("type", "1").key("sfn", "1").key("llo", "1")
                 .key("bound", "0")
                 .key(key, bad));
        m_window->Load_Selected_Element(); // nothing selected: changes nothing
        QCOMPARE(text("lblElementType"), QString("-"));
        load(0);
        // Reloads the same element, so the fallback must hold for a second load too.
        m_window->Load_Selected_Element();
        // Bad values load without a box, except att.
        QVERIFY(m_boxes->isEmpty() || key == "att");
        QCOMPARE(text("lblElementType"), QString("DECODER"));
        const QByteArray name = control.toLatin1();
        int actual = 0;
        // The control is looked up as a scroll bar, then a combo box, then a check box. A checked
        // box counts as 1.
        if (auto *bar = m_window->findChild<QScrollBar *>(control))
            actual = bar->value();
        else if (auto *combo = m_window->findChild<QComboBox *>(control))
            actual = combo->currentIndex();
        else
            actual = child<QCheckBox>(name.constData())->isChecked() ? 1 : 0;
        QCOMPARE(actual, expected);
    }

    void damagedFieldsAreMarked_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("tipEnd"); // what the tooltip says happens to it
        // Seven rows expect this ending. Only att differs, because its stored text was already
        // replaced at load.
        const QString saveWrites = "\"Save changes\" writes what the panel shows.";
        QTest::newRow("buf past the maximum") << "buf" << "99" << "scrlBuffer" << saveWrites;
        QTest::newRow("sdl not a number") << "sdl" << "abc" << "scrlSilDetLevel" << saveWrites;
        QTest::newRow("sdm past the list") << "sdm" << "7" << "cmbSilDetMode" << saveWrites;
        QTest::newRow("sdt zero") << "sdt" << "0" << "scrlSilDetTime" << saveWrites;
        QTest::newRow("type text") << "type" << "stereo" << "cmbAudioType" << saveWrites;
        QTest::newRow("sfn two") << "sfn" << "2" << "chkSFNEnabled" << saveWrites;
        QTest::newRow("llo text") << "llo" << "on" << "chkLowLatency" << saveWrites;
        QTest::newRow("att past the maximum, stored again as the minimum")
            << "att" << "300" << "scrlAtten" << "14 was stored in its place when the element was loaded.";
    }
    void damagedFieldsAreMarked()
    {
        QFETCH(QString, key);
        QFETCH(QString, bad);
        QFETCH(QString, control);
        QFETCH(QString, tipEnd);
        // Element 1 holds the one bad key; element 2 is a sound decoder used to check that the
        // marks clear.
        open(IniFixture()
                 .element(fixtureElementKey(1), "damaged", 2, "127.0.55.1").key(key, bad)
                 .element(fixtureElementKey(2), "sound", 2, "127.0.55.2"));
        // The list includes cmbAudioInput and cmbAudioTX, which no row damages, so any mark on
        // them fails the test.
        const char *controls[] = {"cmbAudioType", "scrlAtten", "scrlBuffer", "scrlSilDetLevel", "scrlSilDetTime",
                                  "cmbSilDetMode", "chkSFNEnabled", "chkLowLatency", "cmbAudioInput", "cmbAudioTX"};
        // Tooltips are taken before any load, to compare against after loading the sound element.
        QHash<QString, QString> ownTips;
        for (const char *name : controls)
            ownTips.insert(name, child<QWidget>(name)->toolTip());

        load(0);
        QVERIFY(m_boxes->isEmpty());
        for (const char *name : controls) {
            QWidget *w = child<QWidget>(name);
            // Exactly the damaged control is marked, both by showsInvalid and by its button
            // colour.
            QCOMPARE(widgets::showsInvalid(w), control == name);
            QCOMPARE(w->palette().color(QPalette::Button) == widgets::kInvalidFieldColour, control == name);
        }
        const QString tip = child<QWidget>(control.toLatin1().constData())->toolTip();
        // The tooltip quotes the raw stored text in double quotes.
        QVERIFY2(tip.contains(QString("\"%1\"").arg(bad)), qPrintable(tip));
        QVERIFY2(tip.endsWith(tipEnd), qPrintable(tip));
        // One damaged value is recorded for the one bad key.
        QCOMPARE(m_window->panel()->damagedValues().size(), 1);

        // The next element is sound: every mark and tooltip is as it was.
        load(1);
        for (const char *name : controls) {
            QVERIFY2(!widgets::showsInvalid(child<QWidget>(name)), name);
            // Loading the sound element must bring back each original tooltip, not leave the
            // damaged one.
            QCOMPARE(child<QWidget>(name)->toolTip(), ownTips.value(name));
        }
        QVERIFY(m_window->panel()->damagedValues().isEmpty());
    }

    void saveAsksAboutDamagedValues_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("damaged record") << true;
        QTest::newRow("sound record") << false;
    }
    void saveAsksAboutDamagedValues()
    {
        // Nothing edited: the question still says Save will write what the record holds damaged.
        QFETCH(bool, damaged);
        IniFixture fixture;
        fixture.element(fixtureElementKey(1), "hilltop", 2, "127.0.55.1");
        // Three bad fields in one record. The question lists them as buffer, threshold, then mode.
        if (damaged)
            fixture.key("buf", "99").key("sdl", "abc").key("sdm", "7");
        open(fixture);
        load(0);
        // The snapshot is taken after loading, so the comparison covers only what Save does.
        const QByteArray before = readTextFile(m_db).toUtf8();
        m_window->findChild<QAction *>("tbSaveChanges")->trigger(); // answered No
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->last().title, QString("Send configuration"));
        QCOMPARE(m_boxes->last().buttons, platform::MessageButtons::YesNo);
        QString expected = "This configuration will be sent to selected Network Element and\n"
                           "will also be saved to local database in your computer. \nAre you sure?";
        // The damaged part is added after a blank line. A sound record gets only the plain
        // question.
        if (damaged)
            expected += "\n\nThe stored record of this element is damaged; Save also writes these fields as the "
                        "panel shows them:\n"
                        "Buffer size: the record holds \"99\"\n"
                        "Threshold: the record holds \"abc\"\n"
                        "Silence detector mode: the record holds \"7\"";
        QCOMPARE(m_boxes->last().text, expected);
        // After No, the file is byte for byte as it was.
        QCOMPARE(readTextFile(m_db).toUtf8(), before);
    }

    void nonNumericRoleLoadsAsUnknown()
    {
        // A role that is not a number loads as UNKNOWN instead of refusing the record, and the
        // name still loads.
        open(IniFixture().section(fixtureElementKey(1)).key("name", "X").key("role", "decoder"));
        load(0);
        QCOMPARE(text("lblElementType"), QString("UNKNOWN"));
        QCOMPARE(text("txtElementName"), QString("X"));
    }

    void selectedElementAlsoLoadsSharedKeysForDecoder()
    {
        // After a push the reload sets input, tx and bound for every role; a click does not for a decoder.
        open(IniFixture()
                 .element(fixtureElementKey(1), "enc", 1, "127.0.20.1")
                 .section(fixtureElementKey(2)).key("role", "2").key("input", "0").key("tx", "0").key("att", "100"));
        // Loading the encoder sets cmbAudioInput to index 1.
        load(0);
        QCOMPARE(index("cmbAudioInput"), 1);
        load(1);
        // Selecting the decoder leaves cmbAudioInput where the encoder put it, even though the
        // record holds input 0.
        QCOMPARE(index("cmbAudioInput"), 1);
        // Load_Selected_Element does read input and tx for a decoder, so both combos move to 0.
        m_window->Load_Selected_Element();
        QCOMPARE(index("cmbAudioInput"), 0);
        QCOMPARE(index("cmbAudioTX"), 0);
    }

    void refreshClearsThePanel()
    {
        open(IniFixture().element(fixtureElementKey(1), "dec", 2, "127.0.20.1"));
        load(0);
        // The clear after a refresh differs from the start in latency: it shows "-mS" where the
        // start shows "0mS".
        m_window->Refresh_Element_List();
        for (const char *name : {"lblElementType", "lblElementMAC", "lblSerialNumber", "lblVersion"})
            QCOMPARE(text(name), QString("-"));
        QCOMPARE(text("lblLatency"), QString("-mS"));
        QCOMPARE(text("txtElementName"), QString());
        QCOMPARE(text("txtRemoteIP"), QString());
        QCOMPARE(index("cmbAudioType"), -1);
        QCOMPARE(index("cmbAudioTX"), -1);
        QCOMPARE(child<QPushButton>("cmdPing")->text(), QString("<Unknown>"));
        QCOMPARE(child<QPushButton>("cmdPing")->palette().color(QPalette::Button), diagnostics::kPingIdleColour);
        QVERIFY(!m_window->station().currentElement());
    }
};

// The panel's widgets need a full QApplication, so the GUI main is used.
QTEST_MAIN(TestPanel)
#include "tst_panel.moc"
