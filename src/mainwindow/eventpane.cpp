#include "mainwindow/eventpane.h"

#include "mainwindow/fleetview.h"
#include "fleet/eventlog.h"

#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace mainwindow {

EventPane::EventPane(fleet::EventLog &log, QWidget *parent)
    : QDockWidget(QStringLiteral("Events"), parent)
{
    setObjectName(QStringLiteral("dockEvents"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    auto *body = new QWidget(this);
    m_lblEventLogError = new QLabel(body);
    m_lblEventLogError->setObjectName(QStringLiteral("lblEventLogError"));
    m_lblEventLogError->setWordWrap(true);
    m_lblEventLogError->setStyleSheet(QStringLiteral("QLabel { background: #FFC0C0; color: black; padding: 2px; }"));
    m_lblEventLogError->hide();
    m_lstEvents = new QListWidget(body);
    m_lstEvents->setObjectName(QStringLiteral("lstEvents"));
    m_lstEvents->setUniformItemSizes(true);
    m_lstEvents->setToolTip(QStringLiteral("Changes of state and other events, newest first; the whole log is in %1")
                                .arg(log.path()));
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_lblEventLogError);
    layout->addWidget(m_lstEvents);
    setWidget(body);

    // A round can bring a thousand changes at once: they are listed in batches, not one by one.
    m_flush = new QTimer(this);
    m_flush->setSingleShot(true);
    m_flush->setInterval(100);
    connect(m_flush, &QTimer::timeout, this, &EventPane::flush);
    m_pending = QList<fleet::Event>(log.recent().begin(), log.recent().end());
    flush();
    connect(&log, &fleet::EventLog::appended, this, &EventPane::queue);
    connect(&log, &fleet::EventLog::writeFailed, this, &EventPane::showWriteFailure);
    connect(&log, &fleet::EventLog::unwrittenChanged, this, &EventPane::showUnwritten);
    if (!log.lastError().isEmpty())
        showWriteFailure(log.lastError());
    showUnwritten(log.unwritten());
}

QString EventPane::writeError() const
{
    return m_lblEventLogError->isHidden() ? QString() : m_lblEventLogError->text();
}

void EventPane::queue(const fleet::Event &event)
{
    m_pending.append(event);
    if (!m_flush->isActive())
        m_flush->start();
}

void EventPane::flush()
{
    m_flush->stop();
    const int limit = fleet::EventLog::kRecentLimit;
    // Only the newest that can stay are worth an item.
    const qsizetype first = std::max<qsizetype>(0, m_pending.size() - limit);
    m_lstEvents->setUpdatesEnabled(false);
    for (qsizetype i = first; i < m_pending.size(); ++i) {
        const fleet::Event &event = m_pending[i];
        auto *item = new QListWidgetItem(event.displayText());
        // A trap with many bindings runs past the pane's width: the whole line on hover.
        item->setToolTip(item->text());
        if (const auto to = fleet::healthFromName(event.to); to && event.kind == QLatin1String(fleet::Event::kKindState))
            item->setBackground(mainwindow::healthLook(*to).background);
        item->setForeground(Qt::black);
        m_lstEvents->insertItem(0, item);
    }
    while (m_lstEvents->count() > limit)
        delete m_lstEvents->takeItem(m_lstEvents->count() - 1);
    m_lstEvents->setUpdatesEnabled(true);
    m_pending.clear();
}

void EventPane::showWriteFailure(const QString &message)
{
    m_writeFailure = message;
    m_lblEventLogError->setText(message + QStringLiteral("\nThe events are still listed here."));
    m_lblEventLogError->show();
}

void EventPane::showUnwritten(quint64 count)
{
    // Once the file takes events again, the count is written there and listed below.
    if (count == 0) {
        m_lblEventLogError->hide();
        return;
    }
    m_lblEventLogError->setText(m_writeFailure + QStringLiteral("\n%1 %2 not written to the file; they are still listed here.")
                                                     .arg(count)
                                                     .arg(count == 1 ? QStringLiteral("event") : QStringLiteral("events")));
    m_lblEventLogError->show();
}

} // namespace mainwindow
