#include "mainwindow/elementtree.h"

#include "fleet/fleetmonitor.h"
#include "mainwindow/fleetview.h"

#include <QKeyEvent>
#include <QPainter>
#include <QSet>

namespace mainwindow {

ElementTree::ElementTree(QWidget *parent)
    : QTreeWidget(parent)
    , m_encoderIcon(QStringLiteral(":/icons/encoder.png"))
    , m_decoderIcon(QStringLiteral(":/icons/decoder.png"))
{
}

void ElementTree::showElement(QTreeWidgetItem *node, const provisioning::ElementNode &element)
{
    // Only what changed is set: every set repaints, and a list may hold thousands of nodes.
    if (node->text(0) != element.text)
        node->setText(0, element.text);
    if (node->data(0, kImageRole).toInt() != element.image()) {
        node->setData(0, kImageRole, element.image());
        node->setIcon(0, element.encoder ? m_encoderIcon : m_decoderIcon);
    }
    // A record cut part-way or damaged by hand: italic, and the tooltip says what it lacks.
    const bool incomplete = !element.problems.isEmpty();
    if (node->font(0).italic() != incomplete) {
        QFont font = node->font(0);
        font.setItalic(incomplete);
        node->setFont(0, font);
    }
    if (incomplete)
        node->setToolTip(0, QStringLiteral("Incomplete record: ") + element.problems);
}

void ElementTree::showElements(const QList<provisioning::ElementNode> &elements)
{
    if (topLevelItemCount() == 0) {
        // A whole list at once: one insertion, not one per node.
        QList<QTreeWidgetItem *> nodes;
        nodes.reserve(elements.size());
        m_nodeByMac.clear();
        for (const provisioning::ElementNode &element : elements) {
            auto *node = new QTreeWidgetItem;
            node->setData(0, kNodeKeyRole, element.mac);
            showElement(node, element);
            nodes.append(node);
            m_nodeByMac.insert(element.mac, node);
        }
        addTopLevelItems(nodes);
        return;
    }
    QSet<QString> wanted;
    for (const provisioning::ElementNode &element : elements)
        wanted.insert(element.mac);
    for (int i = topLevelItemCount() - 1; i >= 0; --i) {
        if (!wanted.contains(topLevelItem(i)->data(0, kNodeKeyRole).toString()))
            delete takeTopLevelItem(i);
    }
    m_nodeByMac.clear();
    for (int i = 0; i < elements.size(); ++i) {
        const provisioning::ElementNode &element = elements[i];
        QTreeWidgetItem *node = topLevelItem(i);
        if (!node || node->data(0, kNodeKeyRole).toString() != element.mac) {
            node = nullptr;
            for (int j = i + 1; j < topLevelItemCount() && !node; ++j) {
                if (topLevelItem(j)->data(0, kNodeKeyRole).toString() == element.mac)
                    node = takeTopLevelItem(j);
            }
            if (!node) {
                node = new QTreeWidgetItem;
                node->setData(0, kNodeKeyRole, element.mac);
            }
            insertTopLevelItem(i, node);
        }
        showElement(node, element);
        m_nodeByMac.insert(element.mac, node);
    }
}

void ElementTree::clearElements()
{
    m_nodeByMac.clear();
    clear();
}

void ElementTree::showHealth(const QList<fleet::ElementHealth> &elements, const QDateTime &now)
{
    for (const fleet::ElementHealth &element : elements) {
        QTreeWidgetItem *node = m_nodeByMac.value(element.target.mac);
        if (!node)
            continue;
        const QVariant health = static_cast<int>(element.state());
        if (node->data(kHealthColumn, kHealthRole) != health) {
            const HealthLook look = healthLook(element.state());
            node->setData(kHealthColumn, kHealthRole, health);
            node->setText(kHealthColumn, look.text);
            node->setBackground(kHealthColumn, look.background);
            node->setForeground(kHealthColumn, QColor(Qt::black));
        }
        const QString tip = healthToolTip(element, now);
        if (node->toolTip(kHealthColumn) != tip) {
            node->setToolTip(0, tip);
            node->setToolTip(kHealthColumn, tip);
        }
    }
}

QTreeWidgetItem *ElementTree::selectedNode() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void ElementTree::keyPressEvent(QKeyEvent *event)
{
    QTreeWidgetItem *before = selectedNode();
    QTreeWidget::keyPressEvent(event);
    // Ctrl+arrow moves only the focus frame; what counts is a node that became selected.
    QTreeWidgetItem *after = selectedNode();
    if (!after || after == before)
        return;
    const QPersistentModelIndex chosen(indexFromItem(after));
    emit nodeChosenByKeyboard(after);
    // A node the window did not load (a refused record, edits kept) gave the highlight back to the
    // loaded one; the cursor stays here, so the next arrow goes on past it instead of back onto it.
    if (chosen.isValid() && !selectionModel()->isSelected(chosen))
        selectionModel()->setCurrentIndex(chosen, QItemSelectionModel::NoUpdate);
}

QString ElementTree::emptyHint() const
{
    if (topLevelItemCount() > 0)
        return {};
    return QStringLiteral("No elements yet.\nAdd one with the Add button (Ctrl+N):\nthe station probes the device "
                          "at its management address.");
}

void ElementTree::paintEvent(QPaintEvent *event)
{
    QTreeWidget::paintEvent(event);
    const QString hint = emptyHint();
    if (hint.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, hint);
}

} // namespace mainwindow
