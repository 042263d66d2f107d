/*
 * Keeps a sorted flat list of the elements whose state counts as a problem, each with the
 * operator's acknowledgement or maintenance in words beside it. setHealth rebuilds the rows from
 * the monitor's states, and setOperatorState rewrites only their seen-to text. Both hand the new
 * list to show, which sorts it. show then resets the model when the MACs by position differ, or
 * otherwise signals the span of changed rows. The stored operator state is reused by every later
 * setHealth, so the two calls may come in either order.
 */
#include "mainwindow/problemsmodel.h"

#include "fleet/fleetmonitor.h"
#include "mainwindow/elementfilter.h"
#include "mainwindow/fleetview.h"
#include "provisioning/elementlist.h"

#include <QColor>
#include <QFont>

#include <algorithm>

namespace mainwindow {

ProblemsModel::ProblemsModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

QString ProblemsModel::whenText(const QDateTime &utc, const QDateTime &now)
{
    // An invalid time shows as an empty cell.
    if (!utc.isValid())
        return {};
    const QDateTime local = utc.toLocalTime();
    // Dates are compared in local time: a time from today shows as "14:03:05" alone, while one
    // from another day gets day, month and year in front.
    if (local.date() == now.toLocalTime().date())
        return local.toString(QStringLiteral("HH:mm:ss"));
    return local.toString(QStringLiteral("d MMM yyyy HH:mm:ss"));
}

QString ProblemsModel::seenToText(const QString &mac) const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto noted = [](const QString &note) {
        return note.isEmpty() ? QString() : QStringLiteral(": ") + store::displayNote(note);
    };
    // The window maintenanceAt returns for the current UTC moment wins over an acknowledgement.
    // The text is fixed when the row is built, so it changes only on the next setHealth or
    // setOperatorState.
    if (const store::Maintenance *window = m_operator.maintenanceAt(mac, now)) {
        const QString until = window->until ? QStringLiteral("until ") + whenText(*window->until, now)
                                            : QStringLiteral("until cleared");
        return QStringLiteral("Maintenance %1 (%2)%3").arg(until, window->user, noted(window->note));
    }
    if (const store::Acknowledgement *ack = m_operator.acknowledgement(mac))
        return QStringLiteral("Acknowledged by %1 at %2%3").arg(ack->user, whenText(ack->time, now), noted(ack->note));
    return {};
}

void ProblemsModel::setHealth(const QList<fleet::ElementHealth> &elements)
{
    QList<Row> fresh;
    for (const fleet::ElementHealth &element : elements) {
        if (!isProblem(element.state()))
            continue;
        Row row;
        row.mac = element.target.mac;
        row.text = provisioning::nodeText(element.name, element.target.mac);
        row.verdict = element.verdict;
        row.since = element.since;
        // Uses the operator state from the latest setOperatorState.
        row.seenTo = seenToText(row.mac);
        fresh.append(std::move(row));
    }
    show(std::move(fresh));
}

void ProblemsModel::setOperatorState(const store::OperatorState &state)
{
    m_operator = state;
    // Only the seen-to text changes here, but that can still move rows, since rows that are seen
    // to sort after unseen ones.
    QList<Row> fresh = m_rows;
    for (Row &row : fresh)
        row.seenTo = seenToText(row.mac);
    show(std::move(fresh));
}

void ProblemsModel::show(QList<Row> fresh)
{
    std::sort(fresh.begin(), fresh.end(), [](const Row &a, const Row &b) {
        const int rankA = healthRank(a.verdict.state), rankB = healthRank(b.verdict.state);
        if (rankA != rankB)
            return rankA < rankB;
        // Within a state, rows nobody has seen to come first, then the newer since. Name and then
        // MAC break ties, so the order is total and the same states always give the same order.
        if (a.seenTo.isEmpty() != b.seenTo.isEmpty())
            return a.seenTo.isEmpty();
        if (a.since != b.since)
            return a.since > b.since;
        if (a.text != b.text)
            return a.text < b.text;
        return a.mac < b.mac;
    });
    // The same length and the same MAC at each position mean no row has moved, so the MAC index
    // stays valid.
    bool sameOrder = fresh.size() == m_rows.size();
    for (qsizetype i = 0; sameOrder && i < fresh.size(); ++i)
        sameOrder = fresh[i].mac == m_rows[i].mac;
    if (!sameOrder) {
        // Views keep their highlight by MAC (ProblemsDock); a reset is cheaper than moving rows one by one.
        beginResetModel();
        m_rows = std::move(fresh);
        m_rowByMac.clear();
        m_rowByMac.reserve(m_rows.size());
        for (int i = 0; i < m_rows.size(); ++i)
            m_rowByMac.insert(m_rows[i].mac, i);
        endResetModel();
        return;
    }
    // With first starting past the end and last at -1, nothing is emitted when no row differs. If
    // rows 2 and 5 change, one dataChanged covers rows 2 to 5 across all columns.
    int first = int(m_rows.size()), last = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i] == fresh[i])
            continue;
        m_rows[i] = std::move(fresh[i]);
        first = std::min(first, i);
        last = i;
    }
    if (first <= last)
        emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

QString ProblemsModel::macAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].mac : QString();
}

int ProblemsModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: no row has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ProblemsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProblemsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    // MacRole and HealthRole answer the same for any column.
    case MacRole:
        return row.mac;
    case HealthRole:
        return int(row.verdict.state);
    case Qt::ToolTipRole: {
        // A temporary ElementHealth carries the row's verdict and since, so the shared health
        // tooltip text can be reused.
        fleet::ElementHealth health;
        health.verdict = row.verdict;
        health.since = row.since;
        QString tip = row.text + QLatin1Char('\n') + healthToolTip(health, QDateTime::currentDateTime());
        if (!row.seenTo.isEmpty())
            tip += QLatin1Char('\n') + row.seenTo;
        return tip;
    }
    case Qt::ForegroundRole:
        // Seen to: still listed, but quieter than what nobody has looked at.
        return row.seenTo.isEmpty() ? QColor(Qt::black) : QColor(0x70, 0x70, 0x70);
    case Qt::BackgroundRole:
        // Only the state cell gets a background colour.
        return index.column() == StateColumn ? QVariant(healthLook(row.verdict.state).background) : QVariant();
    case Qt::DisplayRole:
        break;
    default:
        return {};
    }
    switch (index.column()) {
    case ElementColumn:
        return row.text;
    case StateColumn:
        return healthLook(row.verdict.state).text;
    case SinceColumn:
        // now only decides between today and another day; whenText converts both times to local
        // time.
        return whenText(row.since, QDateTime::currentDateTime());
    case ReasonColumn:
        return row.verdict.reason;
    case AcknowledgedColumn:
        return row.seenTo;
    default:
        return {};
    }
}

QVariant ProblemsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ElementColumn:
        return QStringLiteral("Element");
    case StateColumn:
        return QStringLiteral("State");
    case SinceColumn:
        return QStringLiteral("Since");
    case ReasonColumn:
        return QStringLiteral("Reason");
    case AcknowledgedColumn:
        return QStringLiteral("Seen to");
    default:
        return {};
    }
}

} // namespace mainwindow
