/*
 * Builds the "Add new element" window and runs its probe. Each edit of the three fields rejudges
 * that field, stores the verdict in m_validFlags and rechecks the Probe button. A click marks the
 * window busy and runs provisioning::ElementProbe synchronously, with an observer that feeds the
 * status line and the progress bar. After the probe it announces a successful enrolment,
 * optionally files the element under a group, then ends busy and honours any close requested
 * meanwhile.
 */
#include "dialogs/frmaddnewsnmp.h"

#include "provisioning/auditlog.h"
#include "provisioning/elementprobe.h"
#include "provisioning/panelrules.h"
#include "station/station.h"
#include "store/element.h"
#include "widgets/fieldvalidity.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace dialogs {

// Every widget is created without a parent here; the layouts below reparent each one to the
// window.
frmAddNewSNMP::frmAddNewSNMP(station::Station &station, QWidget *parent)
    : widgets::BusyDialog(parent)
    , m_station(station)
    , m_txtSNMPIpAddress(new QLineEdit(QStringLiteral("192.168.1.15")))
    , m_txtSNMPReadOnlyCommunity(new QLineEdit(QStringLiteral("mossgate")))
    , m_txtGroup(new QLineEdit)
    , m_cmdProbe(new QPushButton(tr("&Probe")))
    , m_cmdCancel(new QPushButton(tr("&Close")))
    , m_fraProgress(new QGroupBox(tr("Progress:")))
    , m_lblStatus(new QLabel(QString::fromLatin1(provisioning::kProbeStarting)))
    , m_pgBar1(new QProgressBar)
{
    setObjectName(QStringLiteral("frmAddNewSNMP"));
    setWindowTitle(tr("Add new element"));

    m_txtSNMPIpAddress->setObjectName(QStringLiteral("txtSNMPIpAddress"));
    m_txtSNMPIpAddress->setToolTip(tr("IP address of the management interface of Tramelon device to probe."));
    m_txtSNMPReadOnlyCommunity->setObjectName(QStringLiteral("txtSNMPReadOnlyCommunity"));
    m_txtSNMPReadOnlyCommunity->setToolTip(tr("Read-Only community. Must be exactly 8 chars."));
    m_txtGroup->setObjectName(QStringLiteral("txtGroup"));
    // Typing cannot exceed the store's group length, so the group rule mostly sees other problems.
    m_txtGroup->setMaxLength(store::kMaxGroupLength);
    m_txtGroup->setPlaceholderText(tr("none"));
    m_txtGroup->setToolTip(tr("Optional: the site the element list files the new element under."));
    m_cmdProbe->setObjectName(QStringLiteral("cmdProbe"));
    m_cmdProbe->setDefault(true);
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    m_fraProgress->setObjectName(QStringLiteral("fraProgress"));
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_pgBar1->setObjectName(QStringLiteral("pgBar1"));
    m_pgBar1->setRange(0, provisioning::kProbeProgressMaximum);
    m_pgBar1->setValue(0);
    widgets::selectAllOnFocus(m_txtSNMPIpAddress);
    widgets::selectAllOnFocus(m_txtSNMPReadOnlyCommunity);

    auto *properties = new QGroupBox(tr("SNMP properties:"));
    auto *form = new QFormLayout(properties);
    form->addRow(tr("IP address:"), m_txtSNMPIpAddress);
    form->addRow(tr("Read community:"), m_txtSNMPReadOnlyCommunity);
    form->addRow(tr("Group:"), m_txtGroup);

    auto *progress = new QVBoxLayout(m_fraProgress);
    progress->addWidget(m_pgBar1);
    progress->addWidget(m_lblStatus);
    // Reserves width for a long status line, so the label does not widen the window when such text
    // appears.
    m_lblStatus->setMinimumWidth(m_lblStatus->fontMetrics().horizontalAdvance(
        QString::fromLatin1("Status: Getting device LowLatency option   ")));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdProbe);
    buttons->addWidget(m_cmdCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(properties);
    layout->addLayout(buttons);
    layout->addWidget(m_fraProgress);
    // The window follows its contents: compact until the first probe shows the progress frame.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_fraProgress->hide();

    connect(m_txtSNMPIpAddress, &QLineEdit::textChanged, this, &frmAddNewSNMP::txtSNMPIpAddress_Change);
    connect(m_txtSNMPReadOnlyCommunity, &QLineEdit::textChanged, this,
            &frmAddNewSNMP::txtSNMPReadOnlyCommunity_Change);
    connect(m_txtGroup, &QLineEdit::textChanged, this, &frmAddNewSNMP::txtGroup_Change);
    connect(m_cmdProbe, &QPushButton::clicked, this, &frmAddNewSNMP::cmdProbe_Click);
    connect(m_cmdCancel, &QPushButton::clicked, this, &frmAddNewSNMP::reject);
}

void frmAddNewSNMP::txtSNMPIpAddress_Change()
{
    const bool valid = provisioning::isAddressFieldAcceptable(m_txtSNMPIpAddress->text());
    widgets::showFieldValidity(m_txtSNMPIpAddress, valid);
    // Slot 0 is the address. The flags start at 1, so Probe is usable before any edit.
    m_validFlags[0] = valid ? 1 : 0;
    Check_Probe_Enable();
}

void frmAddNewSNMP::txtSNMPReadOnlyCommunity_Change()
{
    const bool valid = provisioning::isCommunityFieldAcceptable(m_txtSNMPReadOnlyCommunity->text());
    widgets::showFieldValidity(m_txtSNMPReadOnlyCommunity, valid);
    m_validFlags[1] = valid ? 1 : 0;
    Check_Probe_Enable();
}

void frmAddNewSNMP::txtGroup_Change()
{
    QString problem;
    // groupFromInput gives no value for an unacceptable group and writes its reason into problem,
    // which then replaces the tooltip.
    const bool valid = store::groupFromInput(m_txtGroup->text(), &problem).has_value();
    widgets::showFieldValidity(m_txtGroup, valid);
    m_txtGroup->setToolTip(valid ? tr("Optional: the site the element list files the new element under.") : problem);
    m_validFlags[2] = valid ? 1 : 0;
    Check_Probe_Enable();
}

void frmAddNewSNMP::Check_Probe_Enable()
{
    // Probe is enabled only when no probe runs and all three flags are 1; flags 1, 0, 1 sum to 2
    // and leave it disabled.
    m_cmdProbe->setEnabled(!isBusy() && m_validFlags[0] + m_validFlags[1] + m_validFlags[2] == 3);
}

void frmAddNewSNMP::cmdProbe_Click()
{
    // A click while a probe is already running does nothing.
    if (isBusy())
        return;
    beginBusy();
    // The focus is read before the button is disabled, because disabling moves the focus away.
    const bool hadFocus = m_cmdProbe->hasFocus();
    m_cmdProbe->setEnabled(false);
    m_fraProgress->show();

    // The observer and the probe are locals, so the lambdas capturing this are used only during
    // run.
    provisioning::ElementProbe::Observer observer;
    observer.status = [this](const QString &text) { m_lblStatus->setText(text); };
    observer.progress = [this](int value) { m_pgBar1->setValue(value); };
    provisioning::ElementProbe probe(m_station.engine(), m_station.database());
    const provisioning::ProbeResult result =
        probe.run(m_txtSNMPIpAddress->text(), m_txtSNMPReadOnlyCommunity->text(), observer);
    // Only a success is announced, with the record now stored at result.section.
    if (result.succeeded())
        provisioning::tellElementEvent(m_station, QStringLiteral("added"), m_station.database().element(result.section));

    // Filed once enrolled; an empty field leaves a group the element already had alone.
    QString storeError = result.storeError;
    // Blank text after trimming skips filing, so whitespace alone never changes an element's
    // group.
    if (result.succeeded() && !m_txtGroup->text().trimmed().isEmpty()) {
        // On failure the status line is overwritten, and the filing error replaces the probe's
        // store error in the tooltip.
        const store::StoreResult filed = m_station.database().setGroup(result.section, m_txtGroup->text());
        if (!filed) {
            m_lblStatus->setText(tr("Status: enrolled, but not filed under the group"));
            storeError = filed.error;
        }
    }

    // Busy ends before Check_Probe_Enable so that the button can come back on.
    endBusy();
    Check_Probe_Enable();
    // Disabling the button moved the focus on to Close, where Enter would shut the window.
    if (hadFocus && m_cmdProbe->isEnabled())
        m_cmdProbe->setFocus();
    // The window tells every outcome in its status line; the file and the reason go beside it.
    m_lblStatus->setToolTip(storeError);
    // Runs last, once busy has ended and every result is on screen.
    closeIfRequested();
}

} // namespace dialogs
