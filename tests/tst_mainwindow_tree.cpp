// The element tree: reading the database, the pop-up menu, the selection check, keys that load, delete.
#include "mainwindowtestbase.h"
#include "inifixture.h"
#include "messageboxrecorder.h"
#include "modalcloser.h"

#include "mainwindow/disclaimerdialog.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/propertiespanel.h"
#include "mainwindow/startup.h"
#include "platform/settingsstore.h"
#include "station/instancelock.h"
#include "station/nmsinterfaces.h"
#include "store/elementrecord.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

using namespace mainwindow;
using namespace station;
using platform::MessageAnswer;

// Every test runs between setUpWindowTest and tearDownWindowTest, and each one writes its database
// to m_db, which comes from the base class.
class TestMainWindowTree : public MainWindowTestBase
{
    Q_OBJECT
private slots:
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    // Of the six sections, four become nodes. "Settings" is not an element, and "2E8BF20000AA"
    // repeats the lower-case section, so SHADOW is dropped and STUDIO keeps the slot.
    void treeFromFixture()
    {
        // First a decoder, then an encoder; a lower-case section; a section without a name;
        // a section that is not an element; a repeat of a key in another case. The padding of a
        // stored name does not survive the file: values are read without surrounding blanks.
        QVERIFY(IniFixture()
                    .section("2E8BF2000001").key("name", "TX-ONE          ").key("role", "2")
                    .section("2e8bf20000aa").key("name", "STUDIO").key("role", "1")
                    .section("2E8BF2000003").key("role", "2")
                    .section("Settings").key("role", "1")
                    .section("2E8BF20000AA").key("name", "SHADOW").key("role", "2")
                    .section("2E8BF2000004").key("name", "ODD").key("role", "x")
                    .write(m_db));
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        // Odd sections are skipped or shown without any message box.
        QVERIFY(boxes.isEmpty());
        mainwindow::ElementTree *tree = w.tree();
        // Six sections give four nodes.
        QCOMPARE(tree->nodeCount(), 4);
        // MACs are shown upper-case with colons even when the section name was lower-case. A
        // section without a name shows an empty name before the MAC.
        const QStringList texts{"TX-ONE [2E:8B:F2:00:00:01]", "STUDIO [2E:8B:F2:00:00:AA]",
                                " [2E:8B:F2:00:00:03]", "ODD [2E:8B:F2:00:00:04]"};
        // Role 1 gives image 6 and every other role gives 7, including the unreadable role "x" of
        // ODD.
        const QList<int> images{7, 6, 7, 7};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(tree->node(i).siblingAtColumn(0).data().toString(), texts[i]);
            QCOMPARE(tree->node(i).data(mainwindow::MainWindow::kImageRole).toInt(), images[i]);
            QVERIFY(!tree->node(i).data(Qt::DecorationRole).value<QIcon>().isNull());
        }
        // Encoder and decoder nodes carry different icons, so their cache keys must differ.
        QCOMPARE(tree->node(1).data(Qt::DecorationRole).value<QIcon>().cacheKey() == tree->node(0).data(Qt::DecorationRole).value<QIcon>().cacheKey(), false);
        QCOMPARE(w.findChild<QGroupBox *>("frmTreeView")->title(), QString("Select element: (4 items)"));
        auto *encoders = w.findChild<QComboBox *>("cmbEncoders");
        // The encoder list holds "<None>" plus the single role-1 element. SHADOW's role 2 never
        // reaches it.
        QCOMPARE(encoders->count(), 2);
        QCOMPARE(encoders->itemText(0), QString("<None>"));
        QCOMPARE(encoders->itemText(1), QString("STUDIO [2E:8B:F2:00:00:AA]"));
    }

    void emptyDatabase_data()
    {
        // A null string means no file is written at all, which is different from an empty or
        // comment-only file.
        QTest::addColumn<QString>("content"); // null: no file
        QTest::newRow("no file") << QString();
        QTest::newRow("file without sections") << QString("; nothing yet\n");
    }
    void emptyDatabase()
    {
        QFETCH(QString, content);
        if (!content.isNull())
            QVERIFY(writeTextFile(m_db, content));
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        // A missing file and a file without sections both give exactly one information box.
        QCOMPARE(boxes.texts(), QStringList{kEmptyDatabase});
        QCOMPARE(boxes.last().title, QString("Information"));
        QCOMPARE(w.tree()->nodeCount(), 0);
        QCOMPARE(w.findChild<QGroupBox *>("frmTreeView")->title(), QString("Select element: (0 items)"));
        // With no elements, the encoder list keeps only "<None>".
        QCOMPARE(w.findChild<QComboBox *>("cmbEncoders")->count(), 1);
    }

    void largeDatabaseListsEverySection()
    {
        IniFixture fixture;
        for (int i = 1; i <= 300; ++i)
            fixture.section(fixtureElementKey(i)).key("name", QString("E%1").arg(i)).key("role", i % 3 ? "2" : "1");
        QVERIFY(fixture.write(m_db));
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        QCOMPARE(w.tree()->nodeCount(), 300);
        // The 100 encoders plus "<None>" give 101 entries.
        QCOMPARE(w.findChild<QComboBox *>("cmbEncoders")->count(), 1 + 100);
        QCOMPARE(w.findChild<QGroupBox *>("frmTreeView")->title(), QString("Select element: (300 items)"));
    }

    void selectionCheckGuardsButtons_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("save changes") << "tbSaveChanges";
        QTest::newRow("element properties") << "tbElementProperties";
    }
    void selectionCheckGuardsButtons()
    {
        QFETCH(QString, action);
        QVERIFY(writeThreeElements());
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        w.findChild<QAction *>(action)->trigger();
        // With nothing selected, both actions refuse with the same information box.
        QCOMPARE(boxes.texts(), QStringList{kNothingSelected});
        QCOMPARE(boxes.last().icon, platform::MessageIcon::Information);

        // Selected in the tree but not loaded (the panel still shows "-"): still refused.
        boxes.clear();
        // setCurrentIndex only moves the tree's cursor and does not load, so the panel is still
        // empty and the check still fails.
        w.tree()->setCurrentIndex(w.tree()->node(0));
        w.findChild<QAction *>(action)->trigger();
        QCOMPARE(boxes.texts(), QStringList{kNothingSelected});
    }

    void selectionCheckPassesWhenLoaded()
    {
        QVERIFY(writeThreeElements());
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        const QModelIndex node = w.tree()->node(1);
        // Both the tree's cursor and the loaded element are set, as a left click does. Only then
        // does selectionCheck pass with no box.
        w.tree()->setCurrentIndex(node);
        w.Load_Element(node);
        QVERIFY(w.selectionCheck());
        QVERIFY(boxes.isEmpty());
    }

    void hiddenMenu_data()
    {
        QTest::addColumn<int>("selectedNode"); // -1: none
        QTest::addColumn<bool>("menuKey");     // the keyboard's menu key instead of the right button
        QTest::addColumn<int>("clickedNode");  // -1: below the nodes
        // The rows cover both ways of opening the menu, with and without a selection. Opening it
        // at a node or below the nodes must not change which node is selected.
        QTest::newRow("no node selected") << -1 << false << -1;
        QTest::newRow("node selected") << 2 << false << -1;
        // The right button chooses no node, so the commands still name no element.
        QTest::newRow("none selected, click on a node") << -1 << false << 0;
        QTest::newRow("one selected, click on another") << 2 << false << 0;
        QTest::newRow("menu key, nothing selected") << -1 << true << -1;
        QTest::newRow("menu key, node selected") << 1 << true << -1;
    }
    void hiddenMenu()
    {
        QFETCH(int, selectedNode);
        QFETCH(bool, menuKey);
        QFETCH(int, clickedNode);
        QVERIFY(writeThreeElements());
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.show();
        w.Load_Config();
        if (selectedNode >= 0)
            w.tree()->setCurrentIndex(w.tree()->node(selectedNode));
        auto *menu = w.findChild<QMenu *>("mnuHidden");
        QWidget *viewport = w.tree()->viewport();
        if (menuKey) {
            // The keyboard's menu key arrives as a context-menu event of reason Keyboard, so it is
            // sent to the tree directly rather than clicked.
            QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(1, 1), w.tree()->mapToGlobal(QPoint(1, 1)));
            QApplication::sendEvent(w.tree(), &key);
        } else {
            // A point 5 px above the viewport's bottom lies below the three nodes.
            const QPoint at = clickedNode < 0 ? QPoint(5, viewport->height() - 5)
                                              : w.tree()->visualRect(w.tree()->node(clickedNode)).center();
            QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, at);
        }
        // The menu is polled for because it opens while the event is being handled.
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->title(), QString("HiddenMenu"));
        // The toolbar's own actions, enabled as there: a command with nothing loaded says so.
        QCOMPARE(menu->actions().size(), 20);
        const QStringList texts{"&New device...", "Dis&cover devices...", "Device &properties...", "", "&Refresh list",
                                "E&xport list...", "&Save changes", "", "&Delete device..."};
        const QStringList toolbar{"tbAddNewElement", "tbDiscover", "tbElementProperties", "", "tbRefreshList",
                                  "actExportList", "tbSaveChanges", "", "tbDeleteDevice"};
        for (int i = 0; i < texts.size(); ++i) {
            QAction *item = menu->actions()[i];
            QCOMPARE(item->isSeparator(), texts[i].isEmpty());
            if (texts[i].isEmpty())
                continue;
            QCOMPARE(item->text(), texts[i]);
            // The menu holds the very same QAction objects as the toolbar, so enabling or
            // disabling one changes both.
            QCOMPARE(item, w.findChild<QAction *>(toolbar[i]));
            QVERIFY(item->isEnabled());
        }
        // Last the operator's marks on the loaded element.
        QVERIFY(menu->actions()[15]->isSeparator());
        const QStringList marks{"actAcknowledge", "actClearAcknowledgement", "actMaintenance", "actEndMaintenance"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(menu->actions()[16 + i]->objectName(), marks[i]);
        // Then the diagnostics, greyed as their buttons are: with nothing loaded only Ping is live.
        const QStringList diagnostics{"actPing", "actStatistics", "actAdjust"};
        const QStringList buttons{"cmdPing", "cmdGetStats", "cmdAdjust"};
        for (int i = 0; i < 3; ++i) {
            QAction *item = menu->actions()[10 + i];
            QCOMPARE(item->objectName(), diagnostics[i]);
            // Each diagnostic's enabled state must match its panel button.
            QCOMPARE(item->isEnabled(), w.findChild<QPushButton *>(buttons[i])->isEnabled());
        }
        // Last, the loaded element's audit log.
        QCOMPARE(menu->actions()[14]->objectName(), QString("actWhoChanged"));
        // The right button leaves the selection exactly as the row set it.
        QCOMPARE(w.tree()->selectedNode(), w.tree()->node(selectedNode));
        QCOMPARE(labelCaption(w, "lblElementMAC"), QString("-")); // nothing loaded by the right button
        // The menu is closed before the window is destroyed.
        menu->close();
    }

    void otherButtonsSelectNothing()
    {
        QVERIFY(writeThreeElements());
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.show();
        w.Load_Config();
        const QPoint at = w.tree()->visualRect(w.tree()->node(1)).center();
        // The middle button neither selects nor loads.
        QTest::mouseClick(w.tree()->viewport(), Qt::MiddleButton, Qt::NoModifier, at);
        QVERIFY(!w.tree()->selectedNode().isValid());
        QCOMPARE(labelCaption(w, "lblElementMAC"), QString("-"));
        // A left click at the same point both selects node 1 and loads it. Node 1 holds element 2,
        // so its MAC is shown.
        QTest::mouseClick(w.tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(w.tree()->selectedNode(), w.tree()->node(1));
        QCOMPARE(labelCaption(w, "lblElementMAC"), store::Decode_MAC(fixtureElementKey(2)));
    }

    void keyboardMovesLoad_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        // When loaded equals from, the key did not move and nothing was loaded, so no discard
        // question comes.
        QTest::addColumn<int>("loaded"); // node loaded afterwards; `from` again means no new load
        QTest::newRow("down") << 0 << int(Qt::Key_Down) << 1;
        QTest::newRow("up") << 1 << int(Qt::Key_Up) << 0;
        QTest::newRow("end") << 0 << int(Qt::Key_End) << 2;
        QTest::newRow("home") << 2 << int(Qt::Key_Home) << 0;
        // Down on the last node stays put, and Shift moves nothing.
        QTest::newRow("down at the last node") << 2 << int(Qt::Key_Down) << 2;
        QTest::newRow("a key that does not move") << 1 << int(Qt::Key_Shift) << 1;
    }
    void keyboardMovesLoad()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, loaded);
        QVERIFY(writeThreeElements());
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.show();
        w.Load_Config();
        const QModelIndex start = w.tree()->node(from);
        // A left click loads the start node. The node's UserRole text is the MAC the panel label
        // shows.
        QTest::mouseClick(w.tree()->viewport(), Qt::LeftButton, Qt::NoModifier, w.tree()->visualRect(start).center());
        QCOMPARE(labelCaption(w, "lblElementMAC"), start.data(Qt::UserRole).toString());
        // An edit that only a new load would undo; a load first asks to discard it (answered Yes).
        w.findChild<QLineEdit *>("txtElementName")->setText("EDITED");
        boxes.queueAnswer(MessageAnswer::Yes);
        QTest::keyClick(w.tree(), Qt::Key(key));
        const QModelIndex expected = w.tree()->node(loaded);
        QCOMPARE(labelCaption(w, "lblElementMAC"), expected.data(Qt::UserRole).toString());
        QCOMPARE(w.tree()->selectedNode(), expected);
        // The "EDITED" text survives only when no load happened.
        QCOMPARE(w.findChild<QLineEdit *>("txtElementName")->text() == "EDITED", loaded == from);
        // Each load that replaces an edited element asks exactly one discard question.
        QCOMPARE(boxes.count(), loaded == from ? 0 : 1);
        if (loaded != from)
            QVERIFY(boxes.last().text.endsWith("Discard them?"));
    }

    void oneActionLoadsOnce_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("mouse click") << false;
        QTest::newRow("arrow key") << true;
    }
    void oneActionLoadsOnce()
    {
        // A refused record tells the operator at every load, so the boxes count the loads.
        QFETCH(bool, byKeyboard);
        IniFixture fixture;
        fixture.element(fixtureElementKey(1), "good", 2, "127.0.20.1");
        fixture.section(fixtureElementKey(2)).key("role", "2");
        // These keys go into element 2's section and push it past kMaxRecordEntries, so every load
        // of it is refused with a Critical box.
        for (int i = 0; i < store::kMaxRecordEntries + 1; ++i)
            fixture.key(QString("junk%1").arg(i), "x");
        QVERIFY(fixture.write(m_db));
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.show();
        w.Load_Config();
        QWidget *viewport = w.tree()->viewport();
        // Loading the sound element 1 shows no box, so the count below holds only the refusal.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, w.tree()->visualRect(w.tree()->node(0)).center());
        QVERIFY(boxes.isEmpty());
        if (byKeyboard)
            QTest::keyClick(w.tree(), Qt::Key_Down);
        else
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                              w.tree()->visualRect(w.tree()->node(1)).center());
        // One box means one click or one arrow caused one load attempt, not two.
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, platform::MessageIcon::Critical);
        // After the refusal, the panel still shows element 1.
        QCOMPARE(labelCaption(w, "lblElementMAC"), store::Decode_MAC(fixtureElementKey(1)));
    }

    void keyboardLoadRepairsAtt()
    {
        // Stepping onto a decoder whose attenuation is below the minimum corrects the record once.
        QVERIFY(IniFixture()
                    .element(fixtureElementKey(1), "enc", 1, "127.0.20.1")
                    .element(fixtureElementKey(2), "dec", 2, "127.0.20.2").key("att", "3")
                    .write(m_db));
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.show();
        w.Load_Config();
        // The encoder is loaded first, so the Down key is a move onto the decoder.
        w.tree()->setCurrentIndex(w.tree()->node(0));
        w.Load_Element(w.tree()->node(0));
        QTest::keyClick(w.tree(), Qt::Key_Down);
        // The decoder's stored att of 3 is rewritten as 14 in the file and shown as 14 on the
        // scroll bar, all without a box.
        QCOMPARE(store::ReadFromINI(fixtureElementKey(2), "att", m_db, {}), QString("14"));
        QCOMPARE(w.findChild<QScrollBar *>("scrlAtten")->value(), 14);
        QVERIFY(boxes.isEmpty());
    }

    // The panel's group field: Save files the element (nothing is sent when only the group changed,
    // so no question comes), the tree puts it in its folder; a name that is none is refused.
    void groupFieldFilesTheElement_data()
    {
        QTest::addColumn<QString>("had");   // stored before; empty: none
        QTest::addColumn<QString>("typed");
        // "<missing>" is the ReadFromINI default, so it tells an absent key apart from an empty
        // value.
        QTest::addColumn<QString>("stored"); // after; "<missing>": no key
        QTest::addColumn<QString>("box");    // part of the one box shown; empty: none
        // Leading and trailing blanks are trimmed and inner runs are reduced to one space.
        QTest::newRow("filed, blanks made one") << "" << "  Site   North " << "Site North" << "";
        QTest::newRow("moved") << "Site North" << "Harbour" << "Harbour" << "";
        // Saving an empty group removes the key rather than storing an empty value.
        QTest::newRow("emptied: the key goes") << "Site North" << "" << "<missing>" << "";
        QTest::newRow("a line's marks refused") << "" << "[2E8BF2000001]" << "<missing>" << "cannot hold '='";
        // A refused entry leaves the previously stored group in place.
        QTest::newRow("an escape refused") << "Harbour" << "\x1b[2J" << "Harbour" << "control characters";
    }
    void groupFieldFilesTheElement()
    {
        QFETCH(QString, had);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, box);
        QVERIFY(writeThreeElements());
        if (!had.isEmpty())
            QVERIFY(store::WriteToINI(fixtureElementKey(2), QStringLiteral("group"), had, m_db));
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        const QString mac = store::Decode_MAC(fixtureElementKey(2));
        // The node is looked up by MAC because filing into a folder changes where it sits in the
        // tree.
        w.tree()->setCurrentIndex(nodeFor(w, mac)); // as a click does
        w.Load_Element(nodeFor(w, mac));
        auto *field = w.findChild<QLineEdit *>("txtElementGroup");
        QVERIFY(field);
        QCOMPARE(field->text(), had);
        field->setText(typed);
        QVERIFY(w.findChild<mainwindow::PropertiesPanel *>()->isModified());
        w.findChild<QAction *>("tbSaveChanges")->trigger();

        // An accepted save shows no box; a refusal shows exactly one, containing the expected
        // fragment.
        QCOMPARE(boxes.count(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty())
            QVERIFY2(boxes.last().text.contains(box), qPrintable(boxes.last().text));
        QCOMPARE(store::ReadFromINI(fixtureElementKey(2), "group", m_db, "<missing>"), stored);
        const QString group = stored == QLatin1String("<missing>") ? QString() : stored;
        // The element sits in its folder (or top-level), still loaded and highlighted.
        const QModelIndex node = nodeFor(w, mac);
        QVERIFY(node.isValid());
        // An element at top level has an invalid parent, whose FolderRole reads as an empty
        // string, which matches a missing group.
        QCOMPARE(node.parent().data(mainwindow::ElementModel::FolderRole).toString(), group);
        // Folders are not counted as nodes: there are still three elements.
        QCOMPARE(w.tree()->nodeCount(), 3);
        QCOMPARE(w.tree()->selectedMac(), mac);
        // The save keeps the element loaded in the station as well as selected in the tree.
        QCOMPARE(w.station().currentElement()->mac, mac);
        QCOMPARE(w.findChild<QGroupBox *>("frmTreeView")->title(), QString("Select element: (3 items)"));
        // A refusal keeps the typed text as an unsaved edit; a save leaves nothing to save.
        QCOMPARE(w.findChild<mainwindow::PropertiesPanel *>()->isModified(), !box.isEmpty());
    }

    void deleteElement_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No keeps everything") << false;
        QTest::newRow("Yes removes the loaded element") << true;
    }
    void deleteElement()
    {
        QFETCH(bool, yes);
        QVERIFY(writeThreeElements());
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        // Element 2 is loaded, but element 3 is the node the tree shows selected.
        w.Load_Element(w.tree()->node(1));
        w.tree()->setCurrentIndex(w.tree()->node(2));
        if (yes)
            boxes.queueAnswer(MessageAnswer::Yes);
        w.findChild<QAction *>("tbDeleteDevice")->trigger();

        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().title, QString("Delete element"));
        QCOMPARE(boxes.last().icon, platform::MessageIcon::Question);
        // The question is a Yes/No box, and the recorder answers No unless Yes was queued.
        QCOMPARE(boxes.last().buttons, platform::MessageButtons::YesNo);
        // The design's question, then the loaded element (not the highlighted node) by name and MAC.
        QCOMPARE(boxes.last().text, QString("The selected element will be permanently deleted.\nThere is no way to revert "
                                            "this action. \nAre you sure?\n\nSTUDIO  2E:8B:F2:00:00:02"));
        const QString loaded = fixtureElementKey(2);
        // The loaded element's section is gone only after Yes.
        QCOMPARE(store::CheckIfIniSectionExists(loaded, m_db), !yes);
        // The highlighted node's element is kept whichever answer is given.
        QVERIFY(store::CheckIfIniSectionExists(fixtureElementKey(3), m_db));
        QCOMPARE(w.tree()->nodeCount(), yes ? 2 : 3);
        QCOMPARE(w.findChild<QGroupBox *>("frmTreeView")->title(),
                 QString("Select element: (%1 items)").arg(yes ? 2 : 3));
        // After a deletion the panel is reset: the MAC shows "-", Ping reads "<Unknown>", and the
        // station has no current element.
        QCOMPARE(labelCaption(w, "lblElementMAC"), yes ? QString("-") : store::Decode_MAC(loaded));
        QCOMPARE(w.findChild<QPushButton *>("cmdPing")->text(), yes ? QString("<Unknown>") : QString("<Click to test>"));
        QCOMPARE(w.station().currentElement().has_value(), !yes);
        if (!yes)
            QCOMPARE(w.station().currentElement()->mac, store::Decode_MAC(loaded));
    }

    void refusedClickLeavesTheLoadedElementHighlighted_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("loadedBefore");
        QTest::newRow("click after a load") << "mouse" << true;
        QTest::newRow("arrow key after a load") << "keyboard" << true;
        QTest::newRow("first click of the session") << "mouse" << false;
    }
    void refusedClickLeavesTheLoadedElementHighlighted()
    {
        // The refused record sits between two sound ones; Delete must take what the panel shows
        // and the tree highlights, and its question must name it.
        QFETCH(QString, how);
        QFETCH(bool, loadedBefore);
        IniFixture fixture;
        fixture.element(fixtureElementKey(1), "hilltop", 2, "127.0.55.1");
        fixture.section(fixtureElementKey(2)).key("name", "DAMAGED").key("role", "2");
        // These keys overfill the DAMAGED section, so loading it is refused, while its neighbours
        // load normally.
        for (int i = 0; i < store::kMaxRecordEntries + 1; ++i)
            fixture.key(QString("junk%1").arg(i), "x");
        fixture.element(fixtureElementKey(3), "valley", 2, "127.0.55.3");
        QVERIFY(fixture.write(m_db));
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.show();
        w.Load_Config();
        const QModelIndex good = nodeFor(w, store::Decode_MAC(fixtureElementKey(1)));
        const QModelIndex refused = nodeFor(w, store::Decode_MAC(fixtureElementKey(2)));
        const QModelIndex next = nodeFor(w, store::Decode_MAC(fixtureElementKey(3)));
        QVERIFY(good.isValid() && refused.isValid() && next.isValid());
        // The refused node comes right after the good one, so one Down from the good node lands on
        // it.
        QCOMPARE(refused.row(), good.row() + 1);
        QWidget *viewport = w.tree()->viewport();
        if (loadedBefore)
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, w.tree()->visualRect(good).center());
        QVERIFY(boxes.isEmpty());

        if (how == "keyboard")
            QTest::keyClick(w.tree(), Qt::Key_Down);
        else
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, w.tree()->visualRect(refused).center());
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, platform::MessageIcon::Critical);
        const QString loadedMac = loadedBefore ? store::Decode_MAC(fixtureElementKey(1)) : QString("-");
        // A refused load keeps the element that was loaded before, or "-" when none was.
        QCOMPARE(labelCaption(w, "lblElementMAC"), loadedMac);
        // The tree's highlight falls back to the loaded node, or to none.
        QCOMPARE(w.tree()->selectedNode(), loadedBefore ? good : QModelIndex());
        if (how == "mouse")
            QCOMPARE(w.tree()->currentIndex(), loadedBefore ? good : QModelIndex());

        const QString question = "The selected element will be permanently deleted.\nThere is no way to revert "
                                 "this action. \nAre you sure?";
        if (how == "keyboard") {
            // The cursor stayed on the refused node, so the next arrow goes on past it.
            QTest::keyClick(w.tree(), Qt::Key_Down);
            // Moving past the refused node loads VALLEY without trying DAMAGED again, so the box
            // count stays at 1.
            QCOMPARE(boxes.count(), 1);
            QCOMPARE(labelCaption(w, "lblElementMAC"), store::Decode_MAC(fixtureElementKey(3)));
            QCOMPARE(w.tree()->selectedNode(), next);
            boxes.queueAnswer(MessageAnswer::Yes);
            w.findChild<QAction *>("tbDeleteDevice")->trigger();
            // The question names the element loaded after the refusal, and Yes deletes that one
            // only.
            QCOMPARE(boxes.last().text, question + "\n\nVALLEY  2E:8B:F2:00:00:03");
            QVERIFY(!store::CheckIfIniSectionExists(fixtureElementKey(3), m_db));
            QVERIFY(store::CheckIfIniSectionExists(fixtureElementKey(1), m_db));
        } else {
            boxes.queueAnswer(MessageAnswer::Yes);
            w.findChild<QAction *>("tbDeleteDevice")->trigger();
            QCOMPARE(boxes.count(), 2);
            QCOMPARE(boxes.last().title, QString("Delete element"));
            // With nothing loaded, the question has no name or MAC after it, and answering Yes
            // deletes nothing.
            QCOMPARE(boxes.last().text, loadedBefore ? question + "\n\nHILLTOP  2E:8B:F2:00:00:01" : question);
            QCOMPARE(store::CheckIfIniSectionExists(fixtureElementKey(1), m_db), !loadedBefore);
            QVERIFY(store::CheckIfIniSectionExists(fixtureElementKey(3), m_db));
        }
        QVERIFY(store::CheckIfIniSectionExists(fixtureElementKey(2), m_db)); // never the highlighted-looking one
    }

    void deletingTheLastElementTellsTheDatabaseIsEmpty()
    {
        QVERIFY(IniFixture().element(fixtureElementKey(9), "only", 1, "127.0.20.9").write(m_db));
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        // Delete_Element is called directly here, without going through the toolbar action.
        w.Load_Element(w.tree()->node(0));
        boxes.queueAnswer(MessageAnswer::Yes);
        w.Delete_Element();
        // Removing the only element ends with the same empty-database box as loading an empty
        // file.
        QCOMPARE(boxes.texts().last(), kEmptyDatabase);
        QCOMPARE(w.tree()->nodeCount(), 0);
    }

    void failedDeleteIsTold()
    {
        QVERIFY(writeThreeElements());
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        w.Load_Element(w.tree()->node(0));
        // Making the file read-only makes the delete fail after the operator has answered Yes.
        QVERIFY(QFile::setPermissions(m_db, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        boxes.queueAnswer(MessageAnswer::Yes);
        w.Delete_Element();
        // Two boxes appear: the question, then a Critical box that names the database path.
        QCOMPARE(boxes.count(), 2);
        QCOMPARE(boxes.last().icon, platform::MessageIcon::Critical);
        QVERIFY2(boxes.last().text.contains(m_db), qPrintable(boxes.last().text));
        // The record could not go, so it is still listed.
        QCOMPARE(w.tree()->nodeCount(), 3);
        // Write permission is restored so the cleanup can work with the file again.
        QFile::setPermissions(m_db, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

QTEST_MAIN(TestMainWindowTree)
#include "tst_mainwindow_tree.moc"
