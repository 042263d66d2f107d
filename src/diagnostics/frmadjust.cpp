/*
 * Builds the SFN adjustment dialog: a measurements group, an adjustments group holding the delay
 * scroll bar and servo box, a no-reply warning and a latency plot, all wired to a DelaySession
 * that owns the exchanges, timers and stored writes. The constructor restores the stored choices
 * before connecting any signal. start() binds the socket and sends the first query, and replies
 * return through the session's measured, noReply and historyChanged signals into showMeasurement,
 * showNoReply and showHistory. Most operator actions first switch auto refresh off through
 * autoRefreshOff. done() stops the session, stores choices when parameters are unsaved, and closes
 * the session before the dialog closes.
 */
#include "diagnostics/frmadjust.h"

#include "platform/messagebox.h"
#include "platform/settingsstore.h"
#include "provisioning/auditlog.h"
#include "station/station.h"
#include "widgets/seriesplot.h"
#include "widgets/storereport.h"
#include "widgets/warninglabel.h"
#include "widgets/valuescrollbar.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace diagnostics {

using namespace station;
using namespace measurement;

namespace {

// Every value label starts at "-" until a reply fills it, and its text can be selected with the
// mouse so it can be copied.
QLabel *valueLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("-"), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setMinimumWidth(150);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The servo box keeps Alt+E whether it reads "Auto delay compensation" or what the device reports
// ("Auto servo (-120 nS)"): the E of whichever caption it shows is marked.
QString servoCaption(const QString &caption)
{
    QString text = caption;
    // Each '&' is doubled first, so a literal ampersand in a device caption shows as itself
    // instead of becoming a mnemonic marker.
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    // Marks the first 'e' in either case: "Auto servo (-120 nS)" becomes "Auto s&ervo (-120 nS)".
    // A caption with no e at all, such as "AUTO", becomes "AUTO (&E)".
    const qsizetype at = text.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    return at < 0 ? text + QStringLiteral(" (&E)") : text.insert(at, QLatin1Char('&'));
}

} // namespace

// The session is created with the dialog as its parent, so Qt destroys it together with the
// dialog.
frmAdjust::frmAdjust(station::Station &station, QWidget *parent)
    : QDialog(parent)
    , m_station(station)
    , m_session(new DelaySession(station, this))
{
    setObjectName(QStringLiteral("frmAdjust"));
    setWindowTitle(QStringLiteral("SFN Adjustment"));
    setModal(true);

    auto *measurements = new QGroupBox(QStringLiteral("Measurements:"), this);
    auto *measureForm = new QFormLayout;
    m_lblCurrentDelayMIN = valueLabel("lblCurrentDelayMIN", measurements);
    m_lblCurrentDelayMAX = valueLabel("lblCurrentDelayMAX", measurements);
    m_lblCurrentDelayAVG = valueLabel("lblCurrentDelayAVG", measurements);
    m_lblFixedLatencyMAC = valueLabel("lblFixedLatencyMAC", measurements);
    m_lblFixedLatencyAUDIO = valueLabel("lblFixedLatencyAUDIO", measurements);
    m_lblDelaySumMIN = valueLabel("lblDelaySumMIN", measurements);
    m_lblDelaySumMAX = valueLabel("lblDelaySumMAX", measurements);
    m_lblDelaySumAVG = valueLabel("lblDelaySumAVG", measurements);
    measureForm->addRow(QStringLiteral("Network latency (MIN):"), m_lblCurrentDelayMIN);
    measureForm->addRow(QStringLiteral("Network latency (MAX):"), m_lblCurrentDelayMAX);
    measureForm->addRow(QStringLiteral("Network latency (AVG):"), m_lblCurrentDelayAVG);
    measureForm->addRow(QStringLiteral("MAC interface latency:"), m_lblFixedLatencyMAC);
    measureForm->addRow(QStringLiteral("Audio interface latency:"), m_lblFixedLatencyAUDIO);
    measureForm->addRow(QStringLiteral("Latency summary (MIN):"), m_lblDelaySumMIN);
    measureForm->addRow(QStringLiteral("Latency summary (MAX):"), m_lblDelaySumMAX);
    measureForm->addRow(QStringLiteral("Latency summary (AVG):"), m_lblDelaySumAVG);

    m_cmdResetStats = new QPushButton(QStringLiteral("&Clear"), measurements);
    m_cmdResetStats->setObjectName(QStringLiteral("cmdResetStats"));
    m_cmdResetStats->setToolTip(QStringLiteral("Reset counters to zero"));
    m_chkAutoUpdate = new QCheckBox(QStringLiteral("&Auto"), measurements);
    m_chkAutoUpdate->setObjectName(QStringLiteral("chkAutoUpdate"));
    m_chkAutoUpdate->setToolTip(QStringLiteral("Auto refresh (every 1 sec)"));
    m_cmdRefresh = new QPushButton(QStringLiteral("&Refresh"), measurements);
    m_cmdRefresh->setObjectName(QStringLiteral("cmdRefresh"));
    auto *measureButtons = new QHBoxLayout;
    measureButtons->addWidget(m_cmdResetStats);
    measureButtons->addStretch();
    measureButtons->addWidget(m_chkAutoUpdate);
    measureButtons->addWidget(m_cmdRefresh);
    auto *measureLayout = new QVBoxLayout(measurements);
    measureLayout->addLayout(measureForm);
    measureLayout->addLayout(measureButtons);

    auto *adjustments = new QGroupBox(QStringLiteral("Adjustments:"), this);
    m_lblAdditionalDelay = valueLabel("lblAdditionalDelay", adjustments);
    auto *adjustForm = new QFormLayout;
    adjustForm->addRow(QStringLiteral("Latency compensation:"), m_lblAdditionalDelay);
    m_scrlAdditionalDelay = new widgets::ValueScrollBar(adjustments);
    m_scrlAdditionalDelay->setObjectName(QStringLiteral("scrlAdditionalDelay"));
    // The bar counts steps, not nanoseconds; Update_Additional_Delay multiplies the position by
    // kAdditionalDelayStepNs.
    m_scrlAdditionalDelay->setRange(0, kAdditionalDelayMaxSteps);
    m_scrlAdditionalDelay->setSingleStep(1);
    m_scrlAdditionalDelay->setPageStep(100);
    // The caption goes through servoCaption here as well, so Alt+E works before any reply supplies
    // the device's own caption.
    m_chkAutoServo = new QCheckBox(servoCaption(QStringLiteral("Auto delay compensation")), adjustments);
    m_chkAutoServo->setObjectName(QStringLiteral("chkAutoServo"));
    m_chkAutoServo->setToolTip(QStringLiteral("Enables auto compansation of Network latency"));
    m_cmdSet = new QPushButton(QStringLiteral("&Set"), adjustments);
    m_cmdSet->setObjectName(QStringLiteral("cmdSet"));
    m_chkAutoClear = new QCheckBox(QStringLiteral("Auto c&lear counters"), adjustments);
    m_chkAutoClear->setObjectName(QStringLiteral("chkAutoClear"));
    m_chkAutoClear->setToolTip(QStringLiteral("Clear counters after each 'Set' command"));
    auto *adjustButtons = new QHBoxLayout;
    adjustButtons->addWidget(m_chkAutoServo);
    adjustButtons->addStretch();
    adjustButtons->addWidget(m_cmdSet);
    auto *adjustLayout = new QVBoxLayout(adjustments);
    adjustLayout->addLayout(adjustForm);
    adjustLayout->addWidget(m_scrlAdditionalDelay);
    adjustLayout->addLayout(adjustButtons);
    adjustLayout->addWidget(m_chkAutoClear);

    m_lblNoReply = widgets::makeWarningLabel(this, "lblNoReply");
    // Index 1 places the warning between the value form and the button row of the measurements
    // group.
    measureLayout->insertWidget(1, m_lblNoReply);

    // The network latency over the last minutes: jitter shows as the gap between MIN and MAX.
    m_plot = new widgets::SeriesPlot(QStringLiteral("Seconds since opened"), QStringLiteral("Network latency (uS)"),
                                     {QStringLiteral("MIN"), QStringLiteral("MAX"), QStringLiteral("AVG")}, this);
    m_plot->setObjectName(QStringLiteral("plotLatency"));

    auto *controls = new QVBoxLayout;
    controls->addWidget(measurements);
    controls->addWidget(adjustments);
    controls->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(controls);
    // Stretch factor 1 gives all spare width to the plot, while the controls column keeps its
    // natural width.
    layout->addWidget(m_plot, 1);
    setMinimumWidth(400);

    // Form Load: labels "-" above, then the stored choices.
    m_chkAutoClear->setChecked(platform::getSettingNumber(QString::fromLatin1(platform::kSettingAutoClearCounters), 0)
                               != 0);
    // These restores run before the connections below, so they cannot switch auto refresh off. For
    // the same reason the label is filled by calling Update_Additional_Delay directly.
    m_scrlAdditionalDelay->setValue(m_session->storedDelayPosition());
    m_chkAutoServo->setChecked(m_session->storedAutoServo());
    Update_Additional_Delay();

    // valueChanged fires only when the position actually changes. A reply whose position matches
    // the bar therefore leaves auto refresh running, while one that moves the bar turns it off.
    connect(m_scrlAdditionalDelay, &QScrollBar::valueChanged, this, [this] {
        autoRefreshOff();
        Update_Additional_Delay();
    });
    // clicked fires only on operator input, not on setChecked. That is why showMeasurement calls
    // autoRefreshOff itself when a reply flips the box.
    connect(m_chkAutoServo, &QCheckBox::clicked, this, &frmAdjust::autoRefreshOff);
    connect(m_chkAutoClear, &QCheckBox::clicked, this, &frmAdjust::onAutoClearClicked);
    connect(m_chkAutoUpdate, &QCheckBox::clicked, m_session, &DelaySession::setAutoRefresh);
    connect(m_cmdRefresh, &QPushButton::clicked, m_session, &DelaySession::refresh);
    connect(m_cmdResetStats, &QPushButton::clicked, this, &frmAdjust::onResetStats);
    connect(m_cmdSet, &QPushButton::clicked, this, &frmAdjust::onSet);
    connect(m_session, &DelaySession::measured, this, &frmAdjust::showMeasurement);
    connect(m_session, &DelaySession::noReply, this, &frmAdjust::showNoReply);
    connect(m_session, &DelaySession::historyChanged, this, &frmAdjust::showHistory);
}

bool frmAdjust::start()
{
    // The socket has to be bound before refresh() sends anything. When binding fails, no query
    // goes out.
    if (!m_session->bind()) {
        platform::showCritical(QStringLiteral("Unable to use UDP port %1: occupied.").arg(m_session->localPort()));
        return false;
    }
    m_session->refresh();
    return true;
}

void frmAdjust::autoRefreshOff()
{
    // Unchecks the box as well as stopping the session, so the two stay in step. setChecked does
    // not emit clicked, so this cannot loop back into setAutoRefresh.
    m_chkAutoUpdate->setChecked(false);
    m_session->setAutoRefresh(false);
}

void frmAdjust::Update_Additional_Delay()
{
    // The cached nanosecond value is what onSet sends and what additionalDelayNs() returns, so it
    // must be refreshed after every change of the bar.
    m_Additional_Delay_nS = m_scrlAdditionalDelay->value() * kAdditionalDelayStepNs;
    m_lblAdditionalDelay->setText(Format_Latency(m_Additional_Delay_nS));
}

void frmAdjust::showNoReply(const QString &text)
{
    m_lblNoReply->setText(text);
    m_lblNoReply->show();
}

void frmAdjust::onAutoClearClicked(bool checked)
{
    autoRefreshOff();
    // Stores "1" or "0"; reportSettingSaved shows the outcome of the write under the given
    // description.
    widgets::reportSettingSaved(platform::saveSetting(QString::fromLatin1(platform::kSettingAutoClearCounters),
                                                      checked ? QStringLiteral("1") : QStringLiteral("0")),
                                QStringLiteral("The automatic clearing of counters"));
}

void frmAdjust::onResetStats()
{
    autoRefreshOff();
    // The counters are reset only after the operator answers Yes. Auto refresh is off in either
    // case.
    if (platform::askYesNo(QStringLiteral("You will reset all counters to zero.\nAre you sure?"),
                           QStringLiteral("Reset counters")))
        m_session->resetCounters();
}

void frmAdjust::onSet()
{
    autoRefreshOff();
    // The delay protocol echoes nothing to verify: the line says it was sent, or why not.
    const provisioning::AuditLog audit = provisioning::AuditLog::forStation(m_station);
    // A refusal from the audit log stops the Set before anything is sent or recorded.
    if (const QString refusal = audit.refusal(); !refusal.isEmpty())
        return platform::showCritical(refusal);
    // The audit entry records the raw bar position in steps, while the session is sent the value
    // in nanoseconds.
    provisioning::AuditEntry entry = audit.entryForDelay(m_station.database().element(m_station.currentSection()),
                                                         m_scrlAdditionalDelay->value(), m_chkAutoServo->isChecked());
    const bool sent = m_session->set(m_Additional_Delay_nS, m_chkAutoServo->isChecked(), m_chkAutoClear->isChecked());
    // Sent or NotSent comes from the session's return value alone, and the entry is recorded in
    // both cases.
    entry.outcome = sent ? provisioning::AuditOutcome::Sent : provisioning::AuditOutcome::NotSent;
    if (const QString error = audit.record(entry); !error.isEmpty())
        platform::showCritical(error);
}

void frmAdjust::showMeasurement(const DelayMeasurement &m)
{
    // Any reply answers the queries outstanding.
    m_lblNoReply->clear();
    m_lblNoReply->hide();

    // The fixed interface latencies are written on every reply, including replies that go on to
    // fail or come from a non-decoder.
    m_lblFixedLatencyMAC->setText(Format_Latency(kMacInterfaceLatencyNs));
    m_lblFixedLatencyAUDIO->setText(Format_Latency(kAudioInterfaceLatencyNs));
    if (m.sfnUnreadable)
        return reportReplyError();
    // For an element that is not a decoder, only the fixed latencies are shown, and the bar, servo
    // box and rows are left untouched.
    if (!m.sfnDecoder)
        return;

    // The device's position replaces the operator's, and the label is recomputed to match it.
    m_scrlAdditionalDelay->setValue(m.scrollPosition);
    Update_Additional_Delay();
    // The box is changed only on a real difference. Otherwise every reply under auto refresh would
    // switch auto refresh off again.
    if (m_chkAutoServo->isChecked() != m.servo.on) {
        m_chkAutoServo->setChecked(m.servo.on);
        autoRefreshOff(); // as if the box had been clicked
    }
    m_chkAutoServo->setText(servoCaption(m.servo.caption));

    struct Row
    {
        const std::optional<LatencyRow> &latency;
        QLabel *network;
        QLabel *summary;
    };
    // AVG comes first. If a later row is missing, the rows before it already show the new values,
    // while the missing row and those after it keep their old ones.
    const Row rows[] = {
        {m.average, m_lblCurrentDelayAVG, m_lblDelaySumAVG},
        {m.minimum, m_lblCurrentDelayMIN, m_lblDelaySumMIN},
        {m.maximum, m_lblCurrentDelayMAX, m_lblDelaySumMAX},
    };
    for (const Row &row : rows) {
        // The first missing row ends the whole update with the error box.
        if (!row.latency)
            return reportReplyError();
        row.network->setText(Format_Latency(row.latency->network));
        row.summary->setText(Format_Latency(row.latency->summary));
    }
}

void frmAdjust::showHistory()
{
    // Each series is replaced whole from the session's history rather than appended to, so the
    // plot always mirrors what the session holds.
    for (int series = 0; series < measurement::LatencyHistory::SeriesCount; ++series)
        m_plot->setPoints(series, m_session->history().points(measurement::LatencyHistory::Series(series)));
}

// A reply that cannot be handled would come back every second under auto refresh, each time
// behind another modal box the operator cannot get past: auto refresh stops, and replies that
// arrived while the box was up are dropped with it.
void frmAdjust::reportReplyError()
{
    autoRefreshOff();
    // showCritical runs a modal loop, during which this dialog can be destroyed. The guard keeps
    // the session from being touched afterwards.
    const QPointer<frmAdjust> self(this);
    platform::showCritical(QStringLiteral("Error 4 while retrieving values. Please reset the device and try again."));
    if (self)
        m_session->dropPendingReplies();
}

void frmAdjust::done(int result)
{
    // Nothing more is asked or shown while the reminder below is up.
    m_session->stop();
    // Only when the session holds unsaved parameters are the current bar position and servo state
    // stored, with the result reported before the reminder is shown.
    if (m_session->hasUnsavedParameters()) {
        widgets::reportStoreResult(
            m_session->storeChoices(m_scrlAdditionalDelay->value(), m_chkAutoServo->isChecked()));
        platform::showInformation(
            QStringLiteral("There are unsaved parameters. Don't forget to click the 'Save' button."));
    }
    // The session is closed only after the stored write and the reminder, so nothing it holds is
    // released before the write uses it.
    m_session->close();
    QDialog::done(result);
}

} // namespace diagnostics
