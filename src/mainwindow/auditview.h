#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QTableWidget;

namespace station {
class Station;
}

namespace mainwindow {

// The audit log beside the database, newest change first, for one element or all. Shows only:
// the reading and the filter are provisioning::readAuditLog's.
class AuditView : public QDialog
{
    Q_OBJECT
public:
    // `mac` empty: every element.
    AuditView(station::Station &station, const QString &mac, QWidget *parent = nullptr);

    // Reads the log afresh (also on Refresh and when the element filter changes).
    void reload();
    QTableWidget *table() const { return m_table; }
    QComboBox *elementFilter() const { return m_cmbElement; }

private:
    station::Station &m_station;
    QComboBox *m_cmbElement = nullptr;
    QTableWidget *m_table = nullptr;
    QLabel *m_lblSummary = nullptr;
};

// "Who changed this...": the view filtered by the element, modal.
void showAuditLog(station::Station &station, const QString &mac, QWidget *parent);

} // namespace mainwindow
