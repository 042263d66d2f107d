#include "mainwindow/elementtree.h"

#include "fleet/fleetmonitor.h"
#include "store/element.h"

#include <QKeyEvent>
#include <QPainter>

namespace mainwindow {

ElementTree::ElementTree(QWidget *parent)
    : QTreeView(parent)
    , m_model(new ElementModel(this))
    , m_proxy(new ElementProxy(this))
{
    m_proxy->setSourceModel(m_model);
    setModel(m_proxy);
    // A flat list of one-line rows: with thousands of them, a view that measured each row's height
    // would walk them all at every change of states. Branch marks only while there are folders.
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &folder) {
        m_openGroups.insert(folder.data(ElementModel::FolderRole).toString());
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &folder) {
        m_openGroups.remove(folder.data(ElementModel::FolderRole).toString());
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, &ElementTree::followFolders);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &ElementTree::followFolders);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ElementTree::followFolders);
}

void ElementTree::followFolders()
{
    setRootIsDecorated(m_model->hasFolders());
    for (const QString &group : std::as_const(m_openGroups)) {
        if (const QModelIndex folder = m_proxy->mapFromSource(m_model->folderOf(group)); folder.isValid())
            expand(folder);
    }
}

void ElementTree::showElements(const QList<store::Element> &elements)
{
    m_model->setElements(elements);
}

void ElementTree::showHealth(const QList<fleet::ElementHealth> &elements)
{
    m_model->setHealth(elements);
}

void ElementTree::clearElements()
{
    m_model->clear();
}

int ElementTree::nodeCount() const
{
    if (!m_model->hasFolders())
        return m_proxy->rowCount();
    int count = 0;
    for (int row = 0; row < m_proxy->rowCount(); ++row) {
        const QModelIndex node = m_proxy->index(row, 0);
        count += ElementModel::isFolder(node) ? m_proxy->rowCount(node) : 1;
    }
    return count;
}

QModelIndexList ElementTree::shownElements() const
{
    QModelIndexList nodes;
    for (int row = 0; row < m_proxy->rowCount(); ++row) {
        const QModelIndex node = m_proxy->index(row, 0);
        if (!ElementModel::isFolder(node)) {
            nodes.append(node);
            continue;
        }
        for (int member = 0; member < m_proxy->rowCount(node); ++member)
            nodes.append(m_proxy->index(member, 0, node));
    }
    return nodes;
}

QModelIndex ElementTree::node(int row) const
{
    return m_proxy->index(row, 0);
}

QModelIndex ElementTree::nodeOf(const QString &colonMac) const
{
    return m_proxy->mapFromSource(m_model->indexOf(colonMac));
}

QString ElementTree::macOf(const QModelIndex &node)
{
    return node.data(kNodeKeyRole).toString();
}

QModelIndex ElementTree::selectedNode() const
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

QModelIndex ElementTree::nextProblem() const
{
    const QModelIndexList nodes = shownElements();
    const int count = int(nodes.size());
    // From the highlighted element, or from the cursor when it rests on a folder.
    QModelIndex from = selectedNode();
    if (!from.isValid() && ElementModel::isFolder(currentIndex()))
        from = currentIndex().siblingAtColumn(0);
    int start = 0;
    if (from.isValid() && ElementModel::isFolder(from)) {
        const auto first = std::find_if(nodes.cbegin(), nodes.cend(), [&from](const QModelIndex &n) { return n.parent() == from; });
        start = first == nodes.cend() ? 0 : int(first - nodes.cbegin());
    } else if (from.isValid()) {
        start = int(nodes.indexOf(from)) + 1;
    }
    for (int i = 0; i < count; ++i) {
        const QModelIndex candidate = nodes[(start + i) % count];
        const QVariant health = candidate.data(kHealthRole);
        if (health.isValid() && isProblem(static_cast<fleet::Health>(health.toInt())))
            return candidate;
    }
    return {};
}

void ElementTree::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex before = selectedNode();
    QTreeView::keyPressEvent(event);
    // Ctrl+arrow moves only the focus frame; what counts is a node that became selected.
    const QModelIndex after = selectedNode();
    if (!after.isValid() || after == before)
        return;
    const QPersistentModelIndex chosen(after);
    emit nodeChosenByKeyboard(after);
    // A node the window did not load (a refused record, edits kept) gave the highlight back to the
    // loaded one; the cursor stays here, so the next arrow goes on past it instead of back onto it.
    if (chosen.isValid() && !selectionModel()->isSelected(chosen))
        selectionModel()->setCurrentIndex(chosen, QItemSelectionModel::NoUpdate);
}

QString ElementTree::emptyHint() const
{
    if (m_model->elementCount() > 0)
        return {};
    return QStringLiteral("No elements yet.\nAdd one with the Add button (Ctrl+N):\nthe station probes the device "
                          "at its management address.");
}

void ElementTree::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    const QString hint = emptyHint();
    if (hint.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, hint);
}

} // namespace mainwindow
