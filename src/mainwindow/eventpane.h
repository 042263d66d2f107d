#pragma once

#include "fleet/eventlog.h"

#include <QDockWidget>
#include <QList>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QTimer;
class QToolButton;

namespace mainwindow {

// dockEvents: the event log's newest events, newest first (as many as the log keeps in memory),
// with a line above them when the log's file cannot be written.
//
// Buttons above the list show or hide each group of kinds (fleet::EventGroup). While the operator
// reads further down, new lines do not move what they read: a "3 new" button counts the lines
// above and goes back to the newest. The current line's whole text and detail (a trap's every
// field, every element of a restart burst) show beside the list. Double-click or Enter on a line
// about an element asks for that element (elementActivated).
class EventPane : public QDockWidget
{
    Q_OBJECT
public:
    // Data of each line of the list.
    enum Role {
        MacRole = Qt::UserRole, // colon form; empty when the line is about no element
        GroupRole,              // int of fleet::EventGroup
        DetailRole,             // the event's detail
    };

    explicit EventPane(fleet::EventLog &log, QWidget *parent = nullptr);

    // The list with every event received so far (those waiting for the next batch put in first).
    QListWidget *list()
    {
        flush();
        return m_lstEvents;
    }
    QString writeError() const;

    // Lines of that group listed (true, the start) or hidden.
    void showGroup(fleet::EventGroup group, bool shown);
    bool isGroupShown(fleet::EventGroup group) const;
    // Lines that came above while the operator read further down; 0 once back at the newest.
    int unseen() const { return m_unseen; }
    // Back to the newest line.
    void showNewest();

signals:
    void elementActivated(const QString &colonMac);

private:
    void queue(const fleet::Event &event);
    void flush();
    void showWriteFailure(const QString &message);
    void showUnwritten(quint64 count);
    void applyFilter(QListWidgetItem *item);
    void showDetail(QListWidgetItem *item);
    void updateUnseen(int count);
    bool atNewest() const;

    QListWidget *m_lstEvents = nullptr;
    QPlainTextEdit *m_txtDetail = nullptr;
    QToolButton *m_tbNew = nullptr;
    QList<QToolButton *> m_groupButtons; // by fleet::EventGroup
    QList<fleet::Event> m_pending; // arrived since the last flush, oldest first
    QTimer *m_flush = nullptr;
    QLabel *m_lblEventLogError = nullptr;
    QString m_writeFailure; // the log's words for the first failure since it last worked
    int m_unseen = 0;
};

} // namespace mainwindow
