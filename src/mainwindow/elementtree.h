#pragma once

#include <QTreeWidget>

namespace mainwindow {

// TreeView1: the element list. A mouse click loads the clicked node (itemClicked); moving the
// selection with the keyboard (arrows, Home/End, page keys, type-ahead) chooses the newly selected
// node as well, so the operator can step through the elements without the mouse. Only key presses
// report, never clicks or selections made by the program, so one action loads once. When the window
// does not load the node a key chose, the keyboard cursor stays on it (the highlight does not).
class ElementTree : public QTreeWidget
{
    Q_OBJECT
public:
    // A node's colon-form MAC and its image number (6 or 7); the element's health is in the second column.
    static constexpr int kNodeKeyRole = Qt::UserRole;
    static constexpr int kImageRole = Qt::UserRole + 1;
    static constexpr int kHealthColumn = 1;

    explicit ElementTree(QWidget *parent = nullptr);

    QTreeWidgetItem *selectedNode() const;

    // What the empty list says in its middle; empty while the list has nodes.
    QString emptyHint() const;

signals:
    void nodeChosenByKeyboard(QTreeWidgetItem *node);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace mainwindow
