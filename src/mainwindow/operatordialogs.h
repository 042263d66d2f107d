#pragma once

#include "mainwindow/operatoractions.h"

#include <QDialog>

class QDateTimeEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QComboBox;

// The dialogs behind "Acknowledge..." and "Maintenance...": they only gather the note and the end;
// OperatorActions judges and writes.
namespace mainwindow {

// frmAcknowledge: a note for the acknowledgement ("crew on the way"), several lines allowed.
class AcknowledgeDialog : public QDialog
{
    Q_OBJECT
public:
    AcknowledgeDialog(const QString &elementText, QWidget *parent = nullptr);
    QString note() const;

private:
    QPlainTextEdit *m_txtNote;
};

// frmMaintenance: until a time, for a duration from now, or until cleared; and a note.
class MaintenanceDialog : public QDialog
{
    Q_OBJECT
public:
    MaintenanceDialog(const QString &elementText, const QDateTime &nowLocal, QWidget *parent = nullptr);
    MaintenanceEnd end() const;
    QString note() const;

private:
    QRadioButton *m_optUntil;
    QRadioButton *m_optFor;
    QRadioButton *m_optCleared;
    QDateTimeEdit *m_dtpUntil;
    QSpinBox *m_spnFor;
    QComboBox *m_cmbForUnit;
    QPlainTextEdit *m_txtNote;
};

} // namespace mainwindow
