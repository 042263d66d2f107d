#include "diagnostics/frmadjust.h"

#include "platform/messagebox.h"
#include "platform/settingsstore.h"
#include "platform/timing.h"
#include "station/station.h"
#include "store/elementrecord.h"
#include "widgets/seriesplot.h"
#include "widgets/warninglabel.h"
#include "widgets/valuescrollbar.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkDatagram>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

namespace diagnostics {

using namespace station;

namespace {

QLabel *valueLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("-"), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setMinimumWidth(150);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

frmAdjust::frmAdjust(station::Station &station, QWidget *parent)
    : QDialog(parent)
    , m_station(station)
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
    m_scrlAdditionalDelay->setRange(0, kAdditionalDelayMaxSteps);
    m_scrlAdditionalDelay->setSingleStep(1);
    m_scrlAdditionalDelay->setPageStep(100);
    m_chkAutoServo = new QCheckBox(QStringLiteral("Auto &delay compensation"), adjustments);
    m_chkAutoServo->setObjectName(QStringLiteral("chkAutoServo"));
    m_chkAutoServo->setToolTip(QStringLiteral("Enables auto compansation of Network latency"));
    m_cmdSet = new QPushButton(QStringLiteral("&Set"), adjustments);
    m_cmdSet->setObjectName(QStringLiteral("cmdSet"));
    m_chkAutoClear = new QCheckBox(QStringLiteral("Auto clea&r counters"), adjustments);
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
    measureLayout->insertWidget(1, m_lblNoReply);

    // The network latency over the last minutes: jitter shows as the gap between MIN and MAX.
    m_plot = new widgets::SeriesPlot(QStringLiteral("Seconds since opened"), QStringLiteral("Network latency (uS)"),
                                     {QStringLiteral("MIN"), QStringLiteral("MAX"), QStringLiteral("AVG")}, this);
    m_plot->setObjectName(QStringLiteral("plotLatency"));
    m_opened.start();
    m_clock = [this] { return m_opened.elapsed(); };

    auto *controls = new QVBoxLayout;
    controls->addWidget(measurements);
    controls->addWidget(adjustments);
    controls->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_plot, 1);
    setMinimumWidth(400);

    m_udpClient3 = new QUdpSocket(this);
    m_udpClient3->setObjectName(QStringLiteral("udpClient3"));
    m_Timer1 = new QTimer(this);
    m_Timer1->setObjectName(QStringLiteral("Timer1"));
    m_Timer1->setSingleShot(true);
    m_Timer1->setTimerType(Qt::PreciseTimer); // a coarse timer may fire a few ms early
    m_Timer1->setInterval(platform::scaledInterval(kClearAfterSetMs));
    m_Timer2 = new QTimer(this);
    m_Timer2->setObjectName(QStringLiteral("Timer2"));
    m_Timer2->setInterval(platform::scaledInterval(kAutoRefreshMs));
    m_replyWatch = new QTimer(this);
    m_replyWatch->setObjectName(QStringLiteral("replyWatch"));
    m_replyWatch->setSingleShot(true);
    m_replyWatch->setInterval(platform::scaledInterval(kNoReplyMs));
    connect(m_replyWatch, &QTimer::timeout, this, &frmAdjust::showNoReply);

    // Form Load: labels "-" above, then the stored choices.
    m_Unsaved_Parameters = false;
    m_chkAutoClear->setChecked(platform::getSettingNumber(QString::fromLatin1(platform::kSettingAutoClearCounters), 0)
                               != 0);
    m_scrlAdditionalDelay->setValue(storedDelayPosition(stored(store::key::dly, QStringLiteral("0"))));
    m_chkAutoServo->setChecked(stored(store::key::srv, QStringLiteral("0")).trimmed() == QLatin1String("1"));
    Update_Additional_Delay();

    connect(m_scrlAdditionalDelay, &QScrollBar::valueChanged, this, [this] {
        autoRefreshOff();
        Update_Additional_Delay();
    });
    connect(m_chkAutoServo, &QCheckBox::clicked, this, &frmAdjust::autoRefreshOff);
    connect(m_chkAutoClear, &QCheckBox::clicked, this, &frmAdjust::onAutoClearClicked);
    connect(m_chkAutoUpdate, &QCheckBox::clicked, this, [this](bool checked) {
        if (checked)
            m_Timer2->start();
        else
            m_Timer2->stop();
    });
    connect(m_cmdRefresh, &QPushButton::clicked, this, &frmAdjust::Refresh);
    connect(m_cmdResetStats, &QPushButton::clicked, this, &frmAdjust::onResetStats);
    connect(m_cmdSet, &QPushButton::clicked, this, &frmAdjust::onSet);
    connect(m_Timer1, &QTimer::timeout, this, [this] { sendToDevice(counterResetRequest()); });
    connect(m_Timer2, &QTimer::timeout, this, &frmAdjust::Refresh);
    connect(m_udpClient3, &QUdpSocket::readyRead, this, &frmAdjust::onReadyRead);
}

bool frmAdjust::start()
{
    const QString local = m_station.localNmsIpAddress().trimmed();
    const QHostAddress address =
        local == QLatin1String("0.0.0.0") ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(local);
    // No address sharing: a second program on the port must make this fail, not split the replies.
    if (address.protocol() != QAbstractSocket::IPv4Protocol
        || !m_udpClient3->bind(address, m_localPort, QAbstractSocket::DontShareAddress)) {
        platform::showCritical(QStringLiteral("Unable to use UDP port %1: occupied.").arg(m_localPort));
        return false;
    }
    Refresh();
    return true;
}

QString frmAdjust::stored(const char *key, const QString &defaultValue) const
{
    return store::ReadFromINI(m_station.currentSection(), QString::fromLatin1(key), m_station.databasePath(),
                              defaultValue);
}

// Requests go to the address read afresh each time; one that cannot be sent (no or invalid "ip")
// is dropped like a lost datagram: the operator sees no reply, as with an unreachable device.
bool frmAdjust::sendToDevice(const QByteArray &request)
{
    const QHostAddress device(stored(store::key::ip, {}).trimmed());
    if (device.protocol() != QAbstractSocket::IPv4Protocol
        || m_udpClient3->state() != QAbstractSocket::BoundState)
        return false;
    return m_udpClient3->writeDatagram(request, device, m_station.deviceDelayPort()) == request.size();
}

void frmAdjust::autoRefreshOff()
{
    m_chkAutoUpdate->setChecked(false);
    m_Timer2->stop();
}

void frmAdjust::Update_Additional_Delay()
{
    m_Additional_Delay_nS = m_scrlAdditionalDelay->value() * kAdditionalDelayStepNs;
    m_lblAdditionalDelay->setText(Format_Latency(m_Additional_Delay_nS));
}

void frmAdjust::Refresh()
{
    // The deadline runs from the oldest query still unanswered: auto refresh must not keep
    // pushing it away.
    if (!m_replyWatch->isActive())
        m_replyWatch->start();
    if (!sendToDevice(delayQueryRequest()))
        showNoReply(); // nothing could be sent: no point waiting
}

void frmAdjust::queryAnswered()
{
    m_replyWatch->stop();
    m_lblNoReply->clear();
    m_lblNoReply->hide();
}

void frmAdjust::showNoReply()
{
    m_replyWatch->stop();
    const QString device = stored(store::key::ip, {}).trimmed();
    m_lblNoReply->setText(device.isEmpty() ? QStringLiteral("no reply: no audio address (ip) is stored for this element")
                                           : QStringLiteral("no reply from ") + device);
    m_lblNoReply->show();
}

void frmAdjust::onAutoClearClicked(bool checked)
{
    autoRefreshOff();
    platform::saveSetting(QString::fromLatin1(platform::kSettingAutoClearCounters),
                          checked ? QStringLiteral("1") : QStringLiteral("0"));
}

void frmAdjust::onResetStats()
{
    autoRefreshOff();
    if (platform::askYesNo(QStringLiteral("You will reset all counters to zero.\nAre you sure?"),
                           QStringLiteral("Reset counters")))
        sendToDevice(counterResetRequest());
}

void frmAdjust::onSet()
{
    autoRefreshOff();
    sendToDevice(setDelayRequest(m_Additional_Delay_nS, m_chkAutoServo->isChecked()));
    if (m_chkAutoClear->isChecked())
        m_Timer1->start();
    m_Unsaved_Parameters = true;
}

void frmAdjust::onReadyRead()
{
    // A message box shown for one reply runs an event loop; later datagrams wait their turn.
    if (m_handlingReply)
        return;
    const QPointer<frmAdjust> self(this);
    while (self && m_udpClient3->hasPendingDatagrams())
        handleDatagram(m_udpClient3->receiveDatagram().data());
}

void frmAdjust::handleDatagram(const QByteArray &datagram)
{
    const auto reply = parseDelayReply(datagram);
    if (!reply)
        return;
    m_handlingReply = true;
    const auto finished = qScopeGuard([this] { m_handlingReply = false; });
    queryAnswered();

    m_lblFixedLatencyMAC->setText(Format_Latency(kMacInterfaceLatencyNs));
    m_lblFixedLatencyAUDIO->setText(Format_Latency(kAudioInterfaceLatencyNs));

    const SfnReading sfn = readSfn(stored(store::key::sfn, QStringLiteral("0")));
    if (sfn == SfnReading::NotANumber)
        return reportReplyError();
    if (sfn != SfnReading::On || m_station.currentElementType() != QLatin1String("DECODER"))
        return;

    m_UDP_Response_PTP_Additional_Delay = additionalDelaySteps(reply->additionalDelay);
    m_scrlAdditionalDelay->setValue(scrollPositionFor(m_UDP_Response_PTP_Additional_Delay));
    Update_Additional_Delay();

    m_UDP_Response_PTP_Auto_Servo = reply->autoServo;
    const ServoState servo = servoStateOf(*reply);
    if (m_chkAutoServo->isChecked() != servo.on) {
        m_chkAutoServo->setChecked(servo.on);
        autoRefreshOff(); // as if the box had been clicked
    }
    m_chkAutoServo->setText(servo.caption);

    struct Row
    {
        qint32 field;
        qint32 *variable;
        QLabel *network;
        QLabel *summary;
    };
    const Row rows[] = {
        {reply->delayAverage, &m_UDP_Response_PTP_Propagation_Delay_Average, m_lblCurrentDelayAVG, m_lblDelaySumAVG},
        {reply->delayMinimum, &m_UDP_Response_PTP_Propagation_Delay_Minimum, m_lblCurrentDelayMIN, m_lblDelaySumMIN},
        {reply->delayMaximum, &m_UDP_Response_PTP_Propagation_Delay_Maximum, m_lblCurrentDelayMAX, m_lblDelaySumMAX},
    };
    for (const Row &row : rows) {
        const auto latency = latencyRow(row.field, reply->additionalDelay, servo.correction);
        if (!latency)
            return reportReplyError();
        *row.variable = latency->network;
        row.network->setText(Format_Latency(latency->network));
        row.summary->setText(Format_Latency(latency->summary));
    }
    m_history.add(m_clock(), m_UDP_Response_PTP_Propagation_Delay_Minimum, m_UDP_Response_PTP_Propagation_Delay_Maximum,
                  m_UDP_Response_PTP_Propagation_Delay_Average);
    for (int series = 0; series < station::LatencyHistory::SeriesCount; ++series)
        m_plot->setPoints(series, m_history.points(station::LatencyHistory::Series(series)));
}

// A reply that cannot be handled would come back every second under auto refresh, each time
// behind another modal box the operator cannot get past: auto refresh stops, and replies that
// arrived while the box was up are dropped with it.
void frmAdjust::reportReplyError()
{
    autoRefreshOff();
    const QPointer<frmAdjust> self(this);
    platform::showCritical(QStringLiteral("Error 4 while retrieving values. Please reset the device and try again."));
    if (!self || m_udpClient3->state() != QAbstractSocket::BoundState)
        return;
    while (m_udpClient3->hasPendingDatagrams())
        m_udpClient3->receiveDatagram();
}

void frmAdjust::done(int result)
{
    // Nothing more is asked or shown while the reminder below is up.
    m_Timer2->stop();
    m_replyWatch->stop();
    disconnect(m_udpClient3, &QUdpSocket::readyRead, this, nullptr);
    if (m_Unsaved_Parameters) {
        m_Unsaved_Parameters = false;
        const QString section = m_station.currentSection();
        const QString path = m_station.databasePath();
        store::StoreResult written = store::WriteToINI(
            section, QString::fromLatin1(store::key::dly), QString::number(m_scrlAdditionalDelay->value()), path);
        if (written)
            written = store::WriteToINI(section, QString::fromLatin1(store::key::srv),
                                        m_chkAutoServo->isChecked() ? QStringLiteral("1") : QStringLiteral("0"), path);
        if (!written)
            platform::showCritical(written.error);
        platform::showInformation(
            QStringLiteral("There are unsaved parameters. Don't forget to click the 'Save' button."));
    }
    // A clear still pending after a Set goes out now rather than being lost with the socket.
    if (m_Timer1->isActive()) {
        m_Timer1->stop();
        sendToDevice(counterResetRequest());
    }
    m_udpClient3->close();
    QDialog::done(result);
}

} // namespace diagnostics
