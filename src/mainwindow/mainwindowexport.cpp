/*
 * Writes the element list to a CSV or JSON file the operator picks, each record paired with the
 * health the tree shows for it. exportList asks for a path in the database's folder and completes
 * a bare name from the chosen filter. exportListTo then reads the records afresh, collects their
 * states, formats them and writes the bytes. Any failure shows a critical message and stops there;
 * success reports the count on the status line.
 */
#include "mainwindow/mainwindow.h"

#include "fleet/fleethealth.h"
#include "platform/messagebox.h"
#include "provisioning/elementexport.h"

#include <QFileDialog>
#include <QFileInfo>

// "Export list...": the element list as the station sees it, for a spreadsheet or a script.
namespace mainwindow {

void MainWindow::exportList()
{
    const QString csv = QStringLiteral("CSV (*.csv)");
    const QString json = QStringLiteral("JSON (*.json)");
    // Starts as CSV; the dialog writes the filter the operator chose back into it.
    QString filter = csv;
    const QString folder = QFileInfo(m_station.database().path()).absolutePath();
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export list"),
                                                folder + QStringLiteral("/elements.csv"), csv + QStringLiteral(";;") + json,
                                                &filter);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // The filter names the form only when the name does not.
    if (QFileInfo(path).suffix().isEmpty())
        path += filter == json ? QStringLiteral(".json") : QStringLiteral(".csv");
    // For example "report" saved under the JSON filter becomes "report.json"; a name with any
    // suffix is left as typed.
    exportListTo(path);
}

bool MainWindow::exportListTo(const QString &path)
{
    QList<store::Element> elements;
    // The records come from the database file, not from the tree; an empty reason means the read
    // worked.
    if (const QString why = m_station.database().readExisting(elements); !why.isEmpty()) {
        platform::showCritical(QStringLiteral("The element list was not exported: %1: %2")
                                   .arg(m_station.database().path(), why));
        return false;
    }
    // The state the tree shows; empty for an element the monitor has not judged yet.
    QStringList states;
    states.reserve(elements.size());
    const ElementModel *model = m_TreeView1->elementModel();
    for (const store::Element &element : elements) {
        // states[i] belongs to elements[i]. A MAC the model lacks gives an invalid index, whose
        // data is an invalid QVariant, so its state is empty.
        const QVariant health = model->indexOf(element.mac).data(ElementModel::HealthRole);
        states << (health.isValid() ? fleet::healthName(fleet::Health(health.toInt())) : QString());
    }
    const QByteArray data = provisioning::formatForPath(path) == provisioning::ListFormat::Json
                                ? provisioning::elementsJson(elements, &states)
                                : provisioning::elementsCsv(elements, &states);
    if (const QString why = provisioning::writeElementList(path, data); !why.isEmpty()) {
        platform::showCritical(QStringLiteral("The element list was not exported to %1: %2").arg(path, why));
        return false;
    }
    setLastAction(QStringLiteral("Exported %1 elements to %2").arg(elements.size()).arg(path));
    return true;
}

} // namespace mainwindow
