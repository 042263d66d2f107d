/*
 * Sorts and filters the element model for the tree. filterAcceptsRow tests each element's name,
 * MAC, address, state and group against the find box's ElementFilter; a folder never passes
 * itself, so it shows only because recursive filtering keeps it while a member passes. lessThan
 * keeps folders above elements in either sort order, then compares by the sorted column, and falls
 * back to the MAC so equal rows keep a fixed order.
 */
#include "mainwindow/elementproxy.h"

#include "mainwindow/elementmodel.h"

namespace mainwindow {

namespace {

// Empty for a folder and for an element the monitor has not judged yet, which the filter and the
// rank then take as having no state.
std::optional<fleet::Health> healthOf(const QModelIndex &index)
{
    const QVariant health = index.data(ElementModel::HealthRole);
    if (!health.isValid())
        return std::nullopt;
    return static_cast<fleet::Health>(health.toInt());
}

} // namespace

ElementProxy::ElementProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // A state that changes may move a row or take it out of a filter on states.
    setDynamicSortFilter(true);
    // A parent row is kept whenever any of its children is accepted, which is what lets a rejected
    // folder still show its matching members.
    setRecursiveFilteringEnabled(true);
}

void ElementProxy::setFilterText(const QString &text)
{
    m_filter = ElementFilter(text);
    // Only the filter runs again; the rows that stay keep their sort.
    invalidateRowsFilter();
}

bool ElementProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_filter.isEmpty())
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (ElementModel::isFolder(index))
        return false; // shown through its members (recursive filtering)
    return m_filter.matches({index.data(ElementModel::NameRole).toString(), index.data(ElementModel::MacRole).toString(),
                             index.data(ElementModel::AddressRole).toString(), healthOf(index),
                             index.data(ElementModel::GroupRole).toString()});
}

bool ElementProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // The proxy reverses this result for a descending sort, so returning folder == ascending puts
    // folders first either way: ascending, a folder is less; descending, the element is less, and
    // the reversal still puts the folder on top.
    if (const bool folder = ElementModel::isFolder(left); folder != ElementModel::isFolder(right))
        return folder == (sortOrder() == Qt::AscendingOrder);
    switch (left.column()) {
    case ElementModel::HealthColumn: {
        // Both sides go through healthRank, including the no-state case, so ordering among states
        // and unjudged elements is whatever healthRank decides.
        const int a = healthRank(healthOf(left)), b = healthRank(healthOf(right));
        if (a != b)
            return a < b;
        break;
    }
    case ElementModel::AddressColumn: {
        // By value, so 127.0.0.9 comes before 127.0.0.10; an element without a usable address last.
        const QVariant a = left.data(ElementModel::AddressValueRole), b = right.data(ElementModel::AddressValueRole);
        if (a.isValid() != b.isValid())
            return a.isValid();
        if (a.isValid() && a.toUInt() != b.toUInt())
            return a.toUInt() < b.toUInt();
        break;
    }
    default: {
        const int order = left.data(ElementModel::NameRole).toString().trimmed().compare(
            right.data(ElementModel::NameRole).toString().trimmed(), Qt::CaseInsensitive);
        if (order != 0)
            return order < 0;
        break;
    }
    }
    // Every tie ends here, so two equal names or states always come out in MAC order across
    // reloads.
    return left.data(ElementModel::MacRole).toString() < right.data(ElementModel::MacRole).toString();
}

} // namespace mainwindow
