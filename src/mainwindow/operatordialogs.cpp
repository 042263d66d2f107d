/*
 * Builds the two modal dialogs behind the operator commands and reads their answers back as plain
 * values. Both dialogs share a note box and an OK/Cancel row made by the helpers below. The caller
 * runs exec and, only when the dialog is accepted, reads the note and, for maintenance, the end.
 * The maintenance dialog enables its duration and time fields only for the option chosen. end
 * turns that choice into seconds from now, a UTC time, or neither.
 */
#include "mainwindow/operatordialogs.h"

#include "store/operatorstate.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mainwindow {

namespace {

QPlainTextEdit *noteEdit(QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(QStringLiteral("txtNote"));
    // Tab moves out of the box to the buttons instead of typing a tab character.
    edit->setTabChangesFocus(true);
    edit->setPlaceholderText(QStringLiteral("Note (optional): crew on the way, ticket number, ..."));
    // The limit is only shown here; the box itself accepts text of any length.
    edit->setToolTip(QStringLiteral("Kept with the mark, up to %1 characters").arg(store::kMaxNoteLength));
    edit->setFixedHeight(80);
    return edit;
}

QDialogButtonBox *buttons(QDialog *dialog)
{
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // Wired to accept and reject, so exec returns Accepted only for OK.
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

} // namespace

AcknowledgeDialog::AcknowledgeDialog(const QString &elementText, QWidget *parent)
    : QDialog(parent)
    , m_txtNote(noteEdit(this))
{
    setObjectName(QStringLiteral("frmAcknowledge"));
    setWindowTitle(QStringLiteral("Acknowledge"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Acknowledge the problem of %1: it ends by itself once the element is OK again.")
                                 .arg(elementText),
                             this);
    // Plain text, so characters in the element's name are never taken as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addWidget(m_txtNote);
    layout->addWidget(buttons(this));
}

QString AcknowledgeDialog::note() const
{
    // Returned as typed, including when it is empty or only blanks.
    return m_txtNote->toPlainText();
}

// The until field starts one hour after the local now the caller passes in.
MaintenanceDialog::MaintenanceDialog(const QString &elementText, const QDateTime &nowLocal, QWidget *parent)
    : QDialog(parent)
    , m_optUntil(new QRadioButton(QStringLiteral("&Until"), this))
    , m_optFor(new QRadioButton(QStringLiteral("&For"), this))
    , m_optCleared(new QRadioButton(QStringLiteral("Until &cleared"), this))
    , m_dtpUntil(new QDateTimeEdit(nowLocal.addSecs(3600), this))
    , m_spnFor(new QSpinBox(this))
    , m_cmbForUnit(new QComboBox(this))
    , m_txtNote(noteEdit(this))
{
    setObjectName(QStringLiteral("frmMaintenance"));
    setWindowTitle(QStringLiteral("Maintenance"));
    m_optUntil->setObjectName(QStringLiteral("optUntil"));
    m_optFor->setObjectName(QStringLiteral("optFor"));
    m_optCleared->setObjectName(QStringLiteral("optCleared"));
    m_dtpUntil->setObjectName(QStringLiteral("dtpUntil"));
    m_dtpUntil->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_dtpUntil->setCalendarPopup(true);
    m_spnFor->setObjectName(QStringLiteral("spnFor"));
    m_spnFor->setRange(1, 999);
    m_spnFor->setValue(2);
    m_cmbForUnit->setObjectName(QStringLiteral("cmbForUnit"));
    // Each unit carries its length in seconds as item data, which end multiplies by the count.
    // Index 1 together with the count of 2 makes the default two hours.
    m_cmbForUnit->addItem(QStringLiteral("minutes"), 60);
    m_cmbForUnit->addItem(QStringLiteral("hours"), 3600);
    m_cmbForUnit->addItem(QStringLiteral("days"), 86400);
    m_cmbForUnit->setCurrentIndex(1);
    m_optFor->setChecked(true);

    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("%1 in maintenance: no notifications, not counted as a problem; the live state stays shown.")
                                 .arg(elementText),
                             this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto *grid = new QGridLayout;
    grid->addWidget(m_optFor, 0, 0);
    grid->addWidget(m_spnFor, 0, 1);
    grid->addWidget(m_cmbForUnit, 0, 2);
    grid->addWidget(m_optUntil, 1, 0);
    grid->addWidget(m_dtpUntil, 1, 1, 1, 2);
    grid->addWidget(m_optCleared, 2, 0, 1, 3);
    layout->addLayout(grid);
    layout->addWidget(m_txtNote);
    layout->addWidget(buttons(this));
    // Enables only the fields of the checked option. It is connected to all three buttons and run
    // once here, so the first look already matches the default For.
    const auto follow = [this] {
        m_spnFor->setEnabled(m_optFor->isChecked());
        m_cmbForUnit->setEnabled(m_optFor->isChecked());
        m_dtpUntil->setEnabled(m_optUntil->isChecked());
    };
    for (QRadioButton *option : {m_optUntil, m_optFor, m_optCleared})
        connect(option, &QRadioButton::toggled, this, follow);
    follow();
}

MaintenanceEnd MaintenanceDialog::end() const
{
    // The count is widened to 64 bits before the multiply: 2 hours gives 2 × 3600 = 7200 seconds,
    // and the largest choice, 999 days, gives 86,313,600.
    if (m_optFor->isChecked())
        return {std::nullopt, qint64(m_spnFor->value()) * m_cmbForUnit->currentData().toLongLong()};
    // The edit holds local time; OperatorActions receives it converted to UTC.
    if (m_optUntil->isChecked())
        return {m_dtpUntil->dateTime().toUTC(), std::nullopt};
    // Until cleared: neither a time nor a duration.
    return {};
}

QString MaintenanceDialog::note() const
{
    return m_txtNote->toPlainText();
}

} // namespace mainwindow
