// What the main window tells the operator about its state: a cleared panel that looks cleared,
// edits that are marked and never thrown away unasked, and the status bar's element and last action.
#include "inifixture.h"
#include "messageboxrecorder.h"
#include "stationfixture.h"

#include "mainwindow/elementtree.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/propertiespanel.h"
#include "mainwindow/statustexts.h"
#include "platform/timing.h"
#include "store/elementrecord.h"
#include "store/inistore.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>
#include <QtTest>

using platform::MessageAnswer;

namespace {

// Address and ports of the simulated station used by statusAfterSave; the decoder lives in the
// same loopback range.
const char kStation[] = "127.0.91.1";
const char kDecoder[] = "127.0.91.10";
constexpr quint16 kSnmpPort = 16191;
constexpr quint16 kDelayPort = 16192;

// Every control a cleared panel must show disabled. clearedPanelIsDisabled checks each name after
// start, Refresh and Delete.
const char *const kEditingControls[] = {"txtElementName", "txtElementIP",    "txtElementMask",  "txtElementGW",
                                        "txtRemoteIP",    "cmbAudioType",    "cmbAudioInput",   "cmbAudioTX",
                                        "chkSFNEnabled",  "chkLowLatency",   "scrlAtten",       "scrlBuffer",
                                        "scrlSilDetLevel", "scrlSilDetTime", "cmbSilDetMode",   "cmbEncoders"};

// A missing label yields a "<no name>" placeholder instead of a null dereference, so a failing
// comparison names the label that was not found.
QString statusText(const mainwindow::MainWindow &w, const char *name)
{
    auto *label = w.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// Tree nodes carry their element's MAC in Qt::UserRole; tests compare nodes and the MAC label by
// this string.
QString mac(const QModelIndex &node)
{
    return node.data(Qt::UserRole).toString();
}

// "TEXT, HH:MM:SS" with a time of the last few seconds (the clock may turn over once meanwhile).
bool endsWithRecentTime(const QString &text, const QString &expectedStart)
{
    // Captures everything before the last ", " and a trailing HH:MM:SS time. The text before it
    // must equal expectedStart exactly.
    static const QRegularExpression pattern(QStringLiteral("^(.*), (\\d\\d:\\d\\d:\\d\\d)$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch() || match.captured(1) != expectedStart)
        return false;
    const QTime at = QTime::fromString(match.captured(2), QStringLiteral("HH:mm:ss"));
    // Over midnight secsTo goes negative. For example, from 23:59:50 to 00:00:05 it gives -86385,
    // and adding 86400 gives 15 seconds, which is within the 60-second limit.
    const int ago = at.secsTo(QTime::currentTime());
    return at.isValid() && (ago >= 0 ? ago : ago + 86400) < 60;
}

} // namespace

class TestMainWindowState : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test function and data row, giving each a fresh directory. nms.ini is only
    // a path here until a test writes it.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = m_dir->filePath("nms.ini");
    }

    void clearedPanelIsDisabled_data();
    void clearedPanelIsDisabled();
    void emptyListShowsHowToAdd();
    void statusTexts_data();
    void statusTexts();
    void editsMarkTheWindow();
    void discardQuestion_data();
    void discardQuestion();
    void noQuestionWithoutEdits();
    void statusAfterDelete_data();
    void statusAfterDelete();
    void statusAfterSave_data();
    void statusAfterSave();
    void loadedElementRemovedByAnotherWriter_data();
    void loadedElementRemovedByAnotherWriter();
    void unreadableDatabaseIsNoRemoval();

private:
    // Two elements, role 2 then role 1. Tree node 0 shows HILLTOP and node 1 STUDIO, as the tests
    // below rely on.
    void writeTwoElements()
    {
        QVERIFY(IniFixture()
                    .element(fixtureElementKey(1), "hilltop", 2, "127.0.91.2")
                    .element(fixtureElementKey(2), "studio", 1, "127.0.91.3")
                    .write(m_db));
    }
    // Returns null when the tree has no such node, so each caller's QVERIFY(w) stops the test
    // rather than dereferencing.
    std::unique_ptr<mainwindow::MainWindow> openAndLoad(int node)
    {
        auto w = std::make_unique<mainwindow::MainWindow>(store::ElementDatabase(m_db));
        w->Load_Config();
        const QModelIndex item = w->tree()->node(node);
        if (!item.isValid())
            return nullptr;
        w->tree()->setCurrentIndex(item);
        w->Load_Element(item);
        return w;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
};

void TestMainWindowState::clearedPanelIsDisabled_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("at start") << "start";
    QTest::newRow("after Refresh") << "refresh";
    QTest::newRow("after Delete") << "delete";
}

void TestMainWindowState::clearedPanelIsDisabled()
{
    QFETCH(QString, how);
    writeTwoElements();
    MessageBoxRecorder boxes;
    auto w = openAndLoad(0);
    QVERIFY(w);
    w->show();
    for (const char *name : {"txtElementName", "txtElementIP", "cmbAudioType", "scrlAtten", "scrlSilDetLevel"})
        QVERIFY2(w->findChild<QWidget *>(name)->isEnabled(), name);
    QVERIFY(w->panel()->isElementLoaded());
    QVERIFY(!w->findChild<QLabel *>("lblNoElement")->isVisible());

    // Replacing the pointer destroys the loaded window; the new one is configured but never loads
    // an element.
    if (how == "start") {
        w = std::make_unique<mainwindow::MainWindow>(store::ElementDatabase(m_db));
        w->Load_Config();
        w->show();
    } else if (how == "refresh") {
        w->findChild<QAction *>("tbRefreshList")->trigger();
    } else {
        // Yes answers Delete's confirmation so the loaded element is actually removed and the
        // panel cleared.
        boxes.queueAnswer(MessageAnswer::Yes);
        w->findChild<QAction *>("tbDeleteDevice")->trigger();
    }
    for (const char *name : kEditingControls)
        QVERIFY2(!w->findChild<QWidget *>(name)->isEnabled(), name);
    QVERIFY(!w->panel()->isElementLoaded());
    QVERIFY(w->findChild<QLabel *>("lblNoElement")->isVisible());
    QCOMPARE(statusText(*w, "lblStatusElement"), QStringLiteral("No element loaded"));
    // Greyed, not changed: the captions of a clear are still the design's.
    QCOMPARE(w->findChild<QLabel *>("lblElementMAC")->text(), QStringLiteral("-"));

    // Loading brings the controls back with the role's own enabling.
    const QModelIndex node = w->tree()->node(0);
    QVERIFY(node.isValid());
    w->tree()->setCurrentIndex(node);
    w->Load_Element(node);
    QVERIFY(w->panel()->isElementLoaded());
    for (const char *name : {"txtElementName", "txtElementIP", "cmbAudioType", "chkSFNEnabled"})
        QVERIFY2(w->findChild<QWidget *>(name)->isEnabled(), name);
}

void TestMainWindowState::emptyListShowsHowToAdd()
{
    // At this point nms.ini has not been written, so Load_Config finds no elements and shows a
    // message. The recorder takes that message.
    MessageBoxRecorder boxes; // the empty-database message
    mainwindow::MainWindow w{store::ElementDatabase(m_db)};
    w.Load_Config();
    auto *tree = qobject_cast<mainwindow::ElementTree *>(w.tree());
    QVERIFY(tree);
    QVERIFY2(tree->emptyHint().contains("Ctrl+N"), qPrintable(tree->emptyHint()));
    writeTwoElements();
    // Reloading after the file gains elements must drop the hint; an empty string means no hint is
    // drawn.
    w.Load_Config();
    QCOMPARE(tree->emptyHint(), QString());
}

void TestMainWindowState::statusTexts_data()
{
    // A fixed time keeps the expected strings exact: every push and delete text ends in ",
    // 21:04:11".
    const QTime at(21, 4, 11);
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The counts are changes to send, then changes applied. 3 and 3 read "3 ... applied", 1 and 1
    // take the singular, 3 and 2 read "2 of 3", and 0 and 0 read "No changes".
    QTest::newRow("all applied") << mainwindow::pushStatusText("TX-HILLTOP", 3, 3, at)
                                 << "3 parameter changes applied to TX-HILLTOP, 21:04:11";
    QTest::newRow("one applied") << mainwindow::pushStatusText("TX-HILLTOP", 1, 1, at)
                                 << "1 parameter change applied to TX-HILLTOP, 21:04:11";
    QTest::newRow("some failed") << mainwindow::pushStatusText("TX-HILLTOP", 3, 2, at)
                                 << "2 of 3 parameter changes applied to TX-HILLTOP, 21:04:11";
    QTest::newRow("nothing to send") << mainwindow::pushStatusText("TX-HILLTOP", 0, 0, at)
                                     << "No changes to apply to TX-HILLTOP, 21:04:11";
    QTest::newRow("deleted") << mainwindow::deleteStatusText("STUDIO-B", true, {}, "/srv/nms.ini", at)
                             << "STUDIO-B deleted, 21:04:11";
    // The error's "Cannot save <path>: " lead is cut away when the path matches, leaving only the
    // reason after "failed: ".
    QTest::newRow("delete refused")
        << mainwindow::deleteStatusText("STUDIO-B", false, "Cannot save /srv/nms.ini: the file is read-only",
                                        "/srv/nms.ini", at)
        << "Delete of STUDIO-B failed: the file is read-only, 21:04:11";
    QTest::newRow("quoted path")
        << mainwindow::storeFailureReason("Cannot save \"/srv/nms.ini\": the file is read-only", "/srv/nms.ini")
        << "the file is read-only";
    // The path itself contains ": ", so the reason must be found after the whole path, not at the
    // first colon.
    QTest::newRow("path holding a colon")
        << mainwindow::storeFailureReason("Cannot save /tmp/a: b/nms.ini: disk full", "/tmp/a: b/nms.ini")
        << "disk full";
    QTest::newRow("reason of another form kept whole")
        << mainwindow::deleteStatusText("STUDIO-B", false, "disk full", "/srv/nms.ini", at)
        << "Delete of STUDIO-B failed: disk full, 21:04:11";
    // The error names a different file than the database, so it is returned unchanged.
    QTest::newRow("another file's error kept whole")
        << mainwindow::storeFailureReason("Cannot save /etc/x: denied", "/srv/nms.ini") << "Cannot save /etc/x: denied";
    // Trailing spaces of the stored name are dropped, and two spaces separate the name from the
    // MAC.
    QTest::newRow("element with a name") << mainwindow::loadedElementText("TX-HILLTOP      ", "2E:8B:F2:00:00:01")
                                         << "TX-HILLTOP  2E:8B:F2:00:00:01";
    QTest::newRow("element without a name") << mainwindow::loadedElementText("", "2E:8B:F2:00:00:01")
                                            << "2E:8B:F2:00:00:01";
    QTest::newRow("nothing loaded") << mainwindow::loadedElementText("", "") << "No element loaded";
    // A name of blanks counts as no name, so the question names the element by its MAC.
    QTest::newRow("name of the question") << mainwindow::elementDisplayName("  ", "2E:8B:F2:00:00:01")
                                          << "2E:8B:F2:00:00:01";
}

void TestMainWindowState::statusTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestMainWindowState::editsMarkTheWindow()
{
    writeTwoElements();
    MessageBoxRecorder boxes;
    auto w = openAndLoad(0);
    QVERIFY(w);
    const QString title = w->windowTitle();
    QAction *save = w->findChild<QAction *>("tbSaveChanges");
    QVERIFY(!title.startsWith('*'));
    QVERIFY(!save->font().bold());
    // The regex puts a colon after every pair of characters except the last pair, so a key
    // "AABBCCDDEEFF" shows as "AA:BB:CC:DD:EE:FF".
    QCOMPARE(statusText(*w, "lblStatusElement"), QStringLiteral("HILLTOP  ") + fixtureElementKey(1).replace(
                                                     QRegularExpression("(..)(?!$)"), "\\1:"));

    // Each kind of control marks the window; putting it back unmarks it.
    auto *ip = w->findChild<QLineEdit *>("txtElementIP");
    auto *atten = w->findChild<QScrollBar *>("scrlAtten");
    auto *sfn = w->findChild<QCheckBox *>("chkSFNEnabled");
    auto *type = w->findChild<QComboBox *>("cmbAudioType");
    const QString oldIp = ip->text();
    const int oldAtten = atten->value();
    const int oldType = type->currentIndex();
    struct Edit
    {
        std::function<void()> change, undo;
    };
    // One edit per kind of control: line edit, scroll bar, check box and combo box. "1 - oldType"
    // switches between entries 0 and 1, and toggling the check box twice restores it.
    const Edit edits[] = {
        {[&] { ip->setText("127.0.91.99"); }, [&] { ip->setText(oldIp); }},
        {[&] { atten->setValue(oldAtten - 1); }, [&] { atten->setValue(oldAtten); }},
        {[&] { sfn->toggle(); }, [&] { sfn->toggle(); }},
        {[&] { type->setCurrentIndex(1 - oldType); }, [&] { type->setCurrentIndex(oldType); }},
    };
    for (const Edit &edit : edits) {
        edit.change();
        // An edit prefixes the title with '*' and bolds Save. Undoing it must remove both, so the
        // window compares against loaded values rather than counting edits.
        QCOMPARE(w->windowTitle(), QLatin1Char('*') + title);
        QVERIFY(save->font().bold());
        edit.undo();
        QCOMPARE(w->windowTitle(), title);
        QVERIFY(!save->font().bold());
    }
    // No edit, and no undo, may raise a message box.
    QVERIFY(boxes.isEmpty());
}

void TestMainWindowState::discardQuestion_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("discard");
    // Six rows: each of switch, Refresh and close, once answered Yes (discard) and once left
    // unanswered (keep).
    for (const char *action : {"switch", "refresh", "close"}) {
        QTest::addRow("%s, discard", action) << action << true;
        QTest::addRow("%s, keep", action) << action << false;
    }
}

void TestMainWindowState::discardQuestion()
{
    QFETCH(QString, action);
    QFETCH(bool, discard);
    writeTwoElements();
    MessageBoxRecorder boxes;
    auto w = openAndLoad(0);
    QVERIFY(w);
    w->show();
    const QString loadedMac = mac(w->tree()->node(0));
    w->findChild<QLineEdit *>("txtElementName")->setText("RENAMED");
    QVERIFY(w->windowTitle().startsWith('*'));

    if (discard)
        boxes.queueAnswer(MessageAnswer::Yes);
    // Switching is a real mouse click on node 1's centre, so the question comes from the tree's
    // own selection handling.
    if (action == "switch")
        QTest::mouseClick(w->tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          w->tree()->visualRect(w->tree()->node(1)).center());
    else if (action == "refresh")
        w->findChild<QAction *>("tbRefreshList")->trigger();
    else
        w->close();

    // In every row the operator is asked exactly once, with the same title, icon and buttons.
    QCOMPARE(boxes.count(), 1);
    const platform::MessageRequest asked = boxes.last();
    QCOMPARE(asked.text, QStringLiteral("The changes to HILLTOP have not been sent to the device.\nDiscard them?"));
    QCOMPARE(asked.title, QStringLiteral("Unsaved changes"));
    QCOMPARE(asked.icon, platform::MessageIcon::Question);
    QCOMPARE(asked.buttons, platform::MessageButtons::YesNo);

    const QString shownMac = w->findChild<QLabel *>("lblElementMAC")->text();
    const QString name = w->findChild<QLineEdit *>("txtElementName")->text();
    // Keeping must leave the edit, the loaded element, the tree selection and the open window as
    // they were.
    if (!discard) {
        // Everything as it was: the edit, the element, the tree's selection, the window.
        QCOMPARE(name, QStringLiteral("RENAMED"));
        QCOMPARE(shownMac, loadedMac);
        QCOMPARE(mac(w->tree()->currentIndex()), loadedMac);
        QVERIFY(w->isVisible());
        QVERIFY(w->windowTitle().startsWith('*'));
        return;
    }
    if (action == "switch") {
        QVERIFY(!w->windowTitle().startsWith('*'));
        QCOMPARE(shownMac, mac(w->tree()->node(1)));
        QCOMPARE(name, QStringLiteral("STUDIO"));
    } else if (action == "refresh") {
        QVERIFY(!w->windowTitle().startsWith('*'));
        // Refresh after discarding clears the panel: the MAC label shows "-" and the name field is
        // empty.
        QCOMPARE(shownMac, QStringLiteral("-"));
        QCOMPARE(name, QString());
        QVERIFY(endsWithRecentTime(statusText(*w, "lblStatusAction"), "List refreshed: 2 elements"));
    } else {
        QVERIFY(!w->isVisible());
    }
    // Nothing of the edit reached the record.
    QCOMPARE(store::ReadFromINI(fixtureElementKey(1), "name", m_db, {}), QStringLiteral("HILLTOP"));
}

void TestMainWindowState::noQuestionWithoutEdits()
{
    writeTwoElements();
    MessageBoxRecorder boxes;
    auto w = openAndLoad(0);
    QVERIFY(w);
    w->show();
    // Switching, refreshing and closing with nothing edited must go through without any question.
    QTest::mouseClick(w->tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      w->tree()->visualRect(w->tree()->node(1)).center());
    QCOMPARE(w->findChild<QLabel *>("lblElementMAC")->text(), mac(w->tree()->node(1)));
    w->findChild<QAction *>("tbRefreshList")->trigger();
    QVERIFY(w->close());
    QVERIFY(boxes.isEmpty());
}

void TestMainWindowState::statusAfterDelete_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("expected");
    QTest::newRow("deleted") << false << "HILLTOP deleted";
    QTest::newRow("read-only database") << true << "Delete of HILLTOP failed: the file is read-only";
}

void TestMainWindowState::statusAfterDelete()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, expected);
    writeTwoElements();
    MessageBoxRecorder boxes;
    auto w = openAndLoad(0);
    QVERIFY(w);
    // Removing owner write makes the save behind Delete fail. Two nodes must remain, and the
    // status gives the reason.
    if (readOnly)
        QVERIFY(QFile::setPermissions(m_db, QFile::ReadOwner | QFile::ReadGroup));
    boxes.queueAnswer(MessageAnswer::Yes);
    w->findChild<QAction *>("tbDeleteDevice")->trigger();
    const QString status = statusText(*w, "lblStatusAction");
    QVERIFY2(endsWithRecentTime(status, expected), qPrintable(status));
    QCOMPARE(w->tree()->nodeCount(), readOnly ? 2 : 1);
    // Owner write is restored so the temporary directory can be cleaned up.
    QFile::setPermissions(m_db, QFile::ReadOwner | QFile::WriteOwner);
}

void TestMainWindowState::statusAfterSave_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<int>("attenSteps"); // page steps down; 0: nothing edited
    QTest::addColumn<bool>("renamed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two applied") << "" << 1 << true << "2 parameter changes applied to HILL";
    // "wrong=1" makes the simulated device answer parameter 1 with another value. Of the two
    // changes (attenuation and name), one is counted as applied.
    QTest::newRow("one of two refused") << "wrong=1" << 1 << true << "1 of 2 parameter changes applied to HILL";
    QTest::newRow("nothing to send") << "" << 0 << false << "No changes to apply to HILL";
}

void TestMainWindowState::statusAfterSave()
{
    QFETCH(QString, faults);
    QFETCH(int, attenSteps);
    QFETCH(bool, renamed);
    QFETCH(QString, expected);
    // The scope guard restores divisor 1 however the test function ends, including an early return
    // from a failed QVERIFY.
    platform::setIntervalDivisor(50);
    const auto restore = qScopeGuard([] { platform::setIntervalDivisor(1); });
    StationFixture fx(kStation, kSnmpPort, kDelayPort);
    QVERIFY(fx.isValid());
    QString spec = QString("decoder@%1,name=HILL,att=200,buf=10,sdl=37,sdt=43,sdm=0,type=0,mask=255.0.0.0,"
                           "gw=127.0.0.254,multi=239.1.2.3,sfn=0,llo=0")
                       .arg(kDecoder);
    if (!faults.isEmpty())
        spec += QLatin1Char(',') + faults;
    auto decoder = fx.simulator().addDevice(spec);
    QVERIFY2(decoder.device, qPrintable(decoder.error));
    const QString key = store::Encode_MAC(decoder.device->mac());
    // mask, gw and multi match the device spec, so with nothing edited the "nothing to send" row
    // really finds no difference to push.
    QVERIFY(IniFixture()
                .element(key, "hill", 2, kDecoder)
                .key("mask", "255.0.0.0")
                .key("gw", "127.0.0.254")
                .key("multi", "239.1.2.3")
                .write(fx.iniPath()));

    MessageBoxRecorder &boxes = fx.boxes();
    mainwindow::MainWindow w{store::ElementDatabase(fx.iniPath())};
    fx.configure(w.station());
    w.Load_Config();
    const QModelIndex node = w.tree()->node(0);
    w.tree()->setCurrentIndex(node);
    w.Load_Element(node);
    QCOMPARE(statusText(w, "lblStatusElement"), QStringLiteral("HILL  ") + decoder.device->mac());
    for (int i = 0; i < attenSteps; ++i)
        w.findChild<QScrollBar *>("scrlAtten")->triggerAction(QAbstractSlider::SliderPageStepSub);
    if (renamed)
        w.findChild<QLineEdit *>("txtElementName")->setText("HILL2");
    boxes.queueAnswer(MessageAnswer::Yes);
    w.findChild<QAction *>("tbSaveChanges")->trigger();
    const QString status = statusText(w, "lblStatusAction");
    QVERIFY2(endsWithRecentTime(status, expected), qPrintable(status + " | " + boxes.texts().join(" | ")));
    // The reload after the push leaves nothing marked.
    QVERIFY(!w.windowTitle().startsWith('*'));
}

void TestMainWindowState::loadedElementRemovedByAnotherWriter_data()
{
    // Three ways STUDIO's section disappears, each seen or unseen by the monitor, and each
    // followed by one of three commands: eighteen rows.
    QTest::addColumn<QString>("how");       // who takes STUDIO's record away
    QTest::addColumn<bool>("monitorFirst"); // the fleet monitor reads the file before the command
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("refusal");   // what the command's box says after the first line
    const QString save = "Nothing was sent to the device";
    const QString del = "There is nothing left to delete.";
    const QString props = "Its agent settings cannot be read or changed";
    for (const QString how : {"another station's Delete", "hand edit", "section renamed"}) {
        for (bool monitorFirst : {true, false}) {
            const QString row = how + (monitorFirst ? ", seen by the monitor, " : ", unseen, ");
            QTest::newRow(qPrintable(row + "Save")) << how << monitorFirst << QString("tbSaveChanges") << save;
            QTest::newRow(qPrintable(row + "Delete")) << how << monitorFirst << QString("tbDeleteDevice") << del;
            QTest::newRow(qPrintable(row + "Properties"))
                << how << monitorFirst << QString("tbElementProperties") << props;
        }
    }
}

void TestMainWindowState::loadedElementRemovedByAnotherWriter()
{
    QFETCH(QString, how);
    QFETCH(bool, monitorFirst);
    QFETCH(QString, command);
    QFETCH(QString, refusal);
    const QString hilltop = fixtureElementKey(1), studio = fixtureElementKey(2), valley = fixtureElementKey(3);
    const QString renamedTo = fixtureElementKey(7);
    QVERIFY(IniFixture()
                .element(hilltop, "hilltop", 2, "127.0.91.2")
                .element(studio, "studio", 1, "127.0.91.3")
                .element(valley, "valley", 2, "127.0.91.4")
                .write(m_db));
    MessageBoxRecorder boxes;
    auto w = openAndLoad(1);
    QVERIFY(w);
    w->show();
    QCOMPARE(w->station().currentSection(), studio);
    // The monitor reads the same file (never started, so it polls nothing).
    w->fleetMonitor().setDatabasePath(m_db);
    w->fleetMonitor().reloadElements();
    QCOMPARE(mac(w->tree()->selectedNode()), store::Decode_MAC(studio));
    // Gives Save something to send, so refusing it is a real choice rather than an empty push.
    w->findChild<QLineEdit *>("txtElementName")->setText("STUDIO-B"); // an edit Save would send

    if (how == "hand edit") {
        QVERIFY(IniFixture()
                    .element(hilltop, "hilltop", 2, "127.0.91.2")
                    .element(valley, "valley", 2, "127.0.91.4")
                    .write(m_db));
    } else if (how == "section renamed") {
        // A rename keeps STUDIO's values under key 7. The old key is gone, so the loaded element
        // is as missing as after a delete.
        QVERIFY(store::RenameIniSection(studio, renamedTo, m_db).ok);
    } else {
        QVERIFY(store::DeleteIniSection(studio, m_db).ok);
    }
    const QString gone = "STUDIO is no longer in the database";
    // When the monitor reloads first, the window learns of the removal before any command.
    // Otherwise the command itself must find the element missing.
    if (monitorFirst) {
        w->fleetMonitor().reloadElements();
        // The panel keeps what it showed, greyed, and says why; nothing else takes its place.
        auto *notice = w->findChild<QLabel *>("lblNoElement");
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->text().startsWith(gone + ":"), qPrintable(notice->text()));
        QVERIFY(!w->panel()->isElementLoaded());
        QVERIFY(!w->findChild<QWidget *>("txtElementName")->isEnabled());
        QCOMPARE(w->findChild<QLineEdit *>("txtElementName")->text(), QStringLiteral("STUDIO-B"));
        QCOMPARE(w->findChild<QLabel *>("lblElementMAC")->text(), store::Decode_MAC(studio));
        QCOMPARE(statusText(*w, "lblStatusElement"), gone);
        QVERIFY(!w->station().currentElement());
        QVERIFY(!w->tree()->selectedNode().isValid()); // the highlight did not jump to a neighbour
        QVERIFY(!w->findChild<QWidget *>("cmdGetStats")->isEnabled());
        QVERIFY(!w->windowTitle().startsWith('*')); // edits that can no longer be sent are not pending
        QVERIFY(boxes.isEmpty());
    }

    // A window the command opens would wait for the operator: close it, and tell.
    QString opened;
    // Fires once the command enters an event loop, as a modal dialog's exec does. It closes the
    // dialog and records its name, so the QCOMPARE below names any dialog that opened.
    QTimer::singleShot(0, [&opened] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            opened = modal->objectName();
            modal->close();
        }
    });
    w->findChild<QAction *>(command)->trigger();
    QCOMPARE(opened, QString());
    // One box that says why, and none of the push's or the delete question's.
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().icon, platform::MessageIcon::Information);
    // The box's first line says the element is gone, and the second starts with the row's refusal
    // text for that command.
    QVERIFY2(boxes.last().text.startsWith(gone + ".\n" + refusal), qPrintable(boxes.last().text));
    QVERIFY(!w->tree()->selectedNode().isValid());
    QVERIFY(!w->station().currentElement());
    // Only Delete clears the panel; Save and Properties leave the greyed panel and its notice in
    // place.
    if (command == "tbDeleteDevice") {
        // What the operator wanted gone is gone: the panel lets it go.
        QCOMPARE(w->findChild<QLabel *>("lblElementMAC")->text(), QStringLiteral("-"));
        QCOMPARE(statusText(*w, "lblStatusElement"), QStringLiteral("No element loaded"));
    } else {
        QVERIFY(w->findChild<QLabel *>("lblNoElement")->text().startsWith(gone + ":"));
        QCOMPARE(w->findChild<QLabel *>("lblElementMAC")->text(), store::Decode_MAC(studio));
    }
    // Nothing written: the neighbours untouched, the record not brought back by a store of the panel.
    QVERIFY(store::CheckIfIniSectionExists(hilltop, m_db));
    QVERIFY(store::CheckIfIniSectionExists(valley, m_db));
    QVERIFY(!store::CheckIfIniSectionExists(studio, m_db));
    // Names are trimmed because records may pad them. Only the renamed row has a section under key
    // 7, and it still holds STUDIO.
    QCOMPARE(store::ReadFromINI(renamedTo, "name", m_db, "<none>").trimmed(),
             how == "section renamed" ? QStringLiteral("STUDIO") : QStringLiteral("<none>"));
    QCOMPARE(store::ReadFromINI(hilltop, "name", m_db, "<none>").trimmed(), QStringLiteral("HILLTOP"));

    // A second command says the same, without waiting for anything new.
    if (command != "tbDeleteDevice") {
        w->findChild<QAction *>("tbSaveChanges")->trigger();
        QCOMPARE(boxes.count(), 2);
        QVERIFY(boxes.last().text.startsWith(gone + ".\nNothing was sent"));
    }
}

void TestMainWindowState::unreadableDatabaseIsNoRemoval()
{
    // A database that cannot be read (here: a folder where the file was) says nothing about the
    // loaded element: the panel keeps it and Delete asks its question as before (answered No).
    writeTwoElements();
    MessageBoxRecorder boxes;
    auto w = openAndLoad(0);
    QVERIFY(w);
    w->fleetMonitor().setDatabasePath(m_db);
    w->fleetMonitor().reloadElements();
    // A directory at the database's path makes reading fail, which is not the same as a file
    // without STUDIO's section.
    QVERIFY(QFile::remove(m_db));
    QVERIFY(QDir().mkdir(m_db));
    w->fleetMonitor().reloadElements();
    QVERIFY(w->panel()->isElementLoaded());
    QVERIFY(w->station().currentElement());
    // The usual delete question proves the window still treats the element as present; with no
    // answer queued, nothing is deleted.
    w->findChild<QAction *>("tbDeleteDevice")->trigger();
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.startsWith("The selected element will be permanently deleted."),
             qPrintable(boxes.last().text));
    QVERIFY(w->panel()->isElementLoaded());
}

QTEST_MAIN(TestMainWindowState)
#include "tst_mainwindow_state.moc"
