// The element list's one model: reloads that reorder, add and remove rows keep the operator's
// highlight on its element (by MAC), the monitor's states are data of the rows, and what the tree
// draws comes from the record.
#include "fleet/fleetmonitor.h"
#include "mainwindow/elementmodel.h"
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

QTEST_MAIN(TestElementModel)
#include "tst_elementmodel.moc"
