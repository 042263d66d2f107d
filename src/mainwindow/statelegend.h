#pragma once

#include <QDialog>

class QTableWidget;

namespace mainwindow {

// Help > State legend (F1): each state in its colour, what it means and what to check first.
// Not modal, so it can stay open beside the tree.
class StateLegend : public QDialog
{
    Q_OBJECT
public:
    explicit StateLegend(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTableWidget *m_table;
};

} // namespace mainwindow
