/*
 * Builds the "Discover devices" window. A Discover click parses the range, clears the list and
 * starts provisioning::Discovery, which reports progress and then finished. onDiscovered fills the
 * tree and checks only the new devices. Enrol then probes each checked row in turn with one
 * ElementProbe while the window is busy, and writes each row's outcome into its Status column.
 * updateButtons reruns on field, check and state changes; it gates both buttons on idleness and an
 * acceptable community, and Enrol also needs at least one checked row.
 */
#include "dialogs/frmdiscover.h"

#include "provisioning/elementprobe.h"
#include "provisioning/panelrules.h"
#include "snmp/snmpengine.h"
#include "station/station.h"
#include "store/elementrole.h"
#include "widgets/fieldvalidity.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace dialogs {

namespace {

// Column indexes in header order; the check box lives in the Address column.
enum Column { Address, Mac, Role, Name, Status };

QString statusText(const provisioning::DiscoveredDevice &device)
{
    // A value outside the three cases falls through to an empty text.
    switch (device.enrolment) {
    case provisioning::Enrolment::New:
        return QObject::tr("new");
    case provisioning::Enrolment::Enrolled:
        return QObject::tr("enrolled");
    case provisioning::Enrolment::Moved:
        // A device the database holds at another address shows "moved (enrolled at <that
        // address>)"; an empty stored address reads "no address".
        return QObject::tr("moved (enrolled at %1)")
            .arg(device.enrolledAddress.isEmpty() ? QObject::tr("no address") : device.enrolledAddress);
    }
    return {};
}

} // namespace

frmDiscover::frmDiscover(station::Station &station, QWidget *parent)
    : widgets::BusyDialog(parent)
    , m_station(station)
    , m_txtRange(new QLineEdit)
    , m_txtCommunity(new QLineEdit(QStringLiteral("mossgate")))
    , m_chkForce(new QCheckBox(tr("Allow more than a /16")))
    , m_cmdDiscover(new QPushButton(tr("&Discover")))
    , m_cmdEnrol(new QPushButton(tr("&Enrol selected")))
    , m_cmdClose(new QPushButton(tr("&Close")))
    , m_lstDevices(new QTreeWidget)
    , m_lblStatus(new QLabel)
{
    setObjectName(QStringLiteral("frmDiscover"));
    setWindowTitle(tr("Discover devices"));
    m_txtRange->setObjectName(QStringLiteral("txtRange"));
    m_txtRange->setPlaceholderText(tr("192.0.2.0/24 or 192.0.2.10-192.0.2.40"));
    m_txtRange->setToolTip(tr("Addresses to ask: a block or FIRST-LAST. Nothing is sent outside it."));
    m_txtCommunity->setObjectName(QStringLiteral("txtCommunity"));
    m_txtCommunity->setToolTip(tr("Read-Only community. Must be exactly 8 chars."));
    m_chkForce->setObjectName(QStringLiteral("chkForce"));
    m_cmdDiscover->setObjectName(QStringLiteral("cmdDiscover"));
    m_cmdDiscover->setDefault(true);
    m_cmdEnrol->setObjectName(QStringLiteral("cmdEnrol"));
    m_cmdClose->setObjectName(QStringLiteral("cmdClose"));
    m_lstDevices->setObjectName(QStringLiteral("lstDevices"));
    m_lstDevices->setHeaderLabels({tr("Address"), tr("MAC"), tr("Role"), tr("Name"), tr("Status")});
    m_lstDevices->setRootIsDecorated(false);
    m_lstDevices->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_lstDevices->setMinimumSize(620, 240);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_lblStatus->setWordWrap(true);
    widgets::selectAllOnFocus(m_txtRange);
    widgets::selectAllOnFocus(m_txtCommunity);

    auto *form = new QFormLayout;
    form->addRow(tr("Range:"), m_txtRange);
    form->addRow(tr("Read community:"), m_txtCommunity);
    form->addRow(QString(), m_chkForce);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_cmdDiscover);
    buttons->addStretch();
    buttons->addWidget(m_cmdEnrol);
    buttons->addWidget(m_cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_lstDevices);
    layout->addWidget(m_lblStatus);
    layout->addLayout(buttons);

    // Discovery takes the engine's local address and device port once, when the window is built.
    m_discovery.setLocalAddress(m_station.engine().localAddress());
    m_discovery.setDevicePort(m_station.engine().devicePort());
    connect(&m_discovery, &provisioning::Discovery::finished, this, &frmDiscover::onDiscovered);
    // Progress arrives as answered, asked, total. For example, 40, 100, 256 shows "Asked 100 of
    // 256 addresses, 40 devices so far...".
    connect(&m_discovery, &provisioning::Discovery::progress, this, [this](int answered, int asked, int total) {
        m_lblStatus->setText(tr("Asked %1 of %2 addresses, %3 devices so far...").arg(asked).arg(total).arg(answered));
    });
    connect(m_txtRange, &QLineEdit::textChanged, this, &frmDiscover::updateButtons);
    connect(m_txtCommunity, &QLineEdit::textChanged, this, [this] {
        widgets::showFieldValidity(m_txtCommunity, provisioning::isCommunityFieldAcceptable(m_txtCommunity->text()));
        updateButtons();
    });
    // itemChanged fires when a box is toggled, so Enrol follows the checks; onDiscovered and
    // cmdEnrol_Click block the tree's signals while they write rows.
    connect(m_lstDevices, &QTreeWidget::itemChanged, this, &frmDiscover::updateButtons);
    connect(m_cmdDiscover, &QPushButton::clicked, this, &frmDiscover::cmdDiscover_Click);
    connect(m_cmdEnrol, &QPushButton::clicked, this, &frmDiscover::cmdEnrol_Click);
    connect(m_cmdClose, &QPushButton::clicked, this, &frmDiscover::reject);
    updateButtons();
}

void frmDiscover::updateButtons()
{
    // Idle means that neither an enrolment nor a discovery is under way; both buttons need it.
    const bool idle = !isBusy() && !m_discovery.isRunning();
    const bool community = provisioning::isCommunityFieldAcceptable(m_txtCommunity->text());
    // Discover checks only that the range is not blank; parseRange judges its form on the click.
    m_cmdDiscover->setEnabled(idle && community && !m_txtRange->text().trimmed().isEmpty());
    bool anyChecked = false;
    for (int i = 0; i < m_lstDevices->topLevelItemCount(); ++i)
        anyChecked = anyChecked || m_lstDevices->topLevelItem(i)->checkState(Address) == Qt::Checked;
    m_cmdEnrol->setEnabled(idle && community && anyChecked);
}

void frmDiscover::cmdDiscover_Click()
{
    // The check box lets parseRange accept blocks wider than a /16. A refusal shows its error and
    // marks the field, but leaves the list as it was.
    const provisioning::RangeResult range = provisioning::parseRange(m_txtRange->text(), m_chkForce->isChecked());
    if (!range.range) {
        m_lblStatus->setText(range.error);
        widgets::showFieldValidity(m_txtRange, false);
        return;
    }
    widgets::showFieldValidity(m_txtRange, true);
    // The old rows and devices are cleared before start, so the new results are never mixed with
    // the previous list.
    m_lstDevices->clear();
    m_devices.clear();
    m_discovery.start(*range.range, m_txtCommunity->text());
    updateButtons();
}

void frmDiscover::onDiscovered(const provisioning::DiscoveryResult &result)
{
    // The result's list replaces m_devices, then markEnrolment compares it with the database's
    // elements to set each device's enrolment.
    m_devices = result.devices;
    provisioning::markEnrolment(m_devices, m_station.database().elements());
    // Signals are blocked so that adding and checking rows does not call updateButtons once per
    // row; it is called once at the end.
    const QSignalBlocker blocker(m_lstDevices);
    for (const provisioning::DiscoveredDevice &device : std::as_const(m_devices)) {
        auto *item = new QTreeWidgetItem(m_lstDevices, {device.addressText(), device.mac,
                                                        store::roleCaption(device.role), device.name,
                                                        statusText(device)});
        // Only a new device can be enrolled from here; the others are in the tree already.
        if (device.enrolment == provisioning::Enrolment::New)
            item->setCheckState(Address, Qt::Checked);
        else
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }
    // For example, 3 devices from 256 addresses asked in 4210 ms read "3 device(s) answered of 256
    // addresses asked (4.2 s).".
    QString text = tr("%n device(s) answered", nullptr, int(m_devices.size()))
                   + tr(" of %1 addresses asked (%2 s).").arg(result.asked).arg(result.elapsedMs / 1000.0, 0, 'f', 1);
    // A failed run appends its error; otherwise any unsent requests are counted and their send
    // error is appended.
    if (!result.ok())
        text += QLatin1Char(' ') + result.error;
    else if (result.unsent > 0)
        text += QLatin1Char(' ') + tr("%1 requests not sent: %2").arg(result.unsent).arg(result.sendError);
    m_lblStatus->setText(text);
    updateButtons();
}

void frmDiscover::cmdEnrol_Click()
{
    if (isBusy())
        return;
    beginBusy();
    // Called after beginBusy, so both buttons stay off for the whole run.
    updateButtons();
    provisioning::ElementProbe probe(m_station.engine(), m_station.database());
    // A close request stops the loop between devices; the device in progress finishes first.
    for (int i = 0; i < m_lstDevices->topLevelItemCount() && !closeRequested(); ++i) {
        QTreeWidgetItem *item = m_lstDevices->topLevelItem(i);
        if (item->checkState(Address) != Qt::Checked)
            continue;
        provisioning::ElementProbe::Observer observer;
        // Each status line is prefixed with the row's address, as "<address>: <text>".
        observer.status = [this, item](const QString &text) {
            m_lblStatus->setText(item->text(Address) + QStringLiteral(": ") + text);
        };
        const provisioning::ProbeResult result = probe.run(item->text(Address), m_txtCommunity->text(), observer);
        const QSignalBlocker blocker(m_lstDevices);
        // On failure the cell takes the last status line without its address prefix. section(sep,
        // 1) keeps only the text between the first and second ": ", so a status that holds another
        // ": " is cut there.
        item->setText(Status, result.succeeded() ? tr("enrolled") : m_lblStatus->text().section(QStringLiteral(": "), 1));
        item->setToolTip(Status, result.storeError);
        if (result.succeeded()) {
            // Clearing the check-state data removes the box, and disabling the row stops it from
            // being enrolled again; a failed row stays checked for another try.
            item->setData(Address, Qt::CheckStateRole, QVariant());
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        }
    }
    endBusy();
    updateButtons();
    // Runs last, once busy has ended and every row shows its outcome.
    closeIfRequested();
}

} // namespace dialogs
