/*
 * Backs the element tree: one Row per MAC in m_rows, shown either flat or, once any element has a
 * group, as one folder per group sorted by name followed by the ungrouped elements. setElements()
 * brings the rows in line with the stored file, setHealth() copies the monitor's verdicts in, and
 * setMarks() the acknowledgements and maintenance; verdicts are carried across reloads by MAC.
 * m_rowByMac maps a MAC to its index in m_rows, while m_folders, m_loose and m_places map between
 * that index and a tree position, so every change to m_rows is followed by indexRows() or
 * shapeFromGroups(). An internalId of 0 marks a top-level index, and f + 1 a member of folder f.
 */
#include "mainwindow/elementmodel.h"

#include "fleet/fleetmonitor.h"
#include "mainwindow/elementfilter.h"
#include "mainwindow/fleetview.h"
#include "provisioning/elementlist.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QLocale>
#include <QStyle>

namespace mainwindow {

namespace {

// Moves each channel two thirds of the way towards grey 0xE8 (232): pure red 255,0,0 becomes (255
// + 464) / 3 = 239, then 154, 154.
QColor mutedTone(const QColor &tone)
{
    const int grey = 0xE8;
    return QColor((tone.red() + 2 * grey) / 3, (tone.green() + 2 * grey) / 3, (tone.blue() + 2 * grey) / 3);
}

} // namespace

ElementModel::ElementModel(QObject *parent)
    : QAbstractItemModel(parent)
    , m_encoderIcon(QStringLiteral(":/icons/encoder.png"))
    , m_decoderIcon(QStringLiteral(":/icons/decoder.png"))
{
}

// Compares only what the file supplies; verdict and since are left out so a health change is never
// taken for a record change, and text is left out as it follows from name and MAC.
bool ElementModel::Row::sameRecord(const Row &other) const
{
    return section == other.section && mac == other.mac && name == other.name && address == other.address
        && addressValue == other.addressValue && encoder == other.encoder && problems == other.problems
        && group == other.group;
}

// Verdict and since stay empty here; setElements() or setHealth() fills them in later.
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
    row.group = element.group;
    return row;
}

// Rebuilds the lookup from scratch, which is needed after any removal because the rows below a
// removed run move up.
void ElementModel::indexRows()
{
    m_rowByMac.clear();
    m_rowByMac.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_rowByMac.insert(m_rows[i].mac, i);
}

// Emits nothing when first > last, as with the empty span (size, -1) that setElements() passes
// when no row changed.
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
        // A repeated MAC keeps its first record and drops the rest, so each MAC has exactly one
        // row and one entry in freshRow.
        if (freshRow.contains(element.mac))
            continue;
        freshRow.insert(element.mac, fresh.size());
        fresh.append(rowOf(element));
    }
    // An empty file resets the whole model rather than removing rows one run at a time.
    if (fresh.isEmpty()) {
        clear();
        return;
    }
    const bool grouped = std::any_of(fresh.cbegin(), fresh.cend(), [](const Row &r) { return !r.group.isEmpty(); });
    // Any group in the new list, or folders left from the old one, takes the grouped path;
    // everything below handles only a flat list becoming another flat list.
    if (grouped || hasFolders()) {
        setGroupedElements(std::move(fresh), std::move(freshRow));
        return;
    }
    // The first load goes in as a single insertion.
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

    // Because the lengths match, comparing MACs position by position tells whether the order is
    // unchanged.
    bool sameOrder = true;
    for (int i = 0; i < m_rows.size() && sameOrder; ++i)
        sameOrder = m_rows[i].mac == fresh[i].mac;
    if (sameOrder) {
        int first = m_rows.size(), last = -1;
        for (int i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].sameRecord(fresh[i]))
                continue;
            // The verdict and its since are kept while the file's fields are replaced; one
            // notification then spans from the first to the last changed row.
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
    // Each fresh MAC is in m_rowByMac at this point, since the appends above added every newcomer.
    for (Row &row : fresh) {
        const Row &before = m_rows[m_rowByMac.value(row.mac)];
        row.verdict = before.verdict;
        row.since = before.since;
    }
    // Every persistent index is moved to its element's row in the new order and keeps its column.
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

// Returns how many rows actually changed; MACs not in the model and verdicts that are identical,
// since included, are skipped.
int ElementModel::setHealth(const QList<fleet::ElementHealth> &elements)
{
    // Changed rows as a span per parent: top-level (key -1) and each folder.
    QHash<int, std::pair<int, int>> spans;
    int changed = 0;
    for (const fleet::ElementHealth &element : elements) {
        const auto found = m_rowByMac.constFind(element.target.mac);
        if (found == m_rowByMac.constEnd())
            continue;
        Row &row = m_rows[*found];
        if (row.verdict == element.verdict && row.since == element.since)
            continue;
        row.verdict = element.verdict;
        row.since = element.since;
        const Place place = placeOf(*found);
        // A loose element sits below all folders at the top level, so with 3 folders the loose row
        // 0 is top row 3.
        const int at = place.folder < 0 && hasFolders() ? int(m_folders.size()) + place.row : place.row;
        // Keeps a min to max span per parent, so each parent gets one notification that may also
        // cover unchanged rows between the changed ones.
        auto span = spans.find(place.folder);
        if (span == spans.end())
            spans.insert(place.folder, {at, at});
        else
            *span = {std::min(span->first, at), std::max(span->second, at)};
        ++changed;
    }
    // The tooltip of the name column carries the state too.
    for (auto it = spans.cbegin(); it != spans.cend(); ++it) {
        if (it.key() < 0) {
            rowsChanged(it->first, it->second, NameColumn, HealthColumn);
            continue;
        }
        const QModelIndex folder = createIndex(it.key(), NameColumn, quintptr(0));
        emit dataChanged(index(it->first, NameColumn, folder), index(it->second, HealthColumn, folder));
        // Recounts the folder and repaints its own row only when its worst state or counts moved;
        // the problem count follows from the counts.
        Folder &f = m_folders[it.key()];
        const auto worst = f.worst;
        const auto counts = f.counts;
        summarise(f);
        if (f.worst != worst || f.counts != counts)
            emit dataChanged(folder, createIndex(it.key(), HealthColumn, quintptr(0)));
    }
    return changed;
}

// Counts judged members by state, counts the problems and finds the worst state by healthRank();
// unjudged members are skipped, so a folder with none judged keeps worst empty, and the first
// verdict seen always ranks below the empty worst's 100.
void ElementModel::summarise(Folder &folder) const
{
    folder.worst.reset();
    folder.problems = 0;
    folder.counts.clear();
    for (const int i : folder.members) {
        const std::optional<fleet::Verdict> &verdict = m_rows[i].verdict;
        if (!verdict)
            continue;
        ++folder.counts[verdict->state];
        if (isProblem(verdict->state))
            ++folder.problems;
        if (healthRank(verdict->state) < healthRank(folder.worst))
            folder.worst = verdict->state;
    }
}

// Rebuilds the folder, loose and place maps from m_rows; callers run it inside a reset or a layout
// change, because the tree shape changes under any index.
void ElementModel::shapeFromGroups()
{
    m_folders.clear();
    m_loose.clear();
    m_places.clear();
    QHash<QString, QList<int>> byGroup;
    QList<int> loose;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].group.isEmpty())
            loose.append(i);
        else
            byGroup[m_rows[i].group].append(i);
    }
    // With no group the maps stay empty, and placeOf() and elementAtTop() treat the empty maps as
    // the flat shape.
    if (byGroup.isEmpty())
        return; // the flat list: top-level row i is element i
    QStringList names = byGroup.keys();
    // Case-insensitive order with case-sensitive ties, so "alpha", "beta" and "Beta" sort as
    // alpha, Beta, beta, and that order stays stable.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int order = a.compare(b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    // Every entry is written below, since each row is either in a folder or loose.
    m_places.resize(m_rows.size());
    for (const QString &name : std::as_const(names)) {
        Folder folder;
        folder.name = name;
        folder.members = byGroup.value(name);
        for (int r = 0; r < folder.members.size(); ++r)
            m_places[folder.members[r]] = {int(m_folders.size()), r};
        summarise(folder);
        m_folders.append(std::move(folder));
    }
    m_loose = std::move(loose);
    for (int r = 0; r < m_loose.size(); ++r)
        m_places[m_loose[r]] = {-1, r};
}

// Carries the verdicts over by MAC; the first load is a reset, and any later one is a layout
// change.
void ElementModel::setGroupedElements(QList<Row> fresh, QHash<QString, int> freshRow)
{
    for (Row &row : fresh) {
        if (const auto before = m_rowByMac.constFind(row.mac); before != m_rowByMac.constEnd()) {
            row.verdict = m_rows[*before].verdict;
            row.since = m_rows[*before].since;
        }
    }
    if (m_rows.isEmpty()) {
        beginResetModel();
        m_rows = std::move(fresh);
        m_rowByMac = std::move(freshRow);
        shapeFromGroups();
        endResetModel();
        return;
    }
    // Folders come and go and elements move between them: one layout change, every persistent
    // index (the selection, the proxy's mapping, the expanded folders) taken to its element or
    // folder by name, or invalid when that left.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    // A persistent index is remembered as its element's MAC or its folder's name, plus its column,
    // and read while the old shape still answers data().
    struct Key
    {
        QString mac, folder;
        int column = 0;
    };
    QList<Key> keys;
    keys.reserve(before.size());
    for (const QModelIndex &index : before) {
        // A folder is a top-level row below the folder count; it yields an empty MAC, while an
        // element yields its MAC through MacRole.
        const int folder = index.internalId() == 0 && index.row() < m_folders.size() ? index.row() : -1;
        keys.append({index.data(MacRole).toString(), folder >= 0 ? m_folders[folder].name : QString(), index.column()});
    }
    m_rows = std::move(fresh);
    m_rowByMac = std::move(freshRow);
    shapeFromGroups();
    QModelIndexList after;
    after.reserve(before.size());
    for (const Key &key : keys)
        after.append(!key.mac.isEmpty() ? indexOf(key.mac, key.column) : folderOf(key.folder, key.column));
    changePersistentIndexList(before, after);
    emit layoutChanged();
    // Names, roles and addresses may have changed with the shape; a proxy filters on them.
    const int top = rowCount();
    if (top > 0)
        emit dataChanged(index(0, NameColumn), index(top - 1, ColumnCount - 1));
    for (int f = 0; f < m_folders.size(); ++f) {
        const QModelIndex folder = index(f, NameColumn);
        if (const int members = int(m_folders[f].members.size()); members > 0)
            emit dataChanged(index(0, NameColumn, folder), index(members - 1, ColumnCount - 1, folder));
    }
}

// Maps a top-level row to an element index, or to -1 for a folder or a row past the end; value()
// supplies the -1 for a loose row out of range.
int ElementModel::elementAtTop(int row) const
{
    if (m_folders.isEmpty())
        return row >= 0 && row < m_rows.size() ? row : -1;
    return row < m_folders.size() ? -1 : m_loose.value(row - m_folders.size(), -1);
}

// In the flat shape an element's place is its own index at the top level.
ElementModel::Place ElementModel::placeOf(int element) const
{
    return m_folders.isEmpty() ? Place{-1, element} : m_places.value(element);
}

// Folder members carry folder + 1 as internalId so that parent() can find the folder; loose
// elements come after the folders.
QModelIndex ElementModel::elementIndex(int element, int column) const
{
    const Place place = placeOf(element);
    if (place.folder >= 0)
        return createIndex(place.row, column, quintptr(place.folder + 1));
    return createIndex(place.row + int(m_folders.size()), column, quintptr(0));
}

// Gives "Lab (5)" while no member is judged, "Lab — worst (5)" with no problems, and "Lab — worst
// (2 of 5 with problems)" otherwise, with counts formatted in US English.
QString ElementModel::folderText(const Folder &folder)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const int members = int(folder.members.size());
    if (!folder.worst)
        return QStringLiteral("%1 (%2)").arg(folder.name, english.toString(members));
    const QString worst = fleet::healthName(*folder.worst);
    if (folder.problems == 0)
        return QStringLiteral("%1 \u2014 %2 (%3)").arg(folder.name, worst, english.toString(members));
    return QStringLiteral("%1 \u2014 %2 (%3 of %4 with problems)")
        .arg(folder.name, worst, english.toString(folder.problems), english.toString(members));
}

// Lists one line per state that has members, in the order of allHealthStates(); with 5 members and
// 3 judged it ends with "2 not judged yet".
QString ElementModel::folderTip(const Folder &folder)
{
    const int members = int(folder.members.size());
    QStringList lines{QStringLiteral("Group %1: %2 %3")
                          .arg(folder.name, QString::number(members),
                               members == 1 ? QStringLiteral("element") : QStringLiteral("elements"))};
    int judged = 0;
    for (const fleet::Health health : fleet::allHealthStates()) {
        if (const int n = folder.counts.value(health)) {
            lines << QStringLiteral("%1 %2").arg(n).arg(fleet::healthName(health));
            judged += n;
        }
    }
    if (judged < members)
        lines << QStringLiteral("%1 not judged yet").arg(members - judged);
    return lines.join(u'\n');
}

// Empty for an unjudged row; otherwise builds an ElementHealth so the shared tooltip text can be
// used, measured against the current time.
QString ElementModel::healthTip(const Row &row)
{
    if (!row.verdict)
        return {};
    fleet::ElementHealth health;
    health.verdict = *row.verdict;
    health.since = row.since;
    return healthToolTip(health, QDateTime::currentDateTime());
}

// Marks only change what is shown, so the top level and each folder's members are repainted in the
// name and health columns.
void ElementModel::setMarks(const fleet::MarksInForce &marks)
{
    m_marks = marks;
    // Every row under every parent: marks change seldom, and a view repaints only what it shows.
    rowsChanged(0, rowCount() - 1, NameColumn, HealthColumn);
    for (int f = 0; f < m_folders.size(); ++f) {
        const QModelIndex folder = createIndex(f, NameColumn, quintptr(0));
        if (const int n = rowCount(folder); n > 0)
            emit dataChanged(index(0, NameColumn, folder), index(n - 1, HealthColumn, folder));
    }
}

// Without a verdict, or in a state that is not a problem, the row counts as unacknowledged even if
// the marks still list it.
const store::Acknowledgement *ElementModel::acknowledgementOf(const Row &row) const
{
    // Only a problem is acknowledged: once OK the acknowledgement is on its way out of the file.
    if (!row.verdict || !isProblem(row.verdict->state))
        return nullptr;
    const auto found = m_marks.acknowledgements.constFind(row.mac);
    return found == m_marks.acknowledgements.cend() ? nullptr : &*found;
}

// Maintenance applies whatever the state, judged or not.
const store::Maintenance *ElementModel::maintenanceOf(const Row &row) const
{
    const auto found = m_marks.maintenance.constFind(row.mac);
    return found == m_marks.maintenance.cend() ? nullptr : &*found;
}

// Times show the clock only for today and the full date otherwise; each part starts with a blank
// line so it sits apart from the health tip above.
QString ElementModel::marksTip(const Row &row) const
{
    const QDateTime now = QDateTime::currentDateTime();
    const auto when = [&now](const QDateTime &time) {
        const QDateTime local = time.toLocalTime();
        return local.toString(local.date() == now.date() ? QStringLiteral("HH:mm") : QStringLiteral("d MMM yyyy HH:mm"));
    };
    // The note as typed may hold line breaks or control characters: shown escaped, as plain text.
    const auto note = [](const QString &text) {
        return text.isEmpty() ? QString() : QStringLiteral("\n\"") + store::displayNote(text) + QLatin1Char('"');
    };
    QString tip;
    if (const store::Acknowledgement *a = acknowledgementOf(row))
        tip += QStringLiteral("\n\nAcknowledged by %1 at %2").arg(store::displayNote(a->user), when(a->time)) + note(a->note);
    if (const store::Maintenance *m = maintenanceOf(row))
        tip += QStringLiteral("\n\nIn maintenance %1, set by %2 at %3")
                   .arg(fleet::untilText(m->until, now), store::displayNote(m->user), when(m->start))
               + note(m->note);
    return tip;
}

// Folders and places cannot exist without rows, so an empty list needs no reset.
void ElementModel::clear()
{
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    m_rowByMac.clear();
    m_folders.clear();
    m_loose.clear();
    m_places.clear();
    endResetModel();
}

// Gives an invalid index for an unknown MAC or a column out of range.
QModelIndex ElementModel::indexOf(const QString &colonMac, int column) const
{
    const auto found = m_rowByMac.constFind(colonMac);
    return found == m_rowByMac.constEnd() || column < 0 || column >= ColumnCount ? QModelIndex()
                                                                                : elementIndex(*found, column);
}

// Looks the folder up by exact, case-sensitive name; the index lands at the top level because
// folders come first.
QModelIndex ElementModel::folderOf(const QString &group, int column) const
{
    for (int f = 0; f < m_folders.size(); ++f)
        if (m_folders[f].name == group)
            return index(f, column);
    return {};
}

// Finds only a top-level element; a folder row or a row out of range gives an empty string.
QString ElementModel::macAt(int row) const
{
    const int element = elementAtTop(row);
    return element >= 0 ? m_rows[element].mac : QString();
}

// A child index is only made for this model's own folder in column 0, and it carries that folder's
// row + 1.
QModelIndex ElementModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    if (!parent.isValid())
        return row < rowCount() ? createIndex(row, column, quintptr(0)) : QModelIndex();
    if (parent.model() != this || parent.internalId() != 0 || parent.column() != 0 || parent.row() >= m_folders.size())
        return {};
    return row < m_folders[parent.row()].members.size() ? createIndex(row, column, quintptr(parent.row() + 1))
                                                        : QModelIndex();
}

// Rebuilds the folder index from internalId - 1, always in column 0, the column that owns the
// children.
QModelIndex ElementModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return createIndex(int(child.internalId() - 1), NameColumn, quintptr(0));
}

int ElementModel::rowCount(const QModelIndex &parent) const
{
    // Flat: all rows; grouped: the folders followed by the loose elements.
    if (!parent.isValid())
        return int(m_folders.size() + (m_folders.isEmpty() ? m_rows.size() : m_loose.size()));
    if (parent.internalId() != 0 || parent.column() != 0 || parent.row() >= m_folders.size())
        return 0;
    return int(m_folders[parent.row()].members.size());
}

int ElementModel::columnCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return ColumnCount;
    // Only a folder has rows under it.
    return parent.internalId() == 0 && parent.row() < m_folders.size() ? ColumnCount : 0;
}

// Roles answered in every column come first; then the name column's text, icon and bold font; then
// the health column's look of the worst state, empty while no member is judged.
QVariant ElementModel::folderData(const Folder &folder, int column, int role) const
{
    switch (role) {
    case FolderRole:
    case NameRole:
        return folder.name;
    case MemberCountRole:
        return int(folder.members.size());
    case ProblemCountRole:
        return folder.problems;
    case HealthRole:
        return folder.worst ? QVariant(static_cast<int>(*folder.worst)) : QVariant();
    case Qt::ToolTipRole:
        // The address column has no tooltip for a folder.
        return column == AddressColumn ? QVariant() : QVariant(folderTip(folder));
    default:
        break;
    }
    if (column == NameColumn) {
        switch (role) {
        case Qt::DisplayRole:
            return folderText(folder);
        case Qt::DecorationRole:
            // Only a widget program has a style to ask (the model runs under the command-line tests too).
            if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
                return app->style()->standardIcon(QStyle::SP_DirIcon);
            return {};
        case Qt::FontRole: {
            QFont font;
            font.setBold(true);
            return font;
        }
        default:
            return {};
        }
    }
    if (column != HealthColumn || !folder.worst)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return healthLook(*folder.worst).text;
    case Qt::BackgroundRole:
        return healthLook(*folder.worst).background;
    case Qt::ForegroundRole:
        return QColor(Qt::black);
    default:
        return {};
    }
}

QVariant ElementModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return {};
    int element = -1;
    // A top-level row below the folder count is a folder; any row after that is a loose or flat
    // element.
    if (index.internalId() == 0) {
        if (index.row() < m_folders.size())
            return folderData(m_folders[index.row()], index.column(), role);
        element = elementAtTop(index.row());
    } else if (const qsizetype f = qsizetype(index.internalId() - 1); f < m_folders.size()) {
        element = m_folders[f].members.value(index.row(), -1);
    }
    if (element < 0)
        return {};
    const Row &row = m_rows[element];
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
    case GroupRole:
        return row.group;
    case AcknowledgedRole:
        return acknowledgementOf(row) != nullptr;
    case MaintenanceRole:
        return maintenanceOf(row) != nullptr;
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
            // A damaged record shows its problems in place of its health and marks.
            return row.verdict ? QVariant(healthTip(row) + marksTip(row)) : QVariant();
        default:
            return {};
        }
    }
    if (index.column() == AddressColumn)
        return role == Qt::DisplayRole ? QVariant(row.address) : QVariant();
    // Only the health column is left, and it stays blank until the element is judged.
    if (!row.verdict)
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        const store::Maintenance *m = maintenanceOf(row);
        return stateText(row.verdict->state, acknowledgementOf(row) != nullptr,
                         m ? fleet::untilText(m->until, QDateTime::currentDateTime()) : QString());
    }
    case Qt::BackgroundRole:
        // Seen to: the state's tone faded towards grey, so what nobody looks at yet stands out.
        if (acknowledgementOf(row) || maintenanceOf(row))
            return mutedTone(healthLook(row.verdict->state).background);
        return healthLook(row.verdict->state).background;
    case Qt::ForegroundRole:
        if (acknowledgementOf(row) || maintenanceOf(row))
            return QColor(0x50, 0x50, 0x50);
        return QColor(Qt::black); // the tones are light whatever the palette
    case Qt::ToolTipRole:
        return healthTip(row) + marksTip(row);
    default:
        return {};
    }
}

// Appends " · ACK" when acknowledged and " · MAINTENANCE " plus the until text when in
// maintenance, both after the state's own text.
QString ElementModel::stateText(fleet::Health state, bool acknowledged, const QString &until)
{
    QString text = healthLook(state).text;
    if (acknowledged)
        text += QStringLiteral(" \u00b7 ACK");
    if (!until.isEmpty())
        text += QStringLiteral(" \u00b7 MAINTENANCE ") + until;
    return text;
}

// Used to size the health column: every state is tried with the ACK suffix and the longest text
// wins.
QString ElementModel::widestAcknowledgedStateText()
{
    // By characters, not pixels: the capitals of the state names are near enough alike in width.
    QString widest;
    for (const fleet::Health health : fleet::allHealthStates()) {
        if (const QString text = stateText(health, true, {}); text.size() > widest.size())
            widest = text;
    }
    return widest;
}

// Gives horizontal display text only; any other orientation, role or section gets no header.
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
