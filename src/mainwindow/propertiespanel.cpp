/*
 * Shows the loaded element's settings as a two-column form of editable controls and keeps their
 * captions, enabling and colouring in step with the values. The constructor builds the controls,
 * lays them out and wires them, in that order. loadRecord fills the controls with m_loading set so
 * that the change handlers do not count as edits. setLoaded then snapshots readValues() and the
 * trimmed group as the baseline. From then on, checkModified compares the controls against that
 * baseline and emits modifiedChanged only when the answer flips. The role, Encoder or Decoder,
 * decides through applyRoleLayout which controls are shown and live; controlForKey maps record
 * keys to controls so damaged values can be marked.
 */
#include "mainwindow/propertiespanel.h"

#include "store/element.h"

#include "provisioning/panelrules.h"
#include "station/station.h"
#include "store/elementrecord.h"
#include "widgets/fieldvalidity.h"
#include "widgets/valuescrollbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace mainwindow {

using namespace station;
using namespace provisioning;

namespace {

// Returns the widget as its own type, so callers keep a QComboBox or QLineEdit pointer rather than
// a plain QWidget.
template<typename W>
W *named(W *widget, const char *objectName)
{
    widget->setObjectName(QString::fromLatin1(objectName));
    return widget;
}

// Every scroll bar of the panel comes from here, so all share step 1, page step kLargeStep and
// non-tracking. The value is set after the range so it is clamped into [min, max] rather than into
// the default range.
QScrollBar *scrollBar(QWidget *parent, const char *objectName, int min, int max, int value)
{
    auto *bar = named(new widgets::ValueScrollBar(parent), objectName);
    bar->setRange(min, max);
    bar->setSingleStep(1);
    bar->setPageStep(kLargeStep);
    bar->setValue(value);
    // Display texts follow the committed value, not the thumb while it is dragged.
    bar->setTracking(false);
    bar->setMinimumWidth(160);
    // As wide as the lists and fields above it, the value text beside it.
    bar->setSizePolicy(QSizePolicy::Expanding, bar->sizePolicy().verticalPolicy());
    return bar;
}

// Items keep the order given, so an index the loaders set or readValues returns is the position in
// `items`, and -1 means nothing chosen.
QComboBox *list(QWidget *parent, const char *objectName, const QStringList &items)
{
    auto *combo = named(new QComboBox(parent), objectName);
    combo->addItems(items);
    return combo;
}

// Shown as the group field's tool tip whenever the field's text has no problem; wireHandlers swaps
// it for the problem text otherwise.
constexpr char kGroupTip[] = "The site the element list files this element under (kept by this station, never sent "
                             "to the device); empty: in no group";

// The maximum length also applies to text set by code, so a stored value longer than the limit
// shows cut to it.
QLineEdit *textBox(QWidget *parent, const char *objectName, int maxLength)
{
    auto *edit = named(new QLineEdit(parent), objectName);
    edit->setMaxLength(maxLength);
    return edit;
}

// The minimum width comes from the widest sample text plus 6 pixels. The label therefore does not
// resize, and shift its scroll bar, as the text changes from one value to the next.
QLabel *valueLabel(QWidget *parent, const char *objectName, const QString &text, const QString &widest)
{
    auto *label = named(new QLabel(text, parent), objectName);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest) + 6);
    return label;
}

// Zero margins keep the grouped widgets aligned with the single fields in the form; `stretch` adds
// space after them so they stay at the left.
QWidget *row(QWidget *parent, std::initializer_list<QWidget *> widgets, bool stretch = false)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w : widgets)
        layout->addWidget(w);
    if (stretch)
        layout->addStretch();
    return holder;
}

// setLoaded puts this text back except when a removal notice from showRemoved must stay.
constexpr char kNoElementText[] = "No element loaded: choose one in the list on the left, or add one with Add (Ctrl+N).";

void setCaptionColumnEnabled(std::initializer_list<QWidget *> widgets, bool enabled)
{
    for (QWidget *w : widgets)
        w->setEnabled(enabled);
}

} // namespace

// buildLayout places widgets that buildControls created, and wireHandlers ends with
// setLoaded(false), which needs m_body and m_lblNoElement from buildLayout, so the three calls
// must keep this order.
PropertiesPanel::PropertiesPanel(station::Station &station, QWidget *parent)
    : QGroupBox(QStringLiteral("Element properties:"), parent)
    , m_station(station)
{
    setObjectName(QStringLiteral("frmProperties"));
    buildControls();
    buildLayout();
    wireHandlers();
}

void PropertiesPanel::buildControls()
{
    m_txtElementName = textBox(this, "txtElementName", 16);
    m_txtElementName->setToolTip(QStringLiteral("Max 16 chars"));
    m_txtElementGroup = textBox(this, "txtElementGroup", store::kMaxGroupLength);
    m_txtElementGroup->setPlaceholderText(QStringLiteral("none"));
    m_txtElementGroup->setToolTip(QString::fromLatin1(kGroupTip));
    m_lblElementType = named(new QLabel(QString::fromLatin1(kCaptionNone), this), "lblElementType");
    m_txtElementIP = textBox(this, "txtElementIP", 15);
    m_txtElementGW = textBox(this, "txtElementGW", 15);
    m_txtElementMask = textBox(this, "txtElementMask", 15);
    m_lblElementMAC = named(new QLabel(QString::fromLatin1(kCaptionNone), this), "lblElementMAC");
    m_lblSerialNumber = named(new QLabel(QString::fromLatin1(kCaptionNone), this), "lblSerialNumber");
    m_lblVersion = named(new QLabel(QString::fromLatin1(kCaptionNone), this), "lblVersion");
    for (QLabel *l : {m_lblElementType, m_lblElementMAC, m_lblSerialNumber, m_lblVersion})
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = m_lblElementType->font();
    bold.setBold(true);
    m_lblElementType->setFont(bold);

    m_cmbAudioType = list(this, "cmbAudioType", {QStringLiteral("Left/Right"), QStringLiteral("MPX")});
    m_Label9 = named(new QLabel(QStringLiteral("Audio source:"), this), "Label9");
    m_cmbAudioInput = list(this, "cmbAudioInput", {QStringLiteral("Digital"), QStringLiteral("Analog")});
    // Starts at the maximum and hidden; only the Decoder layout in applyRoleLayout shows it.
    m_scrlAtten = scrollBar(this, "scrlAtten", kAttenMin, kAttenMax, kAttenMax);
    m_scrlAtten->hide();
    // "dB" stays until showValueTexts first writes the attenuation text, which loadRecord always
    // does.
    m_lblAttenDB = valueLabel(this, "lblAttenDB", QStringLiteral("dB"), QStringLiteral("-120.5 dB"));
    m_lblAttenDB->hide();
    m_cmbAudioTX = list(this, "cmbAudioTX", {QStringLiteral("Unicast"), QStringLiteral("Multicast")});
    m_lblUnicastMulticast = named(new QLabel(QStringLiteral("Unicast / Multicast"), this), "lblUnicastMulticast");
    m_lblUnicastMulticast->hide();
    m_Label7 = named(new QLabel(QStringLiteral("Decoder IP:"), this), "Label7");
    m_txtRemoteIP = textBox(this, "txtRemoteIP", 15);
    // Index 0 is always "<None>", which setEncoderList puts back first, so encoderCount subtracts
    // one.
    m_cmbEncoders = list(this, "cmbEncoders", {QStringLiteral("<None>")});
    // Nothing is chosen until an element is loaded.
    for (QComboBox *combo : {m_cmbAudioType, m_cmbAudioInput, m_cmbAudioTX})
        combo->setCurrentIndex(-1);

    // The VLAN fields hold "1" and are disabled; no method in this file enables them or reads them
    // into readValues.
    m_txtVLAN_Audio = textBox(this, "txtVLAN_Audio", 4);
    m_txtVLAN_OM = textBox(this, "txtVLAN_OM", 4);
    for (QLineEdit *vlan : {m_txtVLAN_Audio, m_txtVLAN_OM}) {
        vlan->setText(QStringLiteral("1"));
        vlan->setToolTip(QStringLiteral("Range: 1-4095"));
        vlan->setEnabled(false);
        // Width of five digits plus 16 pixels, enough for a four-digit VLAN and the frame.
        vlan->setMaximumWidth(vlan->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    }

    m_chkSFNEnabled = named(new QCheckBox(QStringLiteral("On"), this), "chkSFNEnabled");
    m_chkSFNEnabled->setToolTip(QStringLiteral("Enable PTP Sync"));
    m_chkLowLatency = named(new QCheckBox(QStringLiteral("Enabled"), this), "chkLowLatency");
    m_chkLowLatency->setToolTip(QStringLiteral("Enable low latency (1.25mS) option"));

    m_Label20 = named(new QLabel(QStringLiteral("Buffer size:"), this), "Label20");
    // The maximum of 22 holds until setBufferMaximum changes it; the bar stays disabled until the
    // Decoder layout enables it.
    m_scrlBuffer = scrollBar(this, "scrlBuffer", kBufferMin, 22, kBufferMin);
    m_scrlBuffer->setEnabled(false);
    // All value labels are sized on the same sample text, so their scroll bars end at the same x
    // position in the right column.
    m_lblLatency = valueLabel(this, "lblLatency", QStringLiteral("0mS"), QStringLiteral("-120.5 dB"));
    m_Label24 = named(new QLabel(QStringLiteral("Threshold:"), this), "Label24");
    m_Label24->setToolTip(QStringLiteral("Silence detector trigger level"));
    m_scrlSilDetLevel = scrollBar(this, "scrlSilDetLevel", kSilDetLevelMin, kSilDetLevelMax, kSilDetLevelMin);
    m_lblSilDetLevel = valueLabel(this, "lblSilDetLevel", QStringLiteral("0dBu"), QStringLiteral("-120.5 dB"));
    m_Label26 = named(new QLabel(QStringLiteral("Timeout:"), this), "Label26");
    m_Label26->setToolTip(QStringLiteral("Silence detector time countdown"));
    m_scrlSilDetTime = scrollBar(this, "scrlSilDetTime", kSilDetTimeMin, kSilDetTimeMax, kSilDetTimeMin);
    m_lblSilDetTime = valueLabel(this, "lblSilDetTime", QStringLiteral("0Sec"), QStringLiteral("-120.5 dB"));
    m_lblSilDetMode = named(new QLabel(QStringLiteral("Mode:"), this), "lblSilDetModeCaption");
    m_cmbSilDetMode = list(this, "cmbSilDetMode",
                           {QStringLiteral("Auto detect"), QStringLiteral("Force internal"), QStringLiteral("Force external")});
}

void PropertiesPanel::buildLayout()
{
    // A row added with one widget spans both form columns, so each heading sits across the column
    // as a section title.
    auto heading = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        return label;
    };
    auto form = [] {
        auto *f = new QFormLayout;
        // Growing fields fill the column's width, so lists, fields and scroll bars line up on
        // their right edge.
        f->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        f->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Set here, or the rows would inherit the wide gap between the two columns.
        f->setVerticalSpacing(10);
        return f;
    };

    auto *device = form();
    device->addRow(heading(QStringLiteral("Device")));
    device->addRow(QStringLiteral("Device name:"), m_txtElementName);
    device->addRow(QStringLiteral("Group:"), m_txtElementGroup);
    device->addRow(QStringLiteral("Device type:"), m_lblElementType);
    device->addRow(QStringLiteral("MAC address:"), m_lblElementMAC);
    device->addRow(QStringLiteral("Serial number:"), m_lblSerialNumber);
    device->addRow(QStringLiteral("DSP version:"), m_lblVersion);
    device->addRow(heading(QStringLiteral("Network")));
    device->addRow(QStringLiteral("Device IP:"), m_txtElementIP);
    device->addRow(QStringLiteral("Network mask:"), m_txtElementMask);
    device->addRow(QStringLiteral("Gateway IP:"), m_txtElementGW);
    // No buddy, so the ampersand is shown as it is.
    auto *vlanOm = new QLabel(QStringLiteral("VLAN O&M:"), this);
    // One row carries both VLANs: the audio VLAN, the O&M caption, the O&M VLAN, then the stretch.
    device->addRow(QStringLiteral("Audio:"), row(this, {m_txtVLAN_Audio, vlanOm, m_txtVLAN_OM}, true));
    device->addRow(heading(QStringLiteral("Options")));
    device->addRow(QStringLiteral("SFN option:"), m_chkSFNEnabled);
    device->addRow(QStringLiteral("Low latency:"), m_chkLowLatency);

    auto *audio = form();
    audio->addRow(heading(QStringLiteral("Audio")));
    audio->addRow(QStringLiteral("Audio type:"), m_cmbAudioType);
    // The caption is the stored label widget rather than a string, so applyRoleLayout can rename
    // it ("Audio source:" or "Audio atten:"); the same holds for m_Label7, m_Label20, m_Label24
    // and m_Label26.
    audio->addRow(m_Label9, row(this, {m_cmbAudioInput, m_scrlAtten, m_lblAttenDB}));
    audio->addRow(QStringLiteral("TX type:"), row(this, {m_cmbAudioTX, m_lblUnicastMulticast}));
    audio->addRow(m_Label7, m_txtRemoteIP);
    audio->addRow(QStringLiteral("Bound to encoder:"), m_cmbEncoders);
    audio->addRow(m_Label20, row(this, {m_scrlBuffer, m_lblLatency}));
    audio->addRow(heading(QStringLiteral("Silence detector")));
    audio->addRow(m_lblSilDetMode, m_cmbSilDetMode);
    audio->addRow(m_Label24, row(this, {m_scrlSilDetLevel, m_lblSilDetLevel}));
    audio->addRow(m_Label26, row(this, {m_scrlSilDetTime, m_lblSilDetTime}));

    // Tab walks the controls as they are laid out: the left column, then the right.
    const QList<QWidget *> order = {m_txtElementName, m_txtElementGroup, m_txtElementIP, m_txtElementMask, m_txtElementGW,
                                    m_chkSFNEnabled,  m_chkLowLatency,   m_cmbAudioType,    m_cmbAudioInput,
                                    m_scrlAtten,      m_cmbAudioTX,      m_txtRemoteIP,     m_cmbEncoders,
                                    m_scrlBuffer,     m_cmbSilDetMode,   m_scrlSilDetLevel, m_scrlSilDetTime};
    // Chains neighbouring pairs; with the 17 widgets listed, that makes 16 calls from the name
    // field to the timeout bar.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    m_lblNoElement = named(new QLabel(QString::fromLatin1(kNoElementText), this), "lblNoElement");
    m_lblNoElement->setWordWrap(true);
    m_body = named(new QWidget(this), "frmPropertiesBody");
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(m_lblNoElement);
    // The stretch factor 1 gives the body all spare height, so the notice line above it keeps its
    // natural size.
    outer->addWidget(m_body, 1);

    // The rows keep their natural height at the top however tall the window is.
    auto *columns = new QHBoxLayout(m_body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(24);
    // Both columns get factor 1 and so share the width evenly; the stretch under each keeps its
    // rows at the top.
    for (QFormLayout *column : {device, audio}) {
        auto *holder = new QVBoxLayout;
        holder->addLayout(column);
        holder->addStretch();
        columns->addLayout(holder, 1);
    }
}

void PropertiesPanel::wireHandlers()
{
    connect(m_scrlAtten, &QScrollBar::valueChanged, this, &PropertiesPanel::showValueTexts);
    // The buffer has its own handler because its text also depends on SFN and the low-latency
    // option.
    connect(m_scrlBuffer, &QScrollBar::valueChanged, this, &PropertiesPanel::onBufferChanged);
    connect(m_scrlSilDetLevel, &QScrollBar::valueChanged, this, &PropertiesPanel::showValueTexts);
    connect(m_scrlSilDetTime, &QScrollBar::valueChanged, this, &PropertiesPanel::showValueTexts);
    // currentIndexChanged also fires on setCurrentIndex from a load, so enabling follows loaded
    // modes as well as clicks.
    connect(m_cmbSilDetMode, &QComboBox::currentIndexChanged, this, &PropertiesPanel::onSilDetModeClicked);
    // activated fires only on a user's choice, not on the loader's setCurrentIndex, so loadRecord
    // sets the remote address itself and a click reloads it from the database.
    connect(m_cmbAudioTX, &QComboBox::activated, this, &PropertiesPanel::onAudioTxClicked);
    connect(m_chkLowLatency, &QCheckBox::toggled, this, &PropertiesPanel::onLowLatencyClicked);
    for (QLineEdit *field : {m_txtElementIP, m_txtElementMask, m_txtElementGW, m_txtRemoteIP})
        connect(field, &QLineEdit::textChanged, this, [this, field] { colourAddressField(field); });
    // groupFromInput yields no value when the text is unacceptable; its problem text, when there
    // is one, replaces the tool tip until the text is acceptable again.
    connect(m_txtElementGroup, &QLineEdit::textChanged, this, [this] {
        QString problem;
        widgets::showFieldValidity(m_txtElementGroup, store::groupFromInput(m_txtElementGroup->text(), &problem).has_value());
        m_txtElementGroup->setToolTip(problem.isEmpty() ? QString::fromLatin1(kGroupTip) : problem);
    });
    for (QLineEdit *field : {m_txtElementName, m_txtElementGroup, m_txtElementIP, m_txtElementMask, m_txtElementGW, m_txtRemoteIP})
        widgets::selectAllOnFocus(field);
    // The name field is watched so eventFilter can upper-case it when focus leaves.
    m_txtElementName->installEventFilter(this);

    // Every control that "Save changes" reads marks the panel when it moves away from the load.
    for (QLineEdit *field : {m_txtElementName, m_txtElementGroup, m_txtElementIP, m_txtElementMask, m_txtElementGW, m_txtRemoteIP})
        connect(field, &QLineEdit::textChanged, this, &PropertiesPanel::checkModified);
    for (QComboBox *combo : {m_cmbAudioInput, m_cmbAudioType, m_cmbAudioTX, m_cmbSilDetMode})
        connect(combo, &QComboBox::currentIndexChanged, this, &PropertiesPanel::checkModified);
    for (QScrollBar *bar : {m_scrlAtten, m_scrlBuffer, m_scrlSilDetLevel, m_scrlSilDetTime})
        connect(bar, &QScrollBar::valueChanged, this, &PropertiesPanel::checkModified);
    for (QCheckBox *box : {m_chkSFNEnabled, m_chkLowLatency})
        connect(box, &QCheckBox::toggled, this, &PropertiesPanel::checkModified);
    // With m_loaded still false, the body starts greyed and checkModified reports no change.
    setLoaded(false);
}

// m_mac is kept, so setLoaded leaves `notice` in place instead of the default text.
void PropertiesPanel::showRemoved(const QString &notice)
{
    m_lblNoElement->setText(notice);
    setLoaded(false);
}

void PropertiesPanel::setLoaded(bool loaded)
{
    // The notice is replaced only on a load or once the MAC is empty, as clearPanel arranges; only
    // an unload with a MAC still set, as showRemoved does, keeps it.
    if (loaded || m_mac.isEmpty())
        m_lblNoElement->setText(QString::fromLatin1(kNoElementText));
    m_loaded = loaded;
    // The baseline is taken here, after loadRecord's handlers have run, so values a handler
    // changed during the load are part of it. For example, the Encoder layout setting the buffer
    // to 0 does not later count as an edit.
    m_loadedValues = readValues();
    // simplified() trims and collapses blanks, so "  North   Hill " and "North Hill" count as the
    // same group.
    m_loadedGroup = m_txtElementGroup->text().simplified();
    m_body->setEnabled(loaded);
    m_lblNoElement->setVisible(!loaded);
    checkModified();
}

// Emits only on a flip: the first keystroke away from the load emits true, later ones emit
// nothing, and undoing the edit emits false.
void PropertiesPanel::checkModified()
{
    if (m_loading)
        return;
    const bool modified = m_loaded && (readValues() != m_loadedValues || isGroupChanged());
    if (modified == m_modified)
        return;
    m_modified = modified;
    emit modifiedChanged(modified);
}

// Upper-cases the name when focus leaves it. setText runs only on a real difference, and its
// textChanged then reaches checkModified. The event is passed on, never consumed.
bool PropertiesPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_txtElementName && event->type() == QEvent::FocusOut) {
        const QString upper = m_txtElementName->text().toUpper();
        if (upper != m_txtElementName->text())
            m_txtElementName->setText(upper);
    }
    return QGroupBox::eventFilter(watched, event);
}

void PropertiesPanel::colourAddressField(QLineEdit *field)
{
    widgets::showFieldValidity(field, isAddressFieldAcceptable(field->text()));
}

// Encoder shows the input and TX lists and fixes the buffer; Decoder shows the attenuation bar and
// the fixed TX caption. Any other role, Unknown included, matches neither branch and changes
// nothing.
void PropertiesPanel::applyRoleLayout()
{
    const std::initializer_list<QWidget *> silenceAndLatency = {
        m_cmbSilDetMode, m_scrlSilDetLevel, m_scrlSilDetTime, m_lblSilDetLevel, m_lblSilDetTime,
        m_lblLatency,    m_Label20,         m_Label24,        m_Label26,        m_lblSilDetMode};
    // The role as loaded: the caption is only its display.
    if (m_role == snmp::catalogue::Role::Encoder) {
        m_cmbAudioInput->show();
        m_cmbAudioTX->show();
        m_lblUnicastMulticast->hide();
        m_scrlAtten->hide();
        m_lblAttenDB->hide();
        m_Label9->setText(QStringLiteral("Audio source:"));
        // setValue can run onBufferChanged through valueChanged, so the fixed "2.5mS" is written
        // after it, and it stands.
        m_scrlBuffer->setValue(0);
        m_scrlBuffer->setEnabled(false);
        m_lblLatency->setText(QStringLiteral("2.5mS"));
        setCaptionColumnEnabled(silenceAndLatency, false);
    }
    if (m_role == snmp::catalogue::Role::Decoder) {
        m_cmbAudioInput->hide();
        m_cmbAudioTX->hide();
        m_lblUnicastMulticast->show();
        m_scrlAtten->show();
        m_lblAttenDB->show();
        m_Label9->setText(QStringLiteral("Audio atten:"));
        m_scrlBuffer->setEnabled(true);
        // The enabled bar's value now decides the latency text, replacing the Encoder's fixed one.
        onBufferChanged();
        setCaptionColumnEnabled(silenceAndLatency, true);
    }
}

void PropertiesPanel::onSilDetModeClicked()
{
    // The list's own state: the whole panel is greyed while nothing is loaded.
    const bool enable = m_cmbSilDetMode->isEnabledTo(m_body) && m_cmbSilDetMode->currentIndex() < 1;
    setCaptionColumnEnabled(
        {m_scrlSilDetLevel, m_scrlSilDetTime, m_lblSilDetLevel, m_lblSilDetTime, m_Label24, m_Label26}, enable);
}

void PropertiesPanel::onBufferChanged()
{
    // SFN counts as on when the box is ticked or the station's GPSDOVersion is non-zero.
    const bool sfn = m_chkSFNEnabled->isChecked() || m_station.GPSDOVersion;
    m_lblLatency->setText(latencyText(m_scrlBuffer->value(), sfn, m_station.LowLatencyOption));
}

void PropertiesPanel::showValueTexts()
{
    // All three texts are rewritten whichever bar moved, so one handler serves the three bars.
    m_lblAttenDB->setText(attenuationText(m_scrlAtten->value()));
    m_lblSilDetLevel->setText(thresholdText(m_scrlSilDetLevel->value()));
    m_lblSilDetTime->setText(timeoutText(m_scrlSilDetTime->value()));
}

void PropertiesPanel::onLowLatencyClicked(bool ticked)
{
    // The station's option follows every toggle, loads included, before the latency text that
    // reads it is redone.
    m_station.LowLatencyOption = ticked;
    onBufferChanged();
}

// Only an Encoder has the TX list. The address is read again from the stored record, keyed by the
// encoded MAC, replacing whatever is typed in the remote field. Index 1 ("Multicast") uses the
// multicast key, and index 0 uses the remote one.
void PropertiesPanel::onAudioTxClicked()
{
    if (m_role != snmp::catalogue::Role::Encoder)
        return;
    const QString section = store::Encode_MAC(m_mac);
    const store::ElementDatabase &database = m_station.database();
    const bool multicast = m_cmbAudioTX->currentIndex() >= 1;
    const char *key = multicast ? store::key::multi : store::key::remote;
    m_Label7->setText(multicast ? QStringLiteral("Multicast IP:") : QStringLiteral("Decoder IP:"));
    m_txtRemoteIP->setText(database.element(section).value(key));
}

// The layout is redone only when the role or the caption differs from what is shown.
void PropertiesPanel::setElementType(snmp::catalogue::Role role, const QString &caption)
{
    if (m_lblElementType->text() == caption && m_role == role)
        return;
    m_role = role;
    m_lblElementType->setText(caption);
    applyRoleLayout();
}

void PropertiesPanel::setElementMac(const QString &colonMac)
{
    m_mac = colonMac;
    m_lblElementMAC->setText(colonMac.isEmpty() ? QString::fromLatin1(kCaptionNone) : colonMac);
}

// Sets every value with m_loading on, runs the display handlers, marks damaged values, then lets
// setLoaded take the baseline.
void PropertiesPanel::loadRecord(const ElementRecordView &r, const QString &colonMac, LoadMode mode,
                                 bool attStoredAgain)
{
    m_loading = true;
    m_txtElementName->setText(r.name);
    m_txtElementGroup->setText(r.group);
    m_txtElementIP->setText(r.ip);
    m_txtElementMask->setText(r.mask);
    m_txtElementGW->setText(r.gw);
    // AfterRefresh sets input, type, TX, version and binding for every role. NodeClick sets only
    // type and version here, and for an Encoder it sets input, TX and binding below.
    if (mode == LoadMode::AfterRefresh) {
        m_cmbAudioInput->setCurrentIndex(r.input);
        m_cmbAudioType->setCurrentIndex(r.type);
        m_cmbAudioTX->setCurrentIndex(r.tx);
        m_lblVersion->setText(r.ver);
        m_cmbEncoders->setCurrentIndex(r.bound);
    } else {
        m_cmbAudioType->setCurrentIndex(r.type);
        m_lblVersion->setText(r.ver);
    }

    // The role is applied before the role-specific values, so the right controls are shown and
    // enabled while they are filled.
    setElementType(r.role, r.roleCaption());
    if (r.role == snmp::catalogue::Role::Encoder) {
        if (mode == LoadMode::NodeClick) {
            m_cmbAudioInput->setCurrentIndex(r.input);
            m_cmbAudioTX->setCurrentIndex(r.tx);
            m_cmbEncoders->setCurrentIndex(r.bound);
        }
        // In both modes the TX list holds r.tx by now, so index 1 picks r.multi and index 0 picks
        // r.remote.
        const bool multicast = m_cmbAudioTX->currentIndex() >= 1;
        m_Label7->setText(multicast ? QStringLiteral("Multicast IP:") : QStringLiteral("Decoder IP:"));
        m_txtRemoteIP->setText(multicast ? r.multi : r.remote);
    } else if (r.role == snmp::catalogue::Role::Decoder) {
        m_Label7->setText(QStringLiteral("Multicast IP:"));
        m_txtRemoteIP->setText(r.multi);
        m_scrlAtten->setValue(r.attShown());
        m_scrlBuffer->setValue(r.buf);
        m_scrlSilDetLevel->setValue(r.sdl);
        m_scrlSilDetTime->setValue(r.sdt);
        m_cmbSilDetMode->setCurrentIndex(r.sdm);
        // Re-enables the Decoder controls, then the mode's rule disables level and time for a
        // forced mode.
        applyRoleLayout();
        onSilDetModeClicked();
    }

    setElementMac(colonMac);
    m_lblSerialNumber->setText(r.sn);
    m_chkSFNEnabled->setChecked(r.sfn != 0);
    m_chkLowLatency->setChecked(r.llo != 0);
    // setChecked emits toggled only on a change, so the station's option is set here for the case
    // where the box already stood at the stored value.
    m_station.LowLatencyOption = m_chkLowLatency->isChecked();
    // A stored value equal to where a scroll bar already stands moves nothing, so no change
    // handler would write its text: the first load after start would keep "dB" or "0Sec".
    showValueTexts();
    // Runs after SFN and low latency are set, as the latency text depends on both.
    onBufferChanged();
    // For an Encoder this sets the buffer back to 0 and "2.5mS" after onBufferChanged, and
    // disables the silence controls. The following onSilDetModeClicked then sees the mode list
    // disabled and keeps them off.
    applyRoleLayout();
    onSilDetModeClicked();
    showDamaged(r.damaged, attStoredAgain);
    m_loading = false;
    // m_loading is cleared first so setLoaded's checkModified runs; its baseline is the panel as
    // the load left it.
    setLoaded(true);
}

// Linear search over the eleven number keys; a key not listed, or a different letter case, gives
// null.
QWidget *PropertiesPanel::controlForKey(const QString &key) const
{
    namespace k = store::key;
    const std::pair<const char *, QWidget *> controls[] = {
        {k::input, m_cmbAudioInput}, {k::type, m_cmbAudioType},    {k::tx, m_cmbAudioTX},
        {k::bound, m_cmbEncoders},   {k::att, m_scrlAtten},        {k::buf, m_scrlBuffer},
        {k::sdl, m_scrlSilDetLevel}, {k::sdt, m_scrlSilDetTime},   {k::sdm, m_cmbSilDetMode},
        {k::sfn, m_chkSFNEnabled},   {k::llo, m_chkLowLatency},
    };
    for (const auto &[name, control] : controls) {
        if (key == QLatin1String(name))
            return control;
    }
    return nullptr;
}

void PropertiesPanel::showDamaged(const QList<provisioning::DamagedValue> &damaged, bool attStoredAgain)
{
    // Marks of the element loaded before go; a damaged value of this one shows in light red with
    // what the record holds, so the default shown in its place is not taken for the device's value.
    for (const provisioning::DamagedValue &old : std::as_const(m_damaged)) {
        if (QWidget *control = controlForKey(QString::fromLatin1(old.key)))
            widgets::clearDamaged(control);
    }
    m_damaged = damaged;
    for (const provisioning::DamagedValue &d : damaged) {
        // The "stored again" wording applies only to the attenuation entry, and only when the
        // loader wrote it back.
        const bool storedAgain = attStoredAgain && qstrcmp(d.key, store::key::att) == 0;
        // Entries whose key has no control stay in m_damaged but mark nothing.
        if (QWidget *control = controlForKey(QString::fromLatin1(d.key)))
            widgets::markDamaged(control, damagedToolTip(d, storedAgain));
    }
}

void PropertiesPanel::clearPanel()
{
    // An empty list removes the previous element's marks from their controls.
    showDamaged({}, false);
    setElementType(snmp::catalogue::Role::Unknown, QString::fromLatin1(kCaptionNone));
    // Emptying m_mac before setLoaded(false) makes setLoaded put the default text back over any
    // removal notice.
    setElementMac({});
    m_lblSerialNumber->setText(QString::fromLatin1(kCaptionNone));
    m_lblVersion->setText(QString::fromLatin1(kCaptionNone));
    m_lblLatency->setText(QStringLiteral("-mS"));
    for (QLineEdit *field : {m_txtElementName, m_txtElementGroup, m_txtElementIP, m_txtElementMask, m_txtElementGW, m_txtRemoteIP})
        field->clear();
    for (QComboBox *combo : {m_cmbAudioInput, m_cmbAudioType, m_cmbAudioTX})
        combo->setCurrentIndex(-1);
    setLoaded(false);
}

// Snapshot used both as the baseline and for comparison and sending. The group is compared on its
// own by isGroupChanged.
provisioning::PanelValues PropertiesPanel::readValues() const
{
    provisioning::PanelValues v;
    v.elementMac = m_mac;
    v.role = m_role;
    v.name = m_txtElementName->text();
    v.ip = m_txtElementIP->text();
    v.mask = m_txtElementMask->text();
    v.gw = m_txtElementGW->text();
    v.remoteIp = m_txtRemoteIP->text();
    v.audioInput = m_cmbAudioInput->currentIndex();
    v.audioType = m_cmbAudioType->currentIndex();
    v.audioTx = m_cmbAudioTX->currentIndex();
    v.silDetMode = m_cmbSilDetMode->currentIndex();
    v.sfn = m_chkSFNEnabled->isChecked() ? 1 : 0;
    v.lowLatency = m_chkLowLatency->isChecked() ? 1 : 0;
    v.atten = m_scrlAtten->value();
    v.buffer = m_scrlBuffer->value();
    v.silDetLevel = m_scrlSilDetLevel->value();
    v.silDetTime = m_scrlSilDetTime->value();
    return v;
}

QString PropertiesPanel::groupText() const
{
    return m_txtElementGroup->text();
}

bool PropertiesPanel::isGroupChanged() const
{
    // Never true while nothing is loaded, matching checkModified.
    return m_loaded && m_txtElementGroup->text().simplified() != m_loadedGroup;
}

// "<None>" goes back first, so a stored binding index n selects texts[n - 1] and 0 selects none.
// Clearing also drops the current selection.
void PropertiesPanel::setEncoderList(const QStringList &texts)
{
    m_cmbEncoders->clear();
    m_cmbEncoders->addItem(QStringLiteral("<None>"));
    m_cmbEncoders->addItems(texts);
}

int PropertiesPanel::encoderCount() const
{
    // 0 when only "<None>" is listed.
    return m_cmbEncoders->count() - 1;
}

void PropertiesPanel::setBufferMaximum(int maximum)
{
    // A current value above the new maximum is pulled down to it, which runs onBufferChanged and
    // checkModified.
    m_scrlBuffer->setMaximum(maximum);
}

bool PropertiesPanel::isSfnTicked() const
{
    // Only the box, unlike onBufferChanged, which also counts the station's GPSDOVersion.
    return m_chkSFNEnabled->isChecked();
}

} // namespace mainwindow
