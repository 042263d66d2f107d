#pragma once

#include "mainwindow/elementfilter.h"

#include <QSortFilterProxyModel>

namespace mainwindow {

// The element list as the tree shows it: only the elements the find box's words match, sorted by
// the column the operator chose in the header (name, state worst first, or address by value);
// with no column chosen, in the file's order. Ties keep the MAC order, so a sort is stable across
// reloads. Folders (groups) stay above the top-level elements whichever way the sort goes, their
// members sorted inside them; the box's words pick elements, and a folder shows while any of its
// members does.
class ElementProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit ElementProxy(QObject *parent = nullptr);

    void setFilterText(const QString &text);
    bool isFiltering() const { return !m_filter.isEmpty(); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    ElementFilter m_filter;
};

} // namespace mainwindow
