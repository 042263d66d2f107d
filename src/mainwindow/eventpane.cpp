/*
 * A dock pane that lists the event log newest first, with the chosen event's whole text beside it.
 * The log's appended events are queued and listed in batches by a 100 ms single-shot timer, while
 * the constructor lists the log's recent events at once. Each item keeps its MAC, event group and
 * detail as item data; the group buttons hide items by group, and activating an item with a MAC
 * emits elementActivated. When the operator has scrolled down, a batch keeps the top line in place
 * and adds its visible items to an "N new" button, which scrolling back to the top or clicking
 * clears. A red label reports a failing log file and how many events it did not take.
 */
#include "mainwindow/eventpane.h"

#include "mainwindow/fleetview.h"
#include "fleet/eventlog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace mainwindow {

namespace {

// One filter button per event group: its group, object name, label and tooltip.
struct GroupButton
{
    fleet::EventGroup group;
    const char *objectName;
    const char *text;
    const char *toolTip;
};

// In the order of fleet::EventGroup.
constexpr GroupButton kGroupButtons[] = {
    {fleet::EventGroup::State, "tbShowStateEvents", "States", "Show changes of state"},
    {fleet::EventGroup::Trap, "tbShowTrapEvents", "Traps", "Show traps and restart bursts"},
    {fleet::EventGroup::Operator, "tbShowOperatorEvents", "Operator", "Show acknowledgements, maintenance and changes"},
    {fleet::EventGroup::Station, "tbShowStationEvents", "Station", "Show the station's own errors (log, database, trap port)"},
};
// Holds only when each entry's group equals its index and the table covers every group up to
// Station, because m_groupButtons is filled in this order and looked up by the group's number.
constexpr bool inGroupOrder()
{
    int i = 0;
    for (const GroupButton &button : kGroupButtons) {
        if (int(button.group) != i++)
            return false;
    }
    return i == int(fleet::EventGroup::Station) + 1;
}
static_assert(inGroupOrder(), "the buttons are found by their group's number");

constexpr int kToolTipDetailLines = 20; // a burst of a thousand names is read beside the list, not in a tooltip

QString toolTipOf(const QString &line, const QString &detail)
{
    if (detail.isEmpty())
        return line; // a line runs past the pane's width: the whole of it on hover
    QStringList lines = detail.split(QLatin1Char('\n'));
    // A detail of 25 lines keeps its first 20, then "... 5 more beside the list".
    if (lines.size() > kToolTipDetailLines) {
        const qsizetype more = lines.size() - kToolTipDetailLines;
        lines.resize(kToolTipDetailLines);
        lines.append(QStringLiteral("... %1 more beside the list").arg(more));
    }
    return line + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
}

} // namespace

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
    m_txtDetail = new QPlainTextEdit(body);
    m_txtDetail->setObjectName(QStringLiteral("txtEventDetail"));
    m_txtDetail->setReadOnly(true);
    m_txtDetail->setPlaceholderText(QStringLiteral("The whole text of the chosen event"));

    auto *filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("Show:"), body));
    for (const GroupButton &kind : kGroupButtons) {
        auto *button = new QToolButton(body);
        button->setObjectName(QString::fromLatin1(kind.objectName));
        button->setText(QString::fromLatin1(kind.text));
        button->setToolTip(QString::fromLatin1(kind.toolTip));
        button->setCheckable(true);
        // Every group starts shown.
        button->setChecked(true);
        connect(button, &QToolButton::toggled, this, [this, group = kind.group](bool shown) { showGroup(group, shown); });
        filters->addWidget(button);
        // Appended in table order, so index n is the button of group n.
        m_groupButtons.append(button);
    }
    filters->addStretch();
    m_tbNew = new QToolButton(body);
    m_tbNew->setObjectName(QStringLiteral("tbNewEvents"));
    m_tbNew->setToolTip(QStringLiteral("Newer events came above; go back to the newest"));
    m_tbNew->setStyleSheet(QStringLiteral("QToolButton { font-weight: bold; }"));
    m_tbNew->hide();
    connect(m_tbNew, &QToolButton::clicked, this, &EventPane::showNewest);
    filters->addWidget(m_tbNew);

    auto *split = new QSplitter(Qt::Horizontal, body);
    split->addWidget(m_lstEvents);
    split->addWidget(m_txtDetail);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_lblEventLogError);
    layout->addLayout(filters);
    layout->addWidget(split, 1);
    setWidget(body);

    // A null item (the list emptied) clears the detail.
    connect(m_lstEvents, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) { showDetail(item); });
    connect(m_lstEvents, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        // Events without an element (the station's own) activate nothing.
        if (const QString mac = item->data(MacRole).toString(); !mac.isEmpty())
            emit elementActivated(mac);
    });
    // Coming back to the top by any means counts the newer events as seen.
    connect(m_lstEvents->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (atNewest())
            updateUnseen(0);
    });

    // A round can bring a thousand changes at once: they are listed in batches, not one by one.
    m_flush = new QTimer(this);
    m_flush->setSingleShot(true);
    m_flush->setInterval(100);
    connect(m_flush, &QTimer::timeout, this, &EventPane::flush);
    // The log's recent events are listed now, not a timer interval later; the log's signals are
    // connected after this.
    m_pending = QList<fleet::Event>(log.recent().begin(), log.recent().end());
    flush();
    connect(&log, &fleet::EventLog::appended, this, &EventPane::queue);
    connect(&log, &fleet::EventLog::writeFailed, this, &EventPane::showWriteFailure);
    connect(&log, &fleet::EventLog::unwrittenChanged, this, &EventPane::showUnwritten);
    // A failure the log met before the pane existed is shown from the start.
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
    // Started only when idle, so a batch is listed 100 ms after its first event and later events
    // do not keep postponing it.
    if (!m_flush->isActive())
        m_flush->start();
}

bool EventPane::atNewest() const
{
    const QScrollBar *bar = m_lstEvents->verticalScrollBar();
    // The newest event is row 0, so the newest shows while the bar is at its minimum.
    return bar->value() == bar->minimum();
}

void EventPane::flush()
{
    // Also called directly (from the constructor and showGroup), which makes a pending timeout
    // needless.
    m_flush->stop();
    if (m_pending.isEmpty())
        return;
    const int limit = fleet::EventLog::kRecentLimit;
    // Only the newest that can stay are worth an item.
    const qsizetype first = std::max<qsizetype>(0, m_pending.size() - limit);
    // The line at the top of the view stays there while the operator reads below the newest.
    const bool newest = atNewest();
    // The item at the viewport's top-left, the line the operator is reading at the top.
    QListWidgetItem *anchor = newest ? nullptr : m_lstEvents->itemAt(1, 1);
    int above = 0;
    m_lstEvents->setUpdatesEnabled(false);
    // m_pending is oldest first and each item goes in at row 0, so the newest ends on top.
    for (qsizetype i = first; i < m_pending.size(); ++i) {
        const fleet::Event &event = m_pending[i];
        auto *item = new QListWidgetItem(event.displayText());
        item->setData(MacRole, event.mac);
        item->setData(GroupRole, int(fleet::eventGroup(event.kind)));
        item->setData(DetailRole, event.detail);
        item->setToolTip(toolTipOf(item->text(), event.detail));
        // Only a state change whose target names a known health gets that health's background.
        if (const auto to = fleet::healthFromName(event.to); to && event.kind == QLatin1String(fleet::Event::kKindState))
            item->setBackground(mainwindow::healthLook(*to).background);
        item->setForeground(Qt::black);
        m_lstEvents->insertItem(0, item);
        applyFilter(item);
        // Counts only visible items, so events of hidden groups add nothing to the "new" count.
        above += item->isHidden() ? 0 : 1;
    }
    // The oldest items, at the bottom, go first.
    while (m_lstEvents->count() > limit) {
        QListWidgetItem *gone = m_lstEvents->takeItem(m_lstEvents->count() - 1);
        if (gone == anchor)
            anchor = nullptr; // the operator was at the very end, which moves on
        delete gone;
    }
    // At the newest the new items simply show at the top, with nothing counted.
    if (!newest) {
        if (anchor)
            m_lstEvents->scrollToItem(anchor, QAbstractItemView::PositionAtTop);
        updateUnseen(m_unseen + above);
    }
    m_lstEvents->setUpdatesEnabled(true);
    m_pending.clear();
}

void EventPane::showNewest()
{
    m_lstEvents->scrollToTop();
    updateUnseen(0);
}

void EventPane::updateUnseen(int count)
{
    m_unseen = count;
    m_tbNew->setText(QStringLiteral("%1 new").arg(count));
    m_tbNew->setVisible(count > 0);
}

void EventPane::showGroup(fleet::EventGroup group, bool shown)
{
    // value() gives null for a group without a button.
    QToolButton *button = m_groupButtons.value(int(group));
    if (button && button->isChecked() != shown) {
        // The toggled handler calls back with the button in step, and that call refilters.
        button->setChecked(shown); // comes back here through toggled
        return;
    }
    // Pending events are listed first, so the refilter covers them too.
    flush();
    m_lstEvents->setUpdatesEnabled(false);
    for (int i = 0; i < m_lstEvents->count(); ++i)
        applyFilter(m_lstEvents->item(i));
    m_lstEvents->setUpdatesEnabled(true);
}

bool EventPane::isGroupShown(fleet::EventGroup group) const
{
    const QToolButton *button = m_groupButtons.value(int(group));
    // A group without a button is shown.
    return !button || button->isChecked();
}

void EventPane::applyFilter(QListWidgetItem *item)
{
    item->setHidden(!isGroupShown(static_cast<fleet::EventGroup>(item->data(GroupRole).toInt())));
}

void EventPane::showDetail(QListWidgetItem *item)
{
    if (!item) {
        m_txtDetail->clear();
        return;
    }
    const QString detail = item->data(DetailRole).toString();
    // The item's line alone when it has no detail, otherwise line, blank line, detail.
    m_txtDetail->setPlainText(detail.isEmpty() ? item->text() : item->text() + QStringLiteral("\n\n") + detail);
}

void EventPane::showWriteFailure(const QString &message)
{
    // Kept so the unwritten count can repeat the failure above it.
    m_writeFailure = message;
    m_lblEventLogError->setText(message + QStringLiteral("\nThe events are still listed here."));
    m_lblEventLogError->show();
}

void EventPane::showUnwritten(quint64 count)
{
    // Once the file takes events again, the count is written there and listed below.
    if (count == 0) {
        // A zero count hides the label, failure message included.
        m_lblEventLogError->hide();
        return;
    }
    // For example a count of 1 gives "1 event not written to the file; they are still listed
    // here." under the failure.
    m_lblEventLogError->setText(m_writeFailure + QStringLiteral("\n%1 %2 not written to the file; they are still listed here.")
                                                     .arg(count)
                                                     .arg(count == 1 ? QStringLiteral("event") : QStringLiteral("events")));
    m_lblEventLogError->show();
}

} // namespace mainwindow
