#pragma once

#include "fleet/eventlog.h"

#include <QDockWidget>
#include <QList>

class QLabel;
class QListWidget;
class QTimer;

namespace mainwindow {

// dockEvents: the event log's newest events, newest first (as many as the log keeps in memory),
// with a line above them when the log's file cannot be written.
class EventPane : public QDockWidget
{
    Q_OBJECT
public:
    explicit EventPane(fleet::EventLog &log, QWidget *parent = nullptr);

    // The list with every event received so far (those waiting for the next batch put in first).
    QListWidget *list()
    {
        flush();
        return m_lstEvents;
    }
    QString writeError() const;

private:
    void queue(const fleet::Event &event);
    void flush();
    void showWriteFailure(const QString &message);
    void showUnwritten(quint64 count);

    QListWidget *m_lstEvents = nullptr;
    QList<fleet::Event> m_pending; // arrived since the last flush, oldest first
    QTimer *m_flush = nullptr;
    QLabel *m_lblEventLogError = nullptr;
    QString m_writeFailure; // the log's words for the first failure since it last worked
};

} // namespace mainwindow
