#pragma once

#include <QDockWidget>

class QLabel;
class QListWidget;

namespace station {
class EventLog;
struct Event;
}

// dockEvents: the event log's newest events, newest first (as many as the log keeps in memory),
// with a line above them when the log's file cannot be written.
class EventPane : public QDockWidget
{
    Q_OBJECT
public:
    explicit EventPane(station::EventLog &log, QWidget *parent = nullptr);

    QListWidget *list() const { return m_lstEvents; }
    QString writeError() const;

private:
    void prepend(const station::Event &event);
    void showWriteFailure(const QString &message);

    QListWidget *m_lstEvents = nullptr;
    QLabel *m_lblEventLogError = nullptr;
};
