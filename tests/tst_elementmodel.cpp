// The element list's one model: reloads that reorder, add and remove rows keep the operator's
// highlight on its element (by MAC), the monitor's states are data of the rows, and what the tree
// draws comes from the record.
#include "fleet/fleetmonitor.h"
#include "mainwindow/elementmodel.h"
#include "mainwindow/elementtree.h"
#include "provisioning/elementlist.h"
#include "store/element.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QtTest>

using mainwindow::ElementModel;

namespace {

// "A" stands for 2E:8B:F2:00:00:0A and so on: one letter per element, its name the letter.
QString macOf(QChar letter)
{
    return QStringLiteral("2E:8B:F2:00:00:0%1").arg(letter);
}

store::Element element(QChar letter, store::Role role = store::Role::Decoder)
{
    store::Element e;
    e.mac = macOf(letter);
    e.section = QString(e.mac).remove(QLatin1Char(':'));
    e.name = QStringLiteral("TX-%1").arg(letter);
    e.role = role;
    return e;
}

QList<store::Element> elements(const QString &letters)
{
    QList<store::Element> out;
    for (QChar letter : letters)
        out.append(element(letter));
    return out;
}

fleet::ElementHealth health(QChar letter, fleet::Health state, const QString &reason = {})
{
    fleet::ElementHealth h;
    h.target.mac = macOf(letter);
    h.verdict.state = state;
    h.verdict.reason = reason;
    h.since = QDateTime::currentDateTimeUtc();
    return h;
}

// "A:North B C:North": letters with their group after a colon.
QList<store::Element> filed(const QString &records)
{
    QList<store::Element> out;
    for (const QString &word : records.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        store::Element e = element(word.at(0));
        e.group = word.mid(2);
        out.append(e);
    }
    return out;
}

// "A=DOWN B=AUDIO LOST": one monitor round.
QList<fleet::ElementHealth> round(const QString &text)
{
    QList<fleet::ElementHealth> list;
    static const QRegularExpression pair(QStringLiteral("([A-Z])=([A-Z ]+?)(?= [A-Z]=|$)"));
    for (auto it = pair.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        list.append(health(match.captured(1).at(0), *fleet::healthFromName(match.captured(2))));
    }
    return list;
}

// The tree's shape as text: "North[A C] South[D] B", folders by name, elements by letter.
QString shape(const QAbstractItemModel &model, const QModelIndex &parent = {})
{
    QStringList parts;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (ElementModel::isFolder(index))
            parts << index.data(ElementModel::FolderRole).toString() + QLatin1Char('[') + shape(model, index) + QLatin1Char(']');
        else
            parts << index.data(ElementModel::MacRole).toString().right(1);
    }
    return parts.join(QLatin1Char(' '));
}

// The rows as letters, in the model's order.
QString letters(const QAbstractItemModel &model)
{
    QString out;
    for (int row = 0; row < model.rowCount(); ++row)
        out += model.index(row, 0).data(ElementModel::MacRole).toString().right(1);
    return out;
}

} // namespace

class TestElementModel : public QObject
{
    Q_OBJECT
private slots:
    void reloadKeepsTheHighlightedElement_data();
    void reloadKeepsTheHighlightedElement();
    void healthIsDataOfTheRow_data();
    void healthIsDataOfTheRow();
    void rowShowsTheRecord();
    void foldersShowWorstStateAndCounts_data();
    void foldersShowWorstStateAndCounts();
    void reloadAcrossGroupsKeepsTheHighlight_data();
    void reloadAcrossGroupsKeepsTheHighlight();
    void treeActsOnElementsNotFolders();
};

void TestElementModel::reloadKeepsTheHighlightedElement_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("highlighted"); // the letter selected before the reload
    QTest::addColumn<QString>("shown");       // the rows afterwards
    QTest::addColumn<QString>("stillHighlighted"); // empty: nothing
    QTest::newRow("same list") << "ABCD" << "ABCD" << "C" << "ABCD" << "C";
    QTest::newRow("reversed") << "ABCD" << "DCBA" << "B" << "DCBA" << "B";
    QTest::newRow("a neighbour removed") << "ABCD" << "ACD" << "C" << "ACD" << "C";
    QTest::newRow("the highlighted one removed") << "ABCD" << "ABD" << "C" << "ABD" << "";
    QTest::newRow("the last one removed, highlighted") << "ABCD" << "ABC" << "D" << "ABC" << "";
    QTest::newRow("one added in front") << "ABC" << "EABC" << "A" << "EABC" << "A";
    QTest::newRow("added, removed and reordered") << "ABCD" << "DFBE" << "B" << "DFBE" << "B";
    QTest::newRow("every element replaced") << "ABC" << "DEF" << "A" << "DEF" << "";
    QTest::newRow("emptied") << "ABC" << "" << "B" << "" << "";
    QTest::newRow("a MAC twice counts once") << "AB" << "BAB" << "A" << "BA" << "A";
}

void TestElementModel::reloadKeepsTheHighlightedElement()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, highlighted);
    QFETCH(QString, shown);
    QFETCH(QString, stillHighlighted);
    ElementModel model;
    // Fails the test on any change the model announces wrongly (rows, layout, persistent indexes).
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // As the window shows it: through a proxy, with a selection of its own.
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    QItemSelectionModel selection(&proxy);
    model.setElements(elements(before));
    model.setHealth({health(before.at(0), fleet::Health::Down, QStringLiteral("no answer"))});
    const QModelIndex chosen = proxy.mapFromSource(model.indexOf(macOf(highlighted.at(0))));
    QVERIFY(chosen.isValid());
    selection.setCurrentIndex(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    model.setElements(elements(after));

    QCOMPARE(letters(model), shown);
    QCOMPARE(letters(proxy), shown);
    const QModelIndexList selected = selection.selectedRows();
    if (stillHighlighted.isEmpty()) {
        QVERIFY2(selected.isEmpty(), qPrintable(selected.value(0).data(ElementModel::MacRole).toString()));
    } else {
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().data(ElementModel::MacRole).toString(), macOf(stillHighlighted.at(0)));
    }
    // A state stays with its element, whatever row it moves to; a newcomer has none yet.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, ElementModel::HealthColumn);
        const bool judged = index.data(ElementModel::MacRole).toString() == macOf(before.at(0));
        QCOMPARE(index.data(ElementModel::HealthRole).isValid(), judged);
        QCOMPARE(index.data().toString(), judged ? QStringLiteral("DOWN") : QString());
    }
}

void TestElementModel::healthIsDataOfTheRow_data()
{
    QTest::addColumn<QString>("round");   // "letter=STATE" pairs of one monitor round
    QTest::addColumn<QString>("states");  // per row of "ABC", "-" for none
    QTest::addColumn<int>("changed");
    QTest::newRow("first judgement") << "A=OK B=DOWN C=AUDIO LOST" << "OK|DOWN|AUDIO LOST" << 3;
    QTest::newRow("one element only") << "B=SYNC" << "-|SYNC|-" << 1;
    QTest::newRow("an element the list does not hold") << "Z=DOWN" << "-|-|-" << 0;
    QTest::newRow("unknown beside known") << "Z=DOWN C=OK" << "-|-|OK" << 1;
    QTest::newRow("empty round") << "" << "-|-|-" << 0;
}

void TestElementModel::healthIsDataOfTheRow()
{
    QFETCH(QString, round);
    QFETCH(QString, states);
    QFETCH(int, changed);
    ElementModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setElements(elements(QStringLiteral("ABC")));
    QList<fleet::ElementHealth> list;
    static const QRegularExpression pair(QStringLiteral("([A-Z])=([A-Z ]+?)(?= [A-Z]=|$)"));
    for (auto it = pair.globalMatch(round); it.hasNext();) {
        const auto match = it.next();
        list.append(health(match.captured(1).at(0), *fleet::healthFromName(match.captured(2))));
    }
    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
    QCOMPARE(model.setHealth(list), changed);
    QCOMPARE(model.rowCount(), 3); // a state never makes a row
    QStringList shown;
    for (int row = 0; row < 3; ++row) {
        const QString text = model.index(row, ElementModel::HealthColumn).data().toString();
        shown.append(text.isEmpty() ? QStringLiteral("-") : text);
    }
    QCOMPARE(shown.join(QLatin1Char('|')), states);
    // One signal for the round, none when nothing changed; the same round again changes nothing.
    QCOMPARE(dataChanged.size(), changed > 0 ? 1 : 0);
    QCOMPARE(model.setHealth(list), 0);
    QCOMPARE(dataChanged.size(), changed > 0 ? 1 : 0);
}

void TestElementModel::rowShowsTheRecord()
{
    ElementModel model;
    store::Element encoder = element(QLatin1Char('A'), store::Role::Encoder);
    store::Element cut = element(QLatin1Char('B'), store::Role::Unknown);
    cut.missing = {store::key::role};
    model.setElements({encoder, cut});
    const QModelIndex a = model.index(0, ElementModel::NameColumn);
    const QModelIndex b = model.index(1, ElementModel::NameColumn);
    QCOMPARE(a.data().toString(), QStringLiteral("TX-A [2E:8B:F2:00:00:0A]"));
    QCOMPARE(a.data(ElementModel::ImageRole).toInt(), provisioning::kImageEncoder);
    QCOMPARE(b.data(ElementModel::ImageRole).toInt(), provisioning::kImageOther);
    QVERIFY(!qvariant_cast<QIcon>(a.data(Qt::DecorationRole)).isNull());
    QVERIFY(qvariant_cast<QIcon>(a.data(Qt::DecorationRole)).cacheKey()
            != qvariant_cast<QIcon>(b.data(Qt::DecorationRole)).cacheKey());
    // The cut record: italic, and its tooltip names what it lacks, also once the monitor judged it.
    QVERIFY(!a.data(Qt::FontRole).isValid());
    QVERIFY(qvariant_cast<QFont>(b.data(Qt::FontRole)).italic());
    model.setHealth({health(QLatin1Char('B'), fleet::Health::Incomplete, QStringLiteral("missing ROLE"))});
    QVERIFY2(b.data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("Incomplete record: missing ROLE")),
             qPrintable(b.data(Qt::ToolTipRole).toString()));
    QCOMPARE(b.siblingAtColumn(ElementModel::HealthColumn).data().toString(), QStringLiteral("INCOMPLETE"));
    // A rename in the file shows at the next reload, in place.
    encoder.name = QStringLiteral("STUDIO");
    model.setElements({encoder, cut});
    QCOMPARE(a.data().toString(), QStringLiteral("STUDIO [2E:8B:F2:00:00:0A]"));
}

void TestElementModel::foldersShowWorstStateAndCounts_data()
{
    QTest::addColumn<QString>("records");
    QTest::addColumn<QString>("states");  // one monitor round
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QStringList>("folders"); // each folder's caption, then its state column
    const QString dash = QStringLiteral(" \u2014 ");
    QTest::newRow("no groups: the flat list as before") << "A B C" << "A=DOWN" << "A B C" << QStringList{};
    QTest::newRow("two sites and a loose element")
        << "A:North B:North C D:South" << "A=DOWN B=OK C=OK D=OK" << "North[A B] South[D] C"
        << QStringList{"North" + dash + "DOWN (1 of 2 with problems)", "DOWN", "South" + dash + "OK (1)", "OK"};
    QTest::newRow("worst of several problems")
        << "A:Hill B:Hill C:Hill" << "A=AUDIO LOST B=DOWN C=SYNC" << "Hill[A B C]"
        << QStringList{"Hill" + dash + "DOWN (3 of 3 with problems)", "DOWN"};
    QTest::newRow("wrong device is worse than down")
        << "A:Hill B:Hill" << "A=DOWN B=WRONG DEVICE" << "Hill[A B]"
        << QStringList{"Hill" + dash + "WRONG DEVICE (2 of 2 with problems)", "WRONG DEVICE"};
    QTest::newRow("not judged yet") << "A:Hill B:Hill" << "" << "Hill[A B]" << QStringList{"Hill (2)", ""};
    QTest::newRow("one judged of two") << "A:Hill B:Hill" << "B=ERRORS" << "Hill[A B]"
                                       << QStringList{"Hill" + dash + "ERRORS (1 of 2 with problems)", "ERRORS"};
    QTest::newRow("UNKNOWN is no problem") << "A:Hill B:Hill" << "A=UNKNOWN B=OK" << "Hill[A B]"
                                           << QStringList{"Hill" + dash + "UNKNOWN (2)", "UNKNOWN"};
    QTest::newRow("an incomplete record is a problem")
        << "A:Hill B:Hill" << "A=INCOMPLETE B=OK" << "Hill[A B]"
        << QStringList{"Hill" + dash + "INCOMPLETE (1 of 2 with problems)", "INCOMPLETE"};
    QTest::newRow("folders by name, case aside, then exact; members in file order")
        << "A:beta B:Alpha C:alpha D:beta" << "" << "Alpha[B] alpha[C] beta[A D]"
        << QStringList{"Alpha (1)", "", "alpha (1)", "", "beta (2)", ""};
}

void TestElementModel::foldersShowWorstStateAndCounts()
{
    QFETCH(QString, records);
    QFETCH(QString, states);
    QFETCH(QString, shape);
    QFETCH(QStringList, folders);
    ElementModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setElements(filed(records));
    // The states come after the list, as from the monitor: the folders follow their members.
    model.setHealth(round(states));
    QCOMPARE(::shape(model), shape);
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, ElementModel::NameColumn);
        if (!ElementModel::isFolder(index))
            continue;
        // A folder is no element: nothing acts on it as one.
        QVERIFY(!index.data(ElementModel::MacRole).isValid());
        QVERIFY(model.macAt(row).isEmpty());
        shown << index.data().toString() << index.siblingAtColumn(ElementModel::HealthColumn).data().toString();
    }
    QCOMPARE(shown, folders);
    QCOMPARE(model.elementCount(), int(records.count(QLatin1Char(' ')) + 1));
    // Every element is found where it sits, and its group is data of its row.
    for (const store::Element &e : filed(records)) {
        const QModelIndex index = model.indexOf(e.mac);
        QVERIFY(index.isValid());
        QCOMPARE(index.data(ElementModel::MacRole).toString(), e.mac);
        QCOMPARE(index.parent().isValid(), !e.group.isEmpty());
        QCOMPARE(index.data(ElementModel::GroupRole).toString(), e.group);
    }
}

void TestElementModel::reloadAcrossGroupsKeepsTheHighlight_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("highlighted");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("stillHighlighted"); // empty: nothing
    QTest::newRow("filed under a new group") << "A B C" << "A:N B C" << "A" << "N[A] B C" << "A";
    QTest::newRow("a neighbour filed") << "A B C" << "A B:N C" << "C" << "N[B] A C" << "C";
    QTest::newRow("moved between groups") << "A:N B:S" << "A:S B:N" << "A" << "N[B] S[A]" << "A";
    QTest::newRow("every group cleared: flat again") << "A:N B:N C" << "A B C" << "B" << "A B C" << "B";
    QTest::newRow("the highlighted one removed, its folder gone") << "A:N B:S" << "B:S" << "A" << "S[B]" << "";
    QTest::newRow("a new element in a folder") << "A:N" << "A:N E:N" << "A" << "N[A E]" << "A";
    QTest::newRow("group renamed") << "A:N B:N" << "A:North B:North" << "B" << "North[A B]" << "B";
}

void TestElementModel::reloadAcrossGroupsKeepsTheHighlight()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, highlighted);
    QFETCH(QString, shape);
    QFETCH(QString, stillHighlighted);
    ElementModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QItemSelectionModel selection(&proxy);
    model.setElements(filed(before));
    model.setHealth({health(highlighted.at(0), fleet::Health::Down)});
    selection.setCurrentIndex(proxy.mapFromSource(model.indexOf(macOf(highlighted.at(0)))),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(selection.selectedRows().size(), 1);

    model.setElements(filed(after));

    QCOMPARE(::shape(model), shape);
    QCOMPARE(::shape(proxy), shape);
    const QModelIndexList selected = selection.selectedRows();
    if (stillHighlighted.isEmpty()) {
        QVERIFY(selected.isEmpty());
        return;
    }
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().data(ElementModel::MacRole).toString(), macOf(stillHighlighted.at(0)));
    // Its state went with it, and its folder counts it.
    QCOMPARE(selected.first().siblingAtColumn(ElementModel::HealthColumn).data().toString(), QStringLiteral("DOWN"));
    if (selected.first().parent().isValid())
        QCOMPARE(selected.first().parent().data(ElementModel::ProblemCountRole).toInt(), 1);
}

void TestElementModel::treeActsOnElementsNotFolders()
{
    mainwindow::ElementTree tree;
    QAbstractItemModelTester tester(tree.proxy(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    tree.showElements(filed(QStringLiteral("A:North B C:North D:South E")));
    tree.showHealth(round(QStringLiteral("A=OK B=AUDIO LOST C=DOWN D=SYNC E=OK")));
    QVERIFY(tree.rootIsDecorated());
    QCOMPARE(tree.nodeCount(), 5); // elements, not folders
    // F8 goes into the folders, closed as they are, in the order shown: North[A C] South[D] B E.
    QString visited;
    for (int i = 0; i < 4; ++i) {
        const QModelIndex next = tree.nextProblem();
        QVERIFY(next.isValid());
        QVERIFY(!mainwindow::ElementModel::isFolder(next));
        visited += mainwindow::ElementTree::macOf(next).right(1);
        tree.setCurrentIndex(next);
    }
    QCOMPARE(visited, QStringLiteral("CDBC"));
    // A highlighted folder is no element; the next problem is the first inside it.
    tree.setCurrentIndex(tree.node(1)); // South
    QVERIFY(tree.selectedMac().isEmpty());
    QCOMPARE(mainwindow::ElementTree::macOf(tree.nextProblem()), macOf(QLatin1Char('D')));

    // The find box's words pick elements, by their group's name too; folders show around them.
    tree.proxy()->setFilterText(QStringLiteral("down"));
    QCOMPARE(tree.nodeCount(), 1);
    QCOMPARE(shape(*tree.proxy()), QStringLiteral("North[C]"));
    tree.proxy()->setFilterText(QStringLiteral("south"));
    QCOMPARE(shape(*tree.proxy()), QStringLiteral("South[D]"));
    tree.proxy()->setFilterText(QString());

    // A header sort keeps the folders above the loose elements both ways, members sorted inside.
    tree.sortByColumn(mainwindow::ElementModel::HealthColumn, Qt::AscendingOrder);
    QCOMPARE(shape(*tree.proxy()), QStringLiteral("North[C A] South[D] B E"));
    tree.sortByColumn(mainwindow::ElementModel::HealthColumn, Qt::DescendingOrder);
    QCOMPARE(shape(*tree.proxy()), QStringLiteral("South[D] North[A C] E B"));

    // A database without groups: no branch marks, a flat list.
    tree.showElements(filed(QStringLiteral("A B")));
    QVERIFY(!tree.rootIsDecorated());
    QCOMPARE(shape(*tree.proxy()), QStringLiteral("A B")); // still by state, descending
}

QTEST_MAIN(TestElementModel)
#include "tst_elementmodel.moc"
