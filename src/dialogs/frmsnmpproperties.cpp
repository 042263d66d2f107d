/*
 * Builds the SNMP properties window for the station's current element. Seven line edits are filled
 * from the stored agent fields, and each is judged on every change into m_validFlags, which gate
 * Modify. Modify runs provisioning::AgentSettingsModify synchronously with an audit log. Each
 * per-item verdict arrives through itemJudged and is shown green or red in the status line, which
 * a single-shot timer clears after each result. Refusals, addressing outcomes and audit errors go
 * to message boxes.
 */
#include "dialogs/frmsnmpproperties.h"

#include "platform/messagebox.h"
#include "platform/timing.h"
#include "provisioning/panelrules.h"
#include "station/station.h"
#include "store/elementrecord.h"
#include "widgets/fieldvalidity.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace dialogs {

namespace {

// Status text colours: green for an item taken, red otherwise.
const QColor kSuccessColour{0, 192, 0};
const QColor kFailureColour{255, 0, 0};

} // namespace

frmSNMPProperties::frmSNMPProperties(station::Station &station, QWidget *parent)
    : widgets::BusyDialog(parent)
    , m_station(station)
    , m_section(station.currentSection())
    , m_cmdTrapIPStation(new QPushButton(tr("This &station")))
    , m_cmdModify(new QPushButton(tr("&Modify")))
    , m_cmdClose(new QPushButton(tr("&Close")))
    , m_lblStatus(new QLabel)
    , m_Timer1(new QTimer(this))
{
    setObjectName(QStringLiteral("frmSNMPProperties"));
    const store::ElementDatabase &database = m_station.database();
    // The title is the selected node's text: the stored name and the colon-form MAC.
    setWindowTitle(database.element(m_section).name + QStringLiteral(" [")
                   + (station.currentElement() ? station.currentElement()->mac : QString()) + QLatin1Char(']'));

    auto *frame = new QGroupBox(tr("SNMP connectivity:"));
    auto *form = new QFormLayout(frame);
    // One row per field in Field order; this table drives both the form and m_fields.
    const struct
    {
        Field field;
        const char *objectName;
        QString label;
        QString toolTip;
    } rows[] = {
        {AgentIP, "txtSNMPAgentIP", tr("Agent IP:"), tr("IP address of the management interface")},
        {AgentMask, "txtSNMPAgentMask", tr("Agent Mask:"), tr("NetMask of the management interface")},
        {AgentGW, "txtSNMPAgentGW", tr("Agent GW:"), tr("Gateway address of the management interface")},
        {AgentDNS, "txtSNMPAgentDNS", tr("Agent DNS:"), tr("DNS address of the management interface")},
        {TrapIP, "txtSNMPTrapIP", tr("SNMP Trap IP:"), tr("The IP address of the SNMP manager to trap SNMP messages")},
        {ROCommunity, "txtSNMPROCommunity", tr("RO Community:"), tr("Read-Only community. Must be exactly 8 chars")},
        {RWCommunity, "txtSNMPRWCommunity", tr("RW Community:"), tr("Read/Write community. Must be exactly 8 chars")},
    };
    for (const auto &row : rows) {
        QLineEdit *edit = addField(row.field, row.objectName, row.toolTip);
        // Every row except the trap IP is a plain form row. The trap IP shares its row with the
        // This station button, and the edit takes the spare width.
        if (row.field != TrapIP) {
            form->addRow(row.label, edit);
            continue;
        }
        auto *trapRow = new QHBoxLayout;
        trapRow->addWidget(edit, 1);
        trapRow->addWidget(m_cmdTrapIPStation);
        form->addRow(row.label, trapRow);
    }
    // Points the device's traps at this station: the address the station listens on for them.
    const QString stationAddress = provisioning::stationTrapDestination(m_station.localNmsIpAddress());
    m_cmdTrapIPStation->setObjectName(QStringLiteral("cmdTrapIPStation"));
    // When stationTrapDestination gives an empty address, the button is disabled and its tooltip
    // says why.
    m_cmdTrapIPStation->setEnabled(!stationAddress.isEmpty());
    m_cmdTrapIPStation->setToolTip(stationAddress.isEmpty()
                                       ? tr("Choose one NMS interface in the main window first")
                                       : tr("Send this device's traps to this station (%1)").arg(stationAddress));
    connect(m_cmdTrapIPStation, &QPushButton::clicked, this,
            [this, stationAddress] { m_fields[TrapIP]->setText(stationAddress); });

    m_cmdModify->setObjectName(QStringLiteral("cmdModify"));
    m_cmdModify->setDefault(true);
    m_cmdClose->setObjectName(QStringLiteral("cmdClose"));
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    // A row of its own, two lines high, as wide as the frame: a failure's cause fits without the
    // window changing size under the operator's hand.
    m_lblStatus->setWordWrap(true);
    m_lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_lblStatus->setFixedHeight(2 * m_lblStatus->fontMetrics().lineSpacing());
    m_Timer1->setObjectName(QStringLiteral("Timer1"));
    // Single-shot and restarted by each setStatus, so the text is cleared one interval after the
    // latest result.
    m_Timer1->setSingleShot(true);
    m_Timer1->setInterval(platform::scaledInterval(3000));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cmdModify);
    buttons->addWidget(m_cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addWidget(m_lblStatus);
    layout->addLayout(buttons);
    // The window takes its layout's size hint and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_cmdModify, &QPushButton::clicked, this, &frmSNMPProperties::cmdModify_Click);
    connect(m_cmdClose, &QPushButton::clicked, this, &frmSNMPProperties::reject);
    // The timeout clears only the text; the colour of the last result stays until the next result
    // sets it.
    connect(m_Timer1, &QTimer::timeout, m_lblStatus, &QLabel::clear);

    const provisioning::AgentFields stored = provisioning::readStoredAgentFields(m_section, database);
    // Pointers into stored in Field order, so texts[field] pairs with m_fields[field]; this
    // depends on the enum listing the fields in this order.
    const QString *texts[] = {&stored.agentIp, &stored.agentMask, &stored.agentGw, &stored.agentDns,
                              &stored.trapIp, &stored.roCommunity, &stored.rwCommunity};
    for (int field = 0; field < FieldCount; ++field) {
        m_fields[field]->setText(*texts[field]);
        fieldChanged(Field(field)); // an empty stored value changes no text, yet must be judged
    }
}

// Creates one edit, registers it in m_fields at its Field index and routes its changes to
// fieldChanged for that field; the caller places it in the form.
QLineEdit *frmSNMPProperties::addField(Field field, const char *objectName, const QString &toolTip)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setToolTip(toolTip);
    widgets::selectAllOnFocus(edit);
    connect(edit, &QLineEdit::textChanged, this, [this, field] { fieldChanged(field); });
    m_fields[field] = edit;
    return edit;
}

void frmSNMPProperties::fieldChanged(Field field)
{
    const QString text = m_fields[field]->text();
    // Fields from ROCommunity onward are communities, so this depends on the two communities being
    // last in Field. RWCommunity uses the eight-character rule and TrapIP uses the address rule.
    const bool valid = field >= ROCommunity ? provisioning::isCommunityFieldAcceptable(text) : provisioning::isAddressFieldAcceptable(text);
    widgets::showFieldValidity(m_fields[field], valid);
    m_validFlags[field] = valid ? 1 : 0;
    Check_Modify_Enable();
}

void frmSNMPProperties::Check_Modify_Enable()
{
    int sum = 0;
    // Modify needs all FieldCount flags at 1; one invalid field leaves the sum at FieldCount - 1.
    for (int field = 0; field < FieldCount; ++field)
        sum += m_validFlags[field];
    m_cmdModify->setEnabled(!isBusy() && sum == FieldCount);
}

provisioning::AgentFields frmSNMPProperties::fieldTexts() const
{
    // Same order as the AgentFields members that the constructor reads.
    return {m_fields[AgentIP]->text(),     m_fields[AgentMask]->text(),   m_fields[AgentGW]->text(),
            m_fields[AgentDNS]->text(),    m_fields[TrapIP]->text(),      m_fields[ROCommunity]->text(),
            m_fields[RWCommunity]->text()};
}

void frmSNMPProperties::cmdModify_Click()
{
    if (isBusy())
        return;
    beginBusy();
    // The focus is read before the button is disabled, because disabling moves the focus away.
    const bool hadFocus = m_cmdModify->hasFocus();
    m_cmdModify->setEnabled(false);
    provisioning::AgentSettingsModify modify(m_station.engine(), m_station.database());
    // The audit log is set before modify runs.
    modify.setAuditLog(provisioning::AuditLog::forStation(m_station));
    // The connection is made before the call, so each item's verdict shows while modify runs; the
    // modify object is local and the connection ends with it.
    connect(&modify, &provisioning::AgentSettingsModify::itemJudged, this, &frmSNMPProperties::showItemResult);
    const provisioning::AgentModifyOutcome outcome = modify.modify(m_station.currentSection(), fieldTexts());
    // A refusal opens a message box, and the addressing result is still shown after it.
    if (!outcome.refusal.isEmpty())
        platform::showCritical(outcome.refusal);
    showAddressingResult(outcome.addressing);
    if (!outcome.auditError.isEmpty())
        platform::showCritical(outcome.auditError);
    endBusy();
    Check_Modify_Enable();
    // Disabling the button moved the focus on to Close, where Enter would shut the window.
    if (hadFocus && m_cmdModify->isEnabled())
        m_cmdModify->setFocus();
    closeIfRequested();
}

void frmSNMPProperties::showItemResult(const provisioning::AgentItemOutcome &outcome)
{
    QPalette palette = m_lblStatus->palette();
    // Green when the item was taken, red otherwise; the colour stays until the next result.
    palette.setColor(QPalette::WindowText, outcome.taken() ? kSuccessColour : kFailureColour);
    m_lblStatus->setPalette(palette);
    setStatus(outcome.statusText());
    // Any extra message opens a box on top of the status line.
    if (const QString more = outcome.messageText(); !more.isEmpty())
        platform::showCritical(more);
}

void frmSNMPProperties::showAddressingResult(const provisioning::AgentAddressingOutcome &outcome)
{
    const QString text = outcome.text();
    // An empty text means there is nothing to report, so no box opens.
    if (text.isEmpty())
        return;
    if (outcome.failed())
        platform::showCritical(text);
    else
        platform::showInformation(text);
}

void frmSNMPProperties::setStatus(const QString &text)
{
    m_lblStatus->setText(text);
    // Only a non-empty text restarts the single-shot timer, so each new result gets the full
    // interval.
    if (!text.isEmpty())
        m_Timer1->start(); // each result stays three seconds
}

} // namespace dialogs
