/*
 * Shows the audit log as a modal dialog. The constructor fills the element filter with "All
 * elements" (empty data) and then each database element by MAC. It builds the table and summary
 * label, and calls reload once all widgets exist. reload reads the log next to the database
 * through provisioning::readAuditLog, passing the selected MAC as the filter. It then fills one
 * row per entry, newest first, and writes a summary of the count, the path and any skipped lines
 * or read error. reload runs again on Refresh and whenever the filter changes.
 */
#include "mainwindow/auditview.h"

#include "mainwindow/statustexts.h"
#include "provisioning/auditlog.h"
#include "station/station.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace mainwindow {

namespace {

// The order here is the order of both the header labels and the cells array in reload. ColumnCount
// sizes the table and that array, so a new column needs all three changed together.
enum Column { Time, Element, Parameter, Old, New, Outcome, User, Program, Address, ColumnCount };

QString parameterText(const provisioning::AuditEntry &e)
{
    // Uses the parameter number when there is one, else the key. For example, parameter 12 with
    // meaning "Gain" reads "Gain (12)", and with no meaning just "12".
    const QString number = e.parameter ? QString::number(*e.parameter) : e.key;
    return e.meaning.isEmpty() ? number : QStringLiteral("%1 (%2)").arg(e.meaning, number);
}

// Both: a name alone may be shared, and the MAC is what the log follows across renames.
QString elementText(const QString &name, const QString &mac)
{
    const QString shown = elementDisplayName(name, mac);
    // When elementDisplayName gives back the MAC itself, it is shown once rather than as "MAC
    // [MAC]".
    return shown == mac ? mac : QStringLiteral("%1 [%2]").arg(shown, mac);
}

} // namespace

AuditView::AuditView(station::Station &station, const QString &mac, QWidget *parent)
    : QDialog(parent)
    , m_station(station)
{
    setObjectName(QStringLiteral("frmAuditLog"));
    setWindowTitle(QStringLiteral("Audit log"));
    resize(1000, 420);

    m_cmbElement = new QComboBox(this);
    m_cmbElement->setObjectName(QStringLiteral("cmbAuditElement"));
    m_cmbElement->addItem(QStringLiteral("All elements"), QString());
    for (const store::Element &element : m_station.database().elements())
        m_cmbElement->addItem(elementText(element.name, element.mac), element.mac);
    // A MAC not in the database gets an item of its own so the filter can still select it.
    // findData runs again below because that item may just have been added. For an empty or
    // unmatched MAC, qMax falls back to index 0, "All elements".
    const int chosen = m_cmbElement->findData(mac);
    if (chosen < 0 && !mac.isEmpty()) // an element deleted since: its changes are still there
        m_cmbElement->addItem(mac, mac);
    m_cmbElement->setCurrentIndex(qMax(0, m_cmbElement->findData(mac)));

    auto *refresh = new QPushButton(QStringLiteral("&Refresh"), this);
    auto *top = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("&Element:"), this);
    label->setBuddy(m_cmbElement);
    top->addWidget(label);
    top->addWidget(m_cmbElement, 1);
    top->addWidget(refresh);

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("tblAudit"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Time (local)"), QStringLiteral("Element"),
                                        QStringLiteral("Parameter"), QStringLiteral("Old"), QStringLiteral("New"),
                                        QStringLiteral("Outcome"), QStringLiteral("User"), QStringLiteral("Program"),
                                        QStringLiteral("Address")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);

    m_lblSummary = new QLabel(this);
    m_lblSummary->setObjectName(QStringLiteral("lblAuditSummary"));
    m_lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_lblSummary);
    layout->addWidget(buttons);

    // The signals are connected only after setCurrentIndex above, so that change cannot call
    // reload before m_table exists.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(refresh, &QPushButton::clicked, this, &AuditView::reload);
    connect(m_cmbElement, &QComboBox::currentIndexChanged, this, &AuditView::reload);
    reload();
}

void AuditView::reload()
{
    const QString path = provisioning::AuditLog::pathFor(m_station.database().path());
    const provisioning::AuditReading reading =
        provisioning::readAuditLog(path, m_cmbElement->currentData().toString());
    // Clearing to zero rows first drops every item from the previous reading before the table is
    // sized for the new one.
    m_table->setRowCount(0);
    m_table->setRowCount(int(reading.entries.size()));
    int row = 0;
    // Newest first: the question is usually about last night.
    for (auto it = reading.entries.crbegin(); it != reading.entries.crend(); ++it, ++row) {
        const provisioning::AuditEntry &e = *it;
        // Listed in Column order; the loop below fills column N from cells[N].
        const QString cells[ColumnCount] = {
            e.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            elementText(e.name, e.mac),
            parameterText(e),
            e.oldValue,
            e.newValue,
            provisioning::auditOutcomeText(e.outcome),
            e.user,
            e.program,
            e.address,
        };
        for (int column = 0; column < ColumnCount; ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            // The entry's detail goes on every cell of its row, so hovering anywhere in the row
            // shows it.
            if (!e.detail.isEmpty())
                item->setToolTip(e.detail);
            m_table->setItem(row, column, item);
        }
    }
    m_table->resizeColumnsToContents();
    // The first arg fills %1 with the count, and the two-string arg fills %2 (the singular or
    // plural word) and %3 (the path).
    QString summary = QStringLiteral("%1 %2 in %3")
                          .arg(reading.entries.size())
                          .arg(reading.entries.size() == 1 ? QStringLiteral("change") : QStringLiteral("changes"), path);
    if (reading.skipped > 0)
        summary += QStringLiteral("; %1 line(s) that are not whole entries skipped").arg(reading.skipped);
    if (!reading.error.isEmpty())
        summary += QStringLiteral("; ") + reading.error;
    m_lblSummary->setText(summary);
}

void showAuditLog(station::Station &station, const QString &mac, QWidget *parent)
{
    // Lives on the stack; exec blocks until the dialog closes.
    AuditView view(station, mac, parent);
    view.exec();
}

} // namespace mainwindow
