#pragma once

#include "fleet/fleethealth.h"
#include "fleet/operatormarks.h"
#include "store/element.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QMap>

#include <optional>

namespace fleet {
struct ElementHealth;
}

namespace mainwindow {

// The element list, once: one row per element of the database's typed list (store::Element), in
// file order, keyed by its colon-form MAC, with the fleet monitor's state as data of the row. Views
// sort and filter it through a proxy. A reload keeps each row's identity by MAC (persistent
// indexes follow the element, not the row number), so a selection survives a reorder, and an
// element that left the list leaves nothing selected in its place.
//
// Elements filed under a group (store::Element::group) sit in a folder of that name, at the top
// in name order, which shows its members' worst state and counts; a folder is no element (no
// MacRole). The others stay top-level in file order, so a database without groups is the flat
// list it always was, changed row by row as before. While there are folders, a reload that
// changes the shape moves every persistent index (selection, expanded folders) to its element
// or folder in one layout change.
class ElementModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, HealthColumn, AddressColumn, ColumnCount };
    // On every column of a row.
    enum Role {
        MacRole = Qt::UserRole, // colon form
        ImageRole,              // 6 for an ENCODER, 7 for every other role
        HealthRole,             // int of fleet::Health; nothing before the monitor judged the element
        SectionRole,            // as named in the file
        NameRole,               // as stored
        AddressRole,            // "snmpip" as stored
        AddressValueRole,       // "snmpip" read by the one address reader (quint32); nothing when damaged
        IncompleteRole,         // why the record is incomplete; empty when it is not
        GroupRole,              // the element's group; empty when in none
        FolderRole,             // on a folder only: its group's name (what tells a folder apart)
        MemberCountRole,        // on a folder only: its elements
        ProblemCountRole,       // on a folder only: its elements in a problem state (isProblem)
        AcknowledgedRole,       // true while an acknowledgement covers the element's problem
        MaintenanceRole,        // true while a maintenance window of the element is in force
    };
    static bool isFolder(const QModelIndex &index) { return index.data(FolderRole).isValid(); }
    // The State column's text: "DOWN", "AUDIO LOST \u00b7 ACK", "DOWN \u00b7 MAINTENANCE until 14:00"
    // (`until` as fleet::untilText gives it; empty: no maintenance).
    static QString stateText(fleet::Health state, bool acknowledged, const QString &until);
    // The longest state with its ACK, which the tree's State column is sized for: a maintenance
    // window's end does not fit a tree beside the panel, so it is elided, whole in the tooltip.
    static QString widestAcknowledgedStateText();

    explicit ElementModel(QObject *parent = nullptr);

    // The rows become these elements, in this order (a MAC seen twice counts once, the first).
    void setElements(const QList<store::Element> &elements);
    // The states the monitor gives; an element the list does not hold is left out. One signal for
    // all rows that changed. Returns how many changed. The tooltip with the reason and since when
    // is written only when a view asks for it: a round of thousands of elements formats no text.
    int setHealth(const QList<fleet::ElementHealth> &elements);
    void clear();
    // The operator's marks in force: acknowledged problems muted, MAINTENANCE beside the state,
    // who, when and the note in the state's tooltip. Kept by MAC, so a reload keeps them.
    void setMarks(const fleet::MarksInForce &marks);

    // The row of that element; invalid when the list has none.
    QModelIndex indexOf(const QString &colonMac, int column = NameColumn) const;
    // The folder of that group; invalid when no element is in it.
    QModelIndex folderOf(const QString &group, int column = NameColumn) const;
    QString macAt(int row) const; // the element of that top-level row; empty for a folder
    int elementCount() const { return int(m_rows.size()); }
    bool hasFolders() const { return !m_folders.isEmpty(); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Row
    {
        // From the record.
        QString section;
        QString mac;
        QString name;
        QString text; // "NAME [MAC]"
        QString address;
        std::optional<quint32> addressValue;
        bool encoder = false;
        QString problems;
        QString group;
        // From the monitor.
        std::optional<fleet::Verdict> verdict;
        QDateTime since;

        bool sameRecord(const Row &other) const;
    };
    struct Folder
    {
        QString name;
        QList<int> members; // into m_rows, file order
        // Of the members' states, refreshed with them.
        std::optional<fleet::Health> worst;
        int problems = 0;
        QMap<fleet::Health, int> counts;
    };
    // Where an element sits: top-level (folder -1) or in a folder, and its row there.
    struct Place
    {
        int folder = -1;
        int row = 0;
    };
    static Row rowOf(const store::Element &element);
    static QString healthTip(const Row &row);
    static QString folderText(const Folder &folder);
    static QString folderTip(const Folder &folder);
    QVariant folderData(const Folder &folder, int column, int role) const;
    const store::Acknowledgement *acknowledgementOf(const Row &row) const;
    const store::Maintenance *maintenanceOf(const Row &row) const;
    QString marksTip(const Row &row) const;
    void indexRows();
    void rowsChanged(int first, int last, int firstColumn, int lastColumn);
    // The folders and top-level rows from m_rows' groups; the folders' states from their members.
    void shapeFromGroups();
    void summarise(Folder &folder) const;
    void setGroupedElements(QList<Row> fresh, QHash<QString, int> freshRow);
    int elementAtTop(int row) const; // -1 for a folder
    Place placeOf(int element) const;
    QModelIndex elementIndex(int element, int column) const;

    QList<Row> m_rows;
    QHash<QString, int> m_rowByMac;
    QList<Folder> m_folders;     // name order; empty in a database without groups
    QList<int> m_loose;          // top-level elements after the folders, file order (only with folders)
    QList<Place> m_places;       // by element (only with folders)
    fleet::MarksInForce m_marks;
    QIcon m_encoderIcon;
    QIcon m_decoderIcon;
};

} // namespace mainwindow
