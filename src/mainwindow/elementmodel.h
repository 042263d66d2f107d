#pragma once

#include "fleet/fleethealth.h"
#include "store/element.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QList>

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
    };

    explicit ElementModel(QObject *parent = nullptr);

    // The rows become these elements, in this order (a MAC seen twice counts once, the first).
    void setElements(const QList<store::Element> &elements);
    // The states the monitor gives; an element the list does not hold is left out. One signal for
    // all rows that changed. Returns how many changed. The tooltip with the reason and since when
    // is written only when a view asks for it: a round of thousands of elements formats no text.
    int setHealth(const QList<fleet::ElementHealth> &elements);
    void clear();

    // The row of that element; invalid when the list has none.
    QModelIndex indexOf(const QString &colonMac, int column = NameColumn) const;
    QString macAt(int row) const;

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
        // From the monitor.
        std::optional<fleet::Verdict> verdict;
        QDateTime since;

        bool sameRecord(const Row &other) const;
    };
    static Row rowOf(const store::Element &element);
    static QString healthTip(const Row &row);
    void indexRows();
    void rowsChanged(int first, int last, int firstColumn, int lastColumn);

    QList<Row> m_rows;
    QHash<QString, int> m_rowByMac;
    QIcon m_encoderIcon;
    QIcon m_decoderIcon;
};

} // namespace mainwindow
