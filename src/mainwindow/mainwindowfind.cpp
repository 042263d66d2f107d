#include "mainwindow/mainwindow.h"

#include "mainwindow/elementfilter.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Finding elements in a long list: the find box above the tree with its count, Ctrl+F to reach
// it, Esc to clear it, and F8 for the next element with a problem. A fourth file of MainWindow.
namespace mainwindow {

void MainWindow::buildFind(QVBoxLayout *layout)
{
    m_txtFind = new QLineEdit(m_frmTreeView);
    m_txtFind->setObjectName(QStringLiteral("txtFind"));
    m_txtFind->setPlaceholderText(QStringLiteral("Find: name, MAC, address, state or group"));
    m_txtFind->setToolTip(QStringLiteral("Shows only the elements every word matches (Ctrl+F; Esc clears)"));
    m_txtFind->setClearButtonEnabled(true);
    m_lblFindCount = new QLabel(m_frmTreeView);
    m_lblFindCount->setObjectName(QStringLiteral("lblFindCount"));
    m_lblFindCount->setToolTip(QStringLiteral("Elements shown of all in the database"));
    auto *row = new QHBoxLayout;
    row->addWidget(m_txtFind, 1);
    row->addWidget(m_lblFindCount);
    layout->addLayout(row);

    connect(m_txtFind, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_TreeView1->proxy()->setFilterText(text);
        // The folders left hold matches: open, so the matches show.
        if (m_TreeView1->proxy()->isFiltering())
            m_TreeView1->expandAll();
        keepLoadedHighlighted();
    });
    ElementProxy *proxy = m_TreeView1->proxy();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(proxy, signal, this, &MainWindow::showFindCount);
    connect(proxy, &QAbstractItemModel::modelReset, this, &MainWindow::showFindCount);
    connect(proxy, &QAbstractItemModel::layoutChanged, this, &MainWindow::showFindCount);
    // A state change or a reload may take the loaded element out of the box's view or bring it back.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(proxy, signal, this, &MainWindow::keepLoadedHighlighted);
    showFindCount();

    auto *find = new QAction(QStringLiteral("Find"), this);
    find->setObjectName(QStringLiteral("actFind"));
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] {
        m_txtFind->setFocus(Qt::ShortcutFocusReason);
        m_txtFind->selectAll();
    });
    addAction(find);
    auto *clear = new QAction(QStringLiteral("Clear find"), m_txtFind);
    clear->setShortcut(Qt::Key_Escape);
    clear->setShortcutContext(Qt::WidgetShortcut);
    connect(clear, &QAction::triggered, m_txtFind, &QLineEdit::clear);
    m_txtFind->addAction(clear);
    auto *next = new QAction(QStringLiteral("Next problem"), this);
    next->setObjectName(QStringLiteral("actNextProblem"));
    next->setShortcut(Qt::Key_F8);
    connect(next, &QAction::triggered, this, &MainWindow::selectNextProblem);
    addAction(next);
}

void MainWindow::showFindCount()
{
    m_lblFindCount->setText(filterCountText(m_TreeView1->nodeCount(), m_TreeView1->elementModel()->elementCount()));
}

void MainWindow::keepLoadedHighlighted()
{
    // A list being read afresh is followed by a cleared panel; nothing to keep then.
    if (m_building)
        return;
    // A view whose highlighted row goes (hidden by the box, or by a state that left the box's
    // words) highlights a neighbour the panel does not show; the highlight is the loaded element
    // or nothing.
    const QString loaded = loadedMac();
    if (m_TreeView1->selectedMac() == loaded)
        return;
    selectNodeOf(loaded);
    if (const QModelIndex node = m_TreeView1->selectedNode(); node.isValid())
        m_TreeView1->scrollTo(node);
}

void MainWindow::selectNextProblem()
{
    const QModelIndex node = m_TreeView1->nextProblem();
    if (!node.isValid()) {
        setLastAction(m_TreeView1->proxy()->isFiltering() ? QStringLiteral("No element shown has a problem")
                                                          : QStringLiteral("No element has a problem"));
        return;
    }
    // As a key in the tree would: the node is chosen and loaded, unless the operator keeps edits.
    m_TreeView1->setCurrentIndex(node);
    m_TreeView1->scrollTo(node);
    Load_Element(node);
}

} // namespace mainwindow
