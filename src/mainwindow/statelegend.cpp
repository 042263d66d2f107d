/*
 * Builds a read-only three-column table from stateLegend(), one row per state, with each state's
 * text and background colour taken from healthLook. Rows wrap their text and refit their height
 * whenever a column is resized. They refit once more after the dialog is first shown, because the
 * stretched columns have no final width before the layout runs.
 */
#include "mainwindow/statelegend.h"

#include "mainwindow/fleetview.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace mainwindow {

StateLegend::StateLegend(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmStateLegend"));
    setWindowTitle(QStringLiteral("State legend"));
    const QList<StateHelp> legend = stateLegend();
    // The row count comes from the legend list, so a state added there gets its row with no other
    // change here; m_table is kept so showEvent can reach the table.
    auto *table = m_table = new QTableWidget(int(legend.size()), 3, this);
    table->setObjectName(QStringLiteral("tblLegend"));
    table->setHorizontalHeaderLabels(
        {QStringLiteral("State"), QStringLiteral("What it means"), QStringLiteral("Check first")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setWordWrap(true);
    for (int row = 0; row < legend.size(); ++row) {
        const StateHelp &help = legend[row];
        const HealthLook look = healthLook(help.health);
        auto *state = new QTableWidgetItem(look.text);
        state->setBackground(look.background);
        state->setForeground(Qt::black); // the tones are light whatever the palette
        table->setItem(row, 0, state);
        table->setItem(row, 1, new QTableWidgetItem(help.meaning));
        table->setItem(row, 2, new QTableWidgetItem(help.checkFirst));
    }
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // Wrapped text needs taller rows when a stretched column narrows, so each section resize
    // refits every row's height.
    connect(table->horizontalHeader(), &QHeaderView::sectionResized, table, &QTableWidget::resizeRowsToContents);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(buttons);
    resize(980, 480);
}

void StateLegend::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The rows take their height once the columns have their widths, which the layout gives them
    // only now.
    QTimer::singleShot(0, m_table, &QTableWidget::resizeRowsToContents);
}

} // namespace mainwindow
