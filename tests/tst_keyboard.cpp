// The station without a mouse: every value scroll bar takes the focus and moves with the keys,
// and the toolbar's keys show in the pop-up menu and the buttons' tooltips.
#include "inifixture.h"
#include "messageboxrecorder.h"
#include "modalcloser.h"
#include "stationfixture.h"

#include "diagnostics/frmadjust.h"
#include "measurement/delayprotocol.h"
#include "mainwindow/mainwindow.h"
#include "store/elementrecord.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QSet>
#include <QtTest>

namespace {

const QString kStation = QStringLiteral("127.0.90.1");
constexpr quint16 kDeviceSnmpPort = 16190;

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Replacing the previous temporary folder deletes it, so each test and each data row
        // starts from an empty folder with no INI file left over from the one before.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Only a path: nothing is written here, so tests that build a MainWindow without
        // openDecoder start from a database file that no fixture has written.
        m_db = m_dir->filePath("nms.ini");
    }

    void panelScrollBarsMoveWithKeys_data();
    void panelScrollBarsMoveWithKeys();
    void compensationMovesWithKeys_data();
    void compensationMovesWithKeys();
    void tabReachesEveryScrollBar();
    void shortcutsShowInMenuAndTooltips_data();
    void shortcutsShowInMenuAndTooltips();
    void shortcutsRunTheCommands();
    void statisticsButtonTooltip();
    void popupMenuOffersTheToolbar();
    void diagnosticKeysKeepTheFocus_data();
    void diagnosticKeysKeepTheFocus();
    void adjustAcceleratorsAreDistinct_data();
    void adjustAcceleratorsAreDistinct();

private:
    // A window with one DECODER loaded in "Auto detect", so every scroll bar of the panel is live.
    std::unique_ptr<mainwindow::MainWindow> openDecoder()
    {
        // The att, buf, sdl and sdt values written here are the start values the scroll bar table
        // in panelScrollBarsMoveWithKeys_data uses (100, 5, 37, 43), so a bar loaded from this
        // record already sits at its row's start.
        IniFixture fixture;
        fixture.element(fixtureElementKey(1), "HILLTOP", 2, "127.0.90.2")
            .key("att", "100")
            .key("buf", "5")
            .key("sdl", "37")
            .key("sdt", "43")
            .key("sdm", "0");
        // A failed write or an empty tree yields nullptr, which each caller catches with
        // QVERIFY(window).
        if (!fixture.write(m_db))
            return nullptr;
        auto window = std::make_unique<mainwindow::MainWindow>(store::ElementDatabase(m_db));
        // Load_Config fills the tree from the database first; before it, node(0) has nothing to
        // point at.
        window->Load_Config();
        const QModelIndex node = window->tree()->node(0);
        if (!node.isValid())
            return nullptr;
        // The node is made current before Load_Element, so the tree's selection and the loaded
        // panel agree, as they would after a click.
        window->tree()->setCurrentIndex(node);
        window->Load_Element(node);
        // Shown so that focus, Tab and key clicks reach the widgets as they would on screen.
        window->show();
        return window;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
};

// Keys as rows: every value bar of the panel, each key from a value in the middle of its range.
void TestKeyboard::panelScrollBarsMoveWithKeys_data()
{
    QTest::addColumn<QString>("bar");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("expected");
    struct Bar
    {
        const char *name;
        int start, min, max, page;
    };
    // Each bar's start value, range and page step. The expected values below follow from them:
    // scrlAtten page up gives qMin(255, 110) = 110, scrlBuffer page down gives qMax(0, -5) = 0,
    // which also covers the clamp at the low end.
    const Bar bars[] = {
        {"scrlAtten", 100, 14, 255, 10},
        {"scrlBuffer", 5, 0, 22, 10},
        {"scrlSilDetLevel", 37, 1, 154, 10},
        {"scrlSilDetTime", 43, 1, 220, 10},
    };
    for (const Bar &b : bars) {
        // Rows are named from the bar and the key, for example "scrlAtten right". Modifiers
        // default to none, so every row built here is a bare key.
        auto row = [&](const char *what, int key, int expected, int modifiers = Qt::NoModifier) {
            QTest::addRow("%s %s", b.name, what) << b.name << b.start << key << modifiers << expected;
        };
        row("right", Qt::Key_Right, b.start + 1);
        row("left", Qt::Key_Left, b.start - 1);
        row("up", Qt::Key_Up, b.start + 1);
        row("down", Qt::Key_Down, b.start - 1);
        row("page up", Qt::Key_PageUp, qMin(b.max, b.start + b.page));
        row("page down", Qt::Key_PageDown, qMax(b.min, b.start - b.page));
        row("home", Qt::Key_Home, b.min);
        row("end", Qt::Key_End, b.max);
    }
    // At the ends a key that would leave the range stays put.
    QTest::newRow("scrlAtten left at minimum") << "scrlAtten" << 14 << int(Qt::Key_Left) << int(Qt::NoModifier) << 14;
    // From 20, a page step of 10 would give 30, which is past the maximum of 22, so the bar stops
    // at 22.
    QTest::newRow("scrlBuffer page up near maximum") << "scrlBuffer" << 20 << int(Qt::Key_PageUp) << int(Qt::NoModifier)
                                                     << 22;
}

void TestKeyboard::panelScrollBarsMoveWithKeys()
{
    QFETCH(QString, bar);
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, expected);
    MessageBoxRecorder boxes;
    auto window = openDecoder();
    QVERIFY(window);
    auto *scroll = window->findChild<QScrollBar *>(bar);
    QVERIFY(scroll);
    QVERIFY(scroll->isEnabled());
    // The start is set before the spy exists, so only the keyed move is counted.
    scroll->setValue(start);
    // Only the TabFocus bit is checked: a policy of Qt::StrongFocus or Qt::WheelFocus also
    // includes it and passes.
    QCOMPARE(scroll->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    QSignalSpy changed(scroll, &QScrollBar::valueChanged);
    QTest::keyClick(scroll, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // A move that would leave the range leaves the value unchanged, and the next check then
    // expects no valueChanged at all.
    QCOMPARE(scroll->value(), expected);
    // The display text follows a keyed move like a click: the value is committed at once.
    QCOMPARE(changed.size(), expected == start ? 0 : 1);
}

void TestKeyboard::compensationMovesWithKeys_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("shown");
    // The bar counts in steps of 100 ns (see additionalDelayNs below): 12 is 1200 ns, and one step
    // right gives 13, shown as 1 uS, 300 nS.
    QTest::newRow("right") << 12 << int(Qt::Key_Right) << int(Qt::NoModifier) << 13 << "1 uS, 300 nS";
    QTest::newRow("left") << 12 << int(Qt::Key_Left) << int(Qt::NoModifier) << 11 << "1 uS, 100 nS";
    // The page step is 100 here (12 to 112), and the page down row below clamps at 0 instead of
    // going to -88.
    QTest::newRow("page up") << 12 << int(Qt::Key_PageUp) << int(Qt::NoModifier) << 112 << "11 uS, 200 nS";
    QTest::newRow("page down at start") << 12 << int(Qt::Key_PageDown) << int(Qt::NoModifier) << 0 << "0 nS";
    // With Ctrl the rows expect a step of 1000: 12 becomes 1012, which is 101.2 uS.
    QTest::newRow("ctrl page up") << 12 << int(Qt::Key_PageUp) << int(Qt::ControlModifier) << 1012
                                  << "101 uS, 200 nS";
    QTest::newRow("ctrl page down") << 24000 << int(Qt::Key_PageDown) << int(Qt::ControlModifier) << 23000
                                    << "2 mS, 300 uS, 0 nS";
    // The maximum is 25000, and 25000 × 100 ns is 2.5 ms, shown down to a 0 nS part.
    QTest::newRow("end") << 12 << int(Qt::Key_End) << int(Qt::NoModifier) << 25000 << "2 mS, 500 uS, 0 nS";
    QTest::newRow("home") << 25000 << int(Qt::Key_Home) << int(Qt::NoModifier) << 0 << "0 nS";
}

void TestKeyboard::compensationMovesWithKeys()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, expected);
    QFETCH(QString, shown);
    StationFixture fx(kStation, kDeviceSnmpPort);
    QVERIFY(fx.isValid());
    // The element is selected as a Decoder, and the record written next carries sfn 1, which is
    // what these rows expect to see the delay bar in.
    fx.selectElement(QStringLiteral("2E:8B:F2:90:00:01"), store::Role::Decoder);
    // The dly field is the start value the window reads. The following QCOMPARE checks it, so a
    // failed load shows up before any key is pressed.
    QVERIFY(fx.writeRecord({{"name", "HILLTOP"}, {"role", "2"}, {"sfn", "1"}, {"dly", QString::number(start)}}));
    diagnostics::frmAdjust window(fx.station());
    window.show();
    auto *scroll = window.findChild<QScrollBar *>("scrlAdditionalDelay");
    QVERIFY(scroll);
    QCOMPARE(scroll->value(), start);
    QCOMPARE(scroll->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    QTest::keyClick(scroll, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(scroll->value(), expected);
    // The value and the nanoseconds it stands for are checked separately: a bar that moved but did
    // not update the window's delay still fails.
    QCOMPARE(window.additionalDelayNs(), expected * 100);
    QCOMPARE(window.findChild<QLabel *>("lblAdditionalDelay")->text(), shown);
}

void TestKeyboard::tabReachesEveryScrollBar()
{
    MessageBoxRecorder boxes;
    auto window = openDecoder();
    QVERIFY(window);
    // Without an active window QApplication::focusWidget() stays null and Tab goes nowhere.
    QApplication::setActiveWindow(window.get());
    auto *name = window->findChild<QWidget *>("txtElementName");
    name->setFocus();
    QVERIFY(name->hasFocus());
    QStringList reached;
    // 40 presses is a fixed budget. Names are gathered without repeats, and the list is sorted
    // before the comparison, so neither the order nor a full cycle of the focus chain matters,
    // only that each bar is reached.
    for (int i = 0; i < 40; ++i) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        if (qobject_cast<QScrollBar *>(focus) && !reached.contains(focus->objectName()))
            reached << focus->objectName();
        // Tab is sent to whatever widget holds the focus now, as a real key press would go.
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    reached.sort();
    QCOMPARE(reached, QStringList({"scrlAtten", "scrlBuffer", "scrlSilDetLevel", "scrlSilDetTime"}));
}

void TestKeyboard::shortcutsShowInMenuAndTooltips_data()
{
    QTest::addColumn<QString>("toolbarAction");
    QTest::addColumn<bool>("inMenu"); // the tree's menu offers the very same action
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QString>("tooltip");
    // The tooltip is the action's text with its shortcut added in parentheses. Delete is written
    // Del there, as QKeySequence names it.
    QTest::newRow("add") << "tbAddNewElement" << true << QKeySequence(Qt::CTRL | Qt::Key_N)
                         << "Add new element (Ctrl+N)";
    QTest::newRow("properties") << "tbElementProperties" << true << QKeySequence(Qt::ALT | Qt::Key_Return)
                                << "Element properties (Alt+Return)";
    QTest::newRow("refresh") << "tbRefreshList" << true << QKeySequence(Qt::Key_F5) << "Refresh list (F5)";
    QTest::newRow("save") << "tbSaveChanges" << true << QKeySequence(Qt::CTRL | Qt::Key_S) << "Save changes (Ctrl+S)";
    QTest::newRow("delete") << "tbDeleteDevice" << true << QKeySequence(Qt::Key_Delete) << "Delete device (Del)";
}

void TestKeyboard::shortcutsShowInMenuAndTooltips()
{
    QFETCH(QString, toolbarAction);
    QFETCH(bool, inMenu);
    QFETCH(QKeySequence, key);
    QFETCH(QString, tooltip);
    MessageBoxRecorder boxes;
    mainwindow::MainWindow window{store::ElementDatabase(m_db)};
    auto *action = window.findChild<QAction *>(toolbarAction);
    QVERIFY(action);
    // QKeySequence compares exactly, so an extra modifier or a second key in the sequence fails
    // here.
    QCOMPARE(action->shortcut(), key);
    QCOMPARE(mainwindow::toolTipWithShortcut(*action), tooltip);
    // One action in both places, so the menu shows the key at the right of the item.
    auto *menu = window.findChild<QMenu *>("mnuHidden");
    QVERIFY(menu);
    // It is checked by pointer, not by text: a copied action with the same label would not count.
    QCOMPARE(menu->actions().contains(action), inMenu);
}

void TestKeyboard::shortcutsRunTheCommands()
{
    // Del asks the delete question (answered No by default) and deletes nothing on No.
    MessageBoxRecorder boxes;
    auto window = openDecoder();
    QVERIFY(window);
    QApplication::setActiveWindow(window.get());
    window->tree()->setFocus();
    // The delete key goes to the tree with the tree focused, so the element's delete command, not
    // a text field, gets it.
    QTest::keyClick(window->tree(), Qt::Key_Delete);
    QCOMPARE(boxes.count(), 1);
    QVERIFY(boxes.last().text.startsWith("The selected element will be permanently deleted."));
    // ReadFromINI returns "<gone>" when the key is missing, so finding HILLTOP shows the record
    // survived the No answer.
    QCOMPARE(store::ReadFromINI(fixtureElementKey(1), "name", m_db, "<gone>"), QStringLiteral("HILLTOP"));

    // Del in a text field deletes a character, never the element.
    auto *name = window->findChild<QLineEdit *>("txtElementName");
    name->setFocus();
    // With the cursor before the H, Delete removes it, leaving ILLTOP. The box count staying at 1
    // shows no second delete question was asked.
    name->setCursorPosition(0);
    QTest::keyClick(name, Qt::Key_Delete);
    QCOMPARE(name->text(), QStringLiteral("ILLTOP"));
    QCOMPARE(boxes.count(), 1);
}

void TestKeyboard::statisticsButtonTooltip()
{
    MessageBoxRecorder boxes;
    mainwindow::MainWindow window{store::ElementDatabase(m_db)};
    auto *button = window.findChild<QPushButton *>("cmdGetStats");
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Get..."));
    QCOMPARE(button->toolTip(), QStringLiteral("Fetch statistical counters"));
}

void TestKeyboard::popupMenuOffersTheToolbar()
{
    MessageBoxRecorder boxes;
    mainwindow::MainWindow window{store::ElementDatabase(m_db)};
    auto *menu = window.findChild<QMenu *>("mnuHidden");
    QVERIFY(menu);
    QStringList texts;
    // Separators have no text and are skipped, so the list below holds only the commands.
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    QCOMPARE(texts, (QStringList{"&New device...", "Dis&cover devices...", "Device &properties...", "&Refresh list",
                                 "E&xport list...", "&Save changes", "&Delete device...", "P&ing", "S&tatistics...",
                                 "Delay ad&justment...", "&Who changed this...", "&Acknowledge...",
                                 "C&lear acknowledgement", "&Maintenance...", "&End maintenance"}));
    // Each item's underlined letter is its own: two alike make the key cycle between them.
    QSet<QChar> letters;
    for (const QString &text : texts) {
        // Only the first & is read. The next check requires a character after it, so a trailing &
        // fails with the item's text as the message.
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        QVERIFY2(at >= 0 && at + 1 < text.size(), qPrintable(text));
        // Letters are lowercased before the check, so N and n count as the same accelerator.
        QVERIFY2(!letters.contains(text[at + 1].toLower()), qPrintable(text));
        letters.insert(text[at + 1].toLower());
    }
    // Every command of the toolbar is there, as the very same action (not the menus at its end).
    for (QAction *action : window.findChild<QToolBar *>("Toolbar1")->actions()) {
        // Submenu entries and actions without text are left out. Only plain toolbar commands must
        // be in the popup menu.
        if (!action->isSeparator() && !action->menu() && !action->text().isEmpty())
            QVERIFY2(menu->actions().contains(action), qPrintable(action->text()));
    }
}

// The diagnostics and the way back to the tree from the keyboard; the focus stays where it was
// (the tree) or goes to the tree.
void TestKeyboard::diagnosticKeysKeepTheFocus_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QString>("button"); // the button the key clicks; empty: none
    QTest::addColumn<bool>("clicked");
    QTest::addColumn<QString>("focusFrom");
    QTest::newRow("ping") << QKeySequence(Qt::CTRL | Qt::Key_P) << "cmdPing" << true << "TreeView1";
    QTest::newRow("statistics") << QKeySequence(Qt::CTRL | Qt::Key_T) << "cmdGetStats" << true << "TreeView1";
    // Without the SFN option the adjustment is greyed: its key does nothing either.
    QTest::newRow("adjust greyed") << QKeySequence(Qt::CTRL | Qt::Key_J) << "cmdAdjust" << false << "TreeView1";
    // An empty button name means no spy is made, and only the focus moving to the tree is checked.
    QTest::newRow("back to the tree from a field") << QKeySequence(Qt::CTRL | Qt::Key_E) << "" << false
                                                   << "txtElementName";
}

void TestKeyboard::diagnosticKeysKeepTheFocus()
{
    QFETCH(QKeySequence, key);
    QFETCH(QString, button);
    QFETCH(bool, clicked);
    QFETCH(QString, focusFrom);
    MessageBoxRecorder boxes;
    auto window = openDecoder();
    QVERIFY(window);
    QApplication::setActiveWindow(window.get());
    auto *start = window->findChild<QWidget *>(focusFrom);
    QVERIFY(start);
    start->setFocus();
    // Focus changes follow window activation and may arrive through the event loop, so this waits
    // instead of checking once.
    QTRY_VERIFY(start->hasFocus());
    std::unique_ptr<QSignalSpy> clicks;
    if (!button.isEmpty())
        clicks = std::make_unique<QSignalSpy>(window->findChild<QPushButton *>(button), &QPushButton::clicked);
    // The statistics key opens a window of its own; an empty handler is registered through
    // whenModalOpens before the key is sent.
    if (button == QLatin1String("cmdGetStats"))
        whenModalOpens([](QWidget *) {});
    // The sequence goes to the main window, so it is matched as a window shortcut and not as a key
    // for the focused widget alone.
    QTest::keySequence(window.get(), key);
    if (clicks)
        QCOMPARE(clicks->size(), clicked ? 1 : 0);
    // The window's own focus widget: a statistics window opened meanwhile takes the activation.
    QTRY_COMPARE(window->focusWidget(), static_cast<QWidget *>(window->tree()));
}

// The SFN window: every Alt+letter reaches its own control, also once a reply renamed the servo box.
void TestKeyboard::adjustAcceleratorsAreDistinct_data()
{
    QTest::addColumn<bool>("renamed"); // a reply renamed the servo box "Auto servo (...)"
    QTest::addColumn<int>("letter");
    QTest::addColumn<QString>("control");
    // Each letter is tried both before and after the rename, giving eight rows.
    for (const bool renamed : {false, true}) {
        const char *when = renamed ? "after a reply" : "at start";
        QTest::addRow("%s: Alt+R refreshes", when) << renamed << int(Qt::Key_R) << "cmdRefresh";
        QTest::addRow("%s: Alt+L auto clear", when) << renamed << int(Qt::Key_L) << "chkAutoClear";
        QTest::addRow("%s: Alt+E auto servo", when) << renamed << int(Qt::Key_E) << "chkAutoServo";
        QTest::addRow("%s: Alt+A auto refresh", when) << renamed << int(Qt::Key_A) << "chkAutoUpdate";
    }
}

void TestKeyboard::adjustAcceleratorsAreDistinct()
{
    QFETCH(bool, renamed);
    QFETCH(int, letter);
    QFETCH(QString, control);
    StationFixture fx(kStation, kDeviceSnmpPort);
    QVERIFY(fx.isValid());
    fx.selectElement(QStringLiteral("2E:8B:F2:90:00:01"), store::Role::Decoder);
    // Its own loopback address: Refresh and auto refresh send there.
    QVERIFY(fx.writeRecord({{"name", "HILLTOP"}, {"role", "2"}, {"sfn", "1"}, {"ip", "127.0.90.3"}}));
    diagnostics::frmAdjust window(fx.station());
    window.show();
    QApplication::setActiveWindow(&window);
    if (renamed) {
        // A reply of the expected length, all zeros except the servo byte. The window is fed it
        // directly, with no network.
        QByteArray reply(measurement::kDelayReplyLength, char(0));
        reply[60] = char(1); // servo on
        window.handleDatagram(reply);
        // The renamed text still puts its & before the e, so Alt+E must keep reaching this box.
        QVERIFY(window.findChild<QCheckBox *>("chkAutoServo")->text().startsWith("Auto s&ervo"));
    }
    // No two controls share a letter.
    QStringList letters;
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        const QString text = button->text();
        // The pattern skips "&&", which Qt shows as a literal ampersand and not as an accelerator.
        const qsizetype at = text.indexOf(QRegularExpression(QStringLiteral("&[^&]")));
        if (at >= 0)
            letters << text.mid(at + 1, 1).toLower();
    }
    QStringList unique = letters;
    unique.removeDuplicates();
    // Any repeated letter makes the de-duplicated list shorter than the full one.
    QCOMPARE(unique.size(), letters.size());
    // At least six letters must be found, so a window where the & markers were lost cannot pass
    // with an empty list.
    QVERIFY(letters.size() >= 6);

    auto *target = window.findChild<QAbstractButton *>(control);
    QVERIFY(target);
    QSignalSpy clicked(target, &QAbstractButton::clicked);
    // Alt plus the letter is sent to the window as a whole, as a user would press it. The check
    // waits because the click may come through the event loop.
    QTest::keyClick(&window, Qt::Key(letter), Qt::AltModifier);
    QTRY_COMPARE(clicked.size(), 1);
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
