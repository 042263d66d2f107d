#pragma once

#include "fleet/fleethealth.h"
#include "store/operatorstate.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QList>

namespace fleet {
struct ElementHealth;
}

namespace mainwindow {

// The elements with a problem now (every judged state but OK and UNKNOWN, as the "next problem"
// key sees them), worst state first; within a state the unacknowledged first, then the newest
// problem, then by name. A view of the monitor's current states, not of the event stream: an
// element stays listed while its problem lasts, however many events come meanwhile. A flat list of
// its own, taken from the same states the tree's model takes, since the tree may show elements
// in folders.
//
// Only a change of who is listed, or of the order, rebuilds the rows; a round that changes nothing
// here (the usual one) costs one pass over the states.
class ProblemsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ElementColumn, StateColumn, SinceColumn, ReasonColumn, AcknowledgedColumn, ColumnCount };
    enum Role {
        MacRole = Qt::UserRole, // colon form, on every column
        HealthRole,             // int of fleet::Health
    };

    explicit ProblemsModel(QObject *parent = nullptr);

    // The monitor's states, all elements of the fleet.
    void setHealth(const QList<fleet::ElementHealth> &elements);
    // Acknowledgements and maintenance windows, shown beside the problem and sorted after the
    // problems nobody has seen to yet.
    void setOperatorState(const store::OperatorState &state);

    QString macAt(int row) const;
    int rowOf(const QString &colonMac) const { return m_rowByMac.value(colonMac, -1); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "14:03:05" today, "12 Dec 2026 14:03:05" another day; local time.
    static QString whenText(const QDateTime &utc, const QDateTime &now);

private:
    struct Row
    {
        QString mac;
        QString text; // "NAME [MAC]"
        fleet::Verdict verdict;
        QDateTime since;
        QString seenTo; // the acknowledgement or maintenance, in words; empty when none
        bool operator==(const Row &) const = default;
    };
    QString seenToText(const QString &mac) const;
    void show(QList<Row> fresh);

    QList<Row> m_rows;
    QHash<QString, int> m_rowByMac;
    store::OperatorState m_operator;
};

} // namespace mainwindow
