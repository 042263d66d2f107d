#pragma once

#include "provisioning/elementlist.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QTreeWidget>

namespace fleet {
struct ElementHealth;
}

namespace mainwindow {

// TreeView1: the element list, and the one writer of its nodes: the window's reading of the
// database and the fleet monitor's both go through showElements(), the monitor's states through
// showHealth(). A node carries its colon-form MAC, its image number and its health as data.
//
// A mouse click loads the clicked node (itemClicked); moving the selection with the keyboard
// (arrows, Home/End, page keys, type-ahead) chooses the newly selected node as well, so the
// operator can step through the elements without the mouse. Only key presses report, never clicks
// or selections made by the program, so one action loads once. When the window does not load the
// node a key chose, the keyboard cursor stays on it (the highlight does not).
class ElementTree : public QTreeWidget
{
    Q_OBJECT
public:
    // A node's colon-form MAC and its image number (6 or 7) in column 0; in the health column the
    // fleet::Health the monitor last saw (none before it judged), shown as the state's name.
    static constexpr int kNodeKeyRole = Qt::UserRole;
    static constexpr int kImageRole = Qt::UserRole + 1;
    static constexpr int kHealthRole = Qt::UserRole + 2;
    static constexpr int kHealthColumn = 1;

    explicit ElementTree(QWidget *parent = nullptr);

    // The nodes become these elements, in this order. Nodes that stay keep their place in the
    // selection, so the operator's choice is untouched by what others change in the database.
    void showElements(const QList<provisioning::ElementNode> &elements);
    // The state beside each node the monitor knows; only what changed is set.
    void showHealth(const QList<fleet::ElementHealth> &elements, const QDateTime &now);
    // No nodes (QTreeWidget::clear() would leave the MAC index pointing at deleted ones).
    void clearElements();
    QTreeWidgetItem *nodeOf(const QString &colonMac) const { return m_nodeByMac.value(colonMac); }

    QTreeWidgetItem *selectedNode() const;

    // What the empty list says in its middle; empty while the list has nodes.
    QString emptyHint() const;

signals:
    void nodeChosenByKeyboard(QTreeWidgetItem *node);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showElement(QTreeWidgetItem *node, const provisioning::ElementNode &element);

    QHash<QString, QTreeWidgetItem *> m_nodeByMac;
    QIcon m_encoderIcon;
    QIcon m_decoderIcon;
};

} // namespace mainwindow
