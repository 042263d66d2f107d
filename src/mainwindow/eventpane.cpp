#include "mainwindow/eventpane.h"

#include "mainwindow/fleetview.h"
#include "station/eventlog.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

EventPane::EventPane(station::EventLog &log, QWidget *parent)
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

    for (const station::Event &event : log.recent())
        prepend(event);
    connect(&log, &station::EventLog::appended, this, &EventPane::prepend);
    connect(&log, &station::EventLog::writeFailed, this, &EventPane::showWriteFailure);
    if (!log.lastError().isEmpty())
        showWriteFailure(log.lastError());
}

QString EventPane::writeError() const
{
    return m_lblEventLogError->isHidden() ? QString() : m_lblEventLogError->text();
}

void EventPane::prepend(const station::Event &event)
{
    auto *item = new QListWidgetItem(event.displayText());
    if (const auto to = station::healthFromName(event.to); to && event.kind == QLatin1String(station::Event::kKindState))
        item->setBackground(mainwindow::healthLook(*to).background);
    item->setForeground(Qt::black);
    m_lstEvents->insertItem(0, item);
    while (m_lstEvents->count() > station::EventLog::kRecentLimit)
        delete m_lstEvents->takeItem(m_lstEvents->count() - 1);
}

void EventPane::showWriteFailure(const QString &message)
{
    m_lblEventLogError->setText(message + QStringLiteral("\nThe events are still listed here."));
    m_lblEventLogError->show();
}
