#pragma once

#include "mainwindow/elementmodel.h"
#include "mainwindow/elementproxy.h"

#include <QList>
#include <QSet>
#include <QTreeView>

namespace fleet {
struct ElementHealth;
}

namespace store {
struct Element;
}

namespace mainwindow {

// TreeView1: the element list. It owns the one model of the elements (the window's reading of the
// database and the monitor's both go through showElements(), the monitor's states through
// showHealth()) and shows it through a sort and filter proxy; the indexes it hands out are the
// proxy's, column 0.
//
// A mouse click loads the clicked node (clicked); moving the selection with the keyboard
// (arrows, Home/End, page keys, type-ahead) chooses the newly selected node as well, so the
// operator can step through the elements without the mouse. Only key presses report, never clicks
// or selections made by the program, so one action loads once. When the window does not load the
// node a key chose, the keyboard cursor stays on it (the highlight does not).
class ElementTree : public QTreeView
{
    Q_OBJECT
public:
    static constexpr int kNodeKeyRole = ElementModel::MacRole;
    static constexpr int kImageRole = ElementModel::ImageRole;
    static constexpr int kHealthRole = ElementModel::HealthRole;
    static constexpr int kHealthColumn = ElementModel::HealthColumn;

    explicit ElementTree(QWidget *parent = nullptr);

    ElementModel *elementModel() const { return m_model; }
    ElementProxy *proxy() const { return m_proxy; }

    // The nodes become these elements, in this order; the highlight stays on its element.
    void showElements(const QList<store::Element> &elements);
    // The state beside each node the monitor knows; only what changed is set.
    void showHealth(const QList<fleet::ElementHealth> &elements);
    void clearElements();

    // Nodes as shown (after the filter): how many elements (folders are none), the top-level
    // node in that row, the one of that element (invalid when it is not shown), and the element
    // of a node (empty for a folder).
    int nodeCount() const;
    QModelIndex node(int row) const;
    QModelIndex nodeOf(const QString &colonMac) const;
    static QString macOf(const QModelIndex &node);

    // The highlighted node (column 0), invalid when none.
    QModelIndex selectedNode() const;
    QString selectedMac() const { return macOf(selectedNode()); }

    // The next node after the highlighted one (from the top when none), in the order shown (into
    // folders, collapsed or not) and going round, whose element has a problem; invalid when no
    // shown element has one.
    QModelIndex nextProblem() const;

    // What the empty list says in its middle; empty while the list has nodes.
    QString emptyHint() const;

signals:
    void nodeChosenByKeyboard(const QModelIndex &node);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Every shown element node, in the order shown.
    QModelIndexList shownElements() const;
    void followFolders();

    ElementModel *m_model;
    ElementProxy *m_proxy;
    // The groups whose folder the operator opened: a reload (which starts the list afresh) opens
    // them again.
    QSet<QString> m_openGroups;
};

} // namespace mainwindow
