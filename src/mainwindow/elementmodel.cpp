#include "mainwindow/elementmodel.h"

#include "fleet/fleetmonitor.h"
#include "mainwindow/fleetview.h"
#include "provisioning/elementlist.h"

#include <QColor>
#include <QFont>

namespace mainwindow {

ElementModel::ElementModel(QObject *parent)
    : QAbstractItemModel(parent)
    , m_encoderIcon(QStringLiteral(":/icons/encoder.png"))
    , m_decoderIcon(QStringLiteral(":/icons/decoder.png"))
{
}

bool ElementModel::Row::sameRecord(const Row &other) const
{
    return section == other.section && mac == other.mac && name == other.name && address == other.address
        && addressValue == other.addressValue && encoder == other.encoder && problems == other.problems;
}

ElementModel::Row ElementModel::rowOf(const store::Element &element)
{
    Row row;
    row.section = element.section;
    row.mac = element.mac;
    row.name = element.name;
    row.text = provisioning::nodeText(element.name, element.mac);
    row.address = element.snmpAddressText();
    if (element.snmpAddress)
        row.addressValue = *element.snmpAddress;
    row.encoder = element.role == store::Role::Encoder;
    row.problems = element.problemText();
    return row;
}

void ElementModel::indexRows()
{
    m_rowByMac.clear();
    m_rowByMac.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_rowByMac.insert(m_rows[i].mac, i);
}

void ElementModel::rowsChanged(int first, int last, int firstColumn, int lastColumn)
{
    if (first <= last)
        emit dataChanged(index(first, firstColumn), index(last, lastColumn));
}

void ElementModel::setElements(const QList<store::Element> &elements)
{
    QList<Row> fresh;
    QHash<QString, int> freshRow;
    fresh.reserve(elements.size());
    freshRow.reserve(elements.size());
    for (const store::Element &element : elements) {
        if (freshRow.contains(element.mac))
            continue;
        freshRow.insert(element.mac, fresh.size());
        fresh.append(rowOf(element));
    }
    if (fresh.isEmpty()) {
        clear();
        return;
    }
    if (m_rows.isEmpty()) {
        // A whole list at once: one insertion, not one per row.
        beginInsertRows({}, 0, fresh.size() - 1);
        m_rows = std::move(fresh);
        m_rowByMac = std::move(freshRow);
        endInsertRows();
        return;
    }

    // Rows whose element left, in runs from the bottom so the rows above keep their numbers.
    for (int last = m_rows.size() - 1; last >= 0;) {
        if (freshRow.contains(m_rows[last].mac)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !freshRow.contains(m_rows[first - 1].mac))
            --first;
        beginRemoveRows({}, first, last);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }
    indexRows();

    // Newcomers at the end for now; the reorder below puts them in place.
    QList<Row> added;
    for (const Row &row : fresh) {
        if (!m_rowByMac.contains(row.mac))
            added.append(row);
    }
    if (!added.isEmpty()) {
        beginInsertRows({}, m_rows.size(), m_rows.size() + added.size() - 1);
        for (Row &row : added) {
            m_rowByMac.insert(row.mac, m_rows.size());
            m_rows.append(std::move(row));
        }
        endInsertRows();
    }

    bool sameOrder = true;
    for (int i = 0; i < m_rows.size() && sameOrder; ++i)
        sameOrder = m_rows[i].mac == fresh[i].mac;
    if (sameOrder) {
        int first = m_rows.size(), last = -1;
        for (int i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].sameRecord(fresh[i]))
                continue;
            fresh[i].verdict = m_rows[i].verdict;
            fresh[i].since = m_rows[i].since;
            m_rows[i] = fresh[i];
            first = std::min(first, i);
            last = i;
        }
        rowsChanged(first, last, NameColumn, ColumnCount - 1);
        return;
    }

    // The file's order changed: the rows move, and every persistent index (the selection, the
    // proxy's mapping) moves with its element.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    for (Row &row : fresh) {
        const Row &before = m_rows[m_rowByMac.value(row.mac)];
        row.verdict = before.verdict;
        row.since = before.since;
    }
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after.append(this->index(freshRow.value(m_rows[index.row()].mac), index.column()));
    m_rows = std::move(fresh);
    m_rowByMac = std::move(freshRow);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // Names and roles may have changed with the order; a proxy filters on them.
    rowsChanged(0, m_rows.size() - 1, NameColumn, ColumnCount - 1);
}

int ElementModel::setHealth(const QList<fleet::ElementHealth> &elements)
{
    int first = m_rows.size(), last = -1, changed = 0;
    for (const fleet::ElementHealth &element : elements) {
        const auto found = m_rowByMac.constFind(element.target.mac);
        if (found == m_rowByMac.constEnd())
            continue;
        Row &row = m_rows[*found];
        if (row.verdict == element.verdict && row.since == element.since)
            continue;
        row.verdict = element.verdict;
        row.since = element.since;
        first = std::min(first, *found);
        last = std::max(last, *found);
        ++changed;
    }
    // The tooltip of the name column carries the state too.
    rowsChanged(first, last, NameColumn, HealthColumn);
    return changed;
}

QString ElementModel::healthTip(const Row &row)
{
    if (!row.verdict)
        return {};
    fleet::ElementHealth health;
    health.verdict = *row.verdict;
    health.since = row.since;
    return healthToolTip(health, QDateTime::currentDateTime());
}

void ElementModel::clear()
{
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    m_rowByMac.clear();
    endResetModel();
}

QModelIndex ElementModel::indexOf(const QString &colonMac, int column) const
{
    const auto found = m_rowByMac.constFind(colonMac);
    return found == m_rowByMac.constEnd() ? QModelIndex() : index(*found, column);
}

QString ElementModel::macAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].mac : QString();
}

QModelIndex ElementModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= m_rows.size() || column < 0 || column >= ColumnCount)
        return {};
    return createIndex(row, column);
}

QModelIndex ElementModel::parent(const QModelIndex &) const
{
    return {};
}

int ElementModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ElementModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ElementModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case MacRole:
        return row.mac;
    case ImageRole:
        return row.encoder ? provisioning::kImageEncoder : provisioning::kImageOther;
    case HealthRole:
        return row.verdict ? QVariant(static_cast<int>(row.verdict->state)) : QVariant();
    case SectionRole:
        return row.section;
    case NameRole:
        return row.name;
    case AddressRole:
        return row.address;
    case AddressValueRole:
        return row.addressValue ? QVariant(*row.addressValue) : QVariant();
    case IncompleteRole:
        return row.problems;
    default:
        break;
    }
    if (index.column() == NameColumn) {
        switch (role) {
        case Qt::DisplayRole:
            return row.text;
        case Qt::DecorationRole:
            return row.encoder ? m_encoderIcon : m_decoderIcon;
        case Qt::FontRole:
            if (!row.problems.isEmpty()) {
                // A record cut part-way or damaged by hand.
                QFont font;
                font.setItalic(true);
                return font;
            }
            return {};
        case Qt::ToolTipRole:
            if (!row.problems.isEmpty())
                return QStringLiteral("Incomplete record: ") + row.problems;
            return row.verdict ? QVariant(healthTip(row)) : QVariant();
        default:
            return {};
        }
    }
    if (index.column() == AddressColumn)
        return role == Qt::DisplayRole ? QVariant(row.address) : QVariant();
    if (!row.verdict)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return healthLook(row.verdict->state).text;
    case Qt::BackgroundRole:
        return healthLook(row.verdict->state).background;
    case Qt::ForegroundRole:
        return QColor(Qt::black); // the tones are light whatever the palette
    case Qt::ToolTipRole:
        return healthTip(row);
    default:
        return {};
    }
}

QVariant ElementModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return QStringLiteral("Element");
    case HealthColumn:
        return QStringLiteral("State");
    case AddressColumn:
        return QStringLiteral("Address");
    default:
        return {};
    }
}

} // namespace mainwindow
