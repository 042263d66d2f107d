/*
 * Shows an element's traffic and synchronisation counters: a grid with one caption and value label
 * per kStatisticsRows entry, two rate plots, a no-reply warning, and Refresh and Close buttons. A
 * single-shot timer starts the first Refresh; later ones come from the button. Refresh reads the
 * rows of the element's plan one by one through the SNMP engine under the BusyDialog busy guard.
 * It writes each answer into its label, feeds rows 4 to 7 into the rate plots, and finally
 * explains a refresh that got no answer at all. showHistory puts the fleet monitor's samples in
 * front of the window's own points, timed from m_openedAt.
 */
#include "diagnostics/frmstatistics.h"

#include "platform/portholder.h"
#include "platform/timing.h"
#include "station/station.h"
#include "store/elementrecord.h"
#include "widgets/seriesplot.h"
#include "widgets/warninglabel.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace diagnostics {

using measurement::kStatisticsRows;

frmStatistics::frmStatistics(station::Station &station, QWidget *parent)
    : widgets::BusyDialog(parent)
    , m_station(station)
{
    setObjectName(QStringLiteral("frmStatistics"));
    setWindowTitle(QStringLiteral("Statistics"));
    setModal(true);

    m_frmStats = new QGroupBox(QStringLiteral("[DEVICE]"), this);
    m_frmStats->setObjectName(QStringLiteral("frmStats"));
    auto *grid = new QGridLayout(m_frmStats);
    grid->setColumnMinimumWidth(1, 140);
    grid->setColumnStretch(1, 1);
    // m_values is indexed exactly like kStatisticsRows, so a plan entry's row selects both its
    // label and its row description.
    for (std::size_t i = 0; i < kStatisticsRows.size(); ++i) {
        auto *caption = new QLabel(QString::fromLatin1(kStatisticsRows[i].caption), m_frmStats);
        auto *value = new QLabel(QStringLiteral("-"), m_frmStats);
        value->setTextFormat(Qt::PlainText); // the device's answer as it came, never read as markup
        value->setObjectName(QString::fromLatin1(kStatisticsRows[i].valueLabel));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(caption, int(i), 0);
        grid->addWidget(value, int(i), 1);
        m_values[i] = value;
    }

    m_cmdRefreshStats = new QPushButton(QStringLiteral("&Refresh"), this);
    m_cmdRefreshStats->setObjectName(QStringLiteral("cmdRefreshStats"));
    m_cmdRefreshStats->setToolTip(QStringLiteral("Fetch counters"));
    connect(m_cmdRefreshStats, &QPushButton::clicked, this, &frmStatistics::Refresh);

    m_cmdClose = new QPushButton(QStringLiteral("&Close"), this);
    m_cmdClose->setObjectName(QStringLiteral("cmdClose"));
    m_cmdClose->setToolTip(QStringLiteral("Close this window"));
    connect(m_cmdClose, &QPushButton::clicked, this, &frmStatistics::reject);

    m_lblNoReply = widgets::makeWarningLabel(this, "lblNoReply");

    const QString time = QStringLiteral("Seconds since opened");
    m_plotAudio = new widgets::SeriesPlot(time, QStringLiteral("OK per second"), {QStringLiteral("OK audio frames/s")},
                                          QStringLiteral("Bad per second"), {QStringLiteral("Bad audio frames/s")}, this);
    m_plotAudio->setObjectName(QStringLiteral("plotAudioRates"));
    m_plotSync = new widgets::SeriesPlot(time, QStringLiteral("Good per second"), {QStringLiteral("Good PTP syncs/s")},
                                         QStringLiteral("Bad per second"), {QStringLiteral("Bad PTP syncs/s")}, this);
    m_plotSync->setObjectName(QStringLiteral("plotSyncRates"));
    // The elapsed timer and the wall-clock time are taken together, so the window's own points and
    // the history points measure seconds from the same moment. setClock can replace m_clock.
    m_opened.start();
    m_openedAt = QDateTime::currentDateTimeUtc();
    m_clock = [this] { return m_opened.elapsed(); };

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdRefreshStats);
    buttons->addWidget(m_cmdClose);
    auto *plots = new QVBoxLayout;
    plots->addWidget(m_plotAudio);
    plots->addWidget(m_plotSync);
    auto *top = new QHBoxLayout;
    top->addWidget(m_frmStats, 0, Qt::AlignTop);
    top->addLayout(plots, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_lblNoReply);
    layout->addLayout(buttons);
    // A fixed-size constraint makes the window follow the layout's size hint, so it grows or
    // shrinks as label texts change.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // An element with no stored name gets ":" as its title.
    m_frmStats->setTitle(stored(store::key::name) + QLatin1Char(':'));

    m_Timer1 = new QTimer(this);
    m_Timer1->setObjectName(QStringLiteral("Timer1"));
    // Single-shot: only the first refresh is automatic, and the delay passes through
    // scaledInterval.
    m_Timer1->setSingleShot(true);
    connect(m_Timer1, &QTimer::timeout, this, &frmStatistics::Refresh);
    m_Timer1->start(platform::scaledInterval(kFirstRefreshMs));
}

QString frmStatistics::stored(const char *key) const
{
    // Read with the empty text as default, as every refresh of the counters does.
    return m_station.database().element(m_station.currentSection()).stored(key).value_or(QString());
}

void frmStatistics::markReading(QLabel *label, bool reading)
{
    QPalette palette = label->palette();
    // Red marks the row being read; afterwards the label returns to the application palette's
    // ButtonText colour.
    palette.setColor(QPalette::WindowText,
                     reading ? QColor(255, 0, 0) : QApplication::palette().color(QPalette::ButtonText));
    label->setPalette(palette);
}

void frmStatistics::Refresh()
{
    // A call that arrives while a refresh is running returns at once, without queuing another
    // pass.
    if (isBusy())
        return;
    beginBusy();
    // The element is read once, so the host and community stay the same for the whole pass.
    const store::Element element = m_station.database().element(m_station.currentSection());
    const QString host = element.stored(store::key::snmpip).value_or(QString());
    const QString community = element.readCommunity;
    const auto plan = measurement::statisticsPlan(element.role, element.sfn);

    // After each get, this guard returns at once if the dialog was destroyed while the call ran.
    // Nothing is then touched, endBusy included.
    const QPointer<frmStatistics> self(this);
    // These flags accumulate over all rows read. A single answering row is enough to clear the
    // warning at the end.
    bool anyAnswer = false;
    bool anyReply = false;
    bool portUnusable = false;
    for (const auto &read : plan) {
        QLabel *label = m_values[std::size_t(read.row)];
        markReading(label, true);
        const snmp::Exchange reply = m_station.engine().get(host, community, read.byteOID);
        if (!self)
            return;
        const QString &answer = reply.value;
        anyAnswer = anyAnswer || reply.answered();
        anyReply = anyReply || reply.replied();
        portUnusable = portUnusable || reply.localFault();
        // An empty answer is shown as "ERROR", but it is still passed on to plotRate.
        label->setText(answer.isEmpty() ? QStringLiteral("ERROR") : answer);
        markReading(label, false);
        plotRate(read.row, answer);
        if (closeRequested()) // the rows left are not read
            break;
    }
    endBusy();
    // When a close was requested during the pass, the dialog closes and the warning is left as it
    // was.
    if (!closeIfRequested())
        showNoReply(anyAnswer ? QString() : noReplyText(host, anyReply, portUnusable));
}

QString frmStatistics::noReplyText(const QString &host, bool anyReply, bool portUnusable) const
{
    // The checks run in order of precedence: a local port fault, then a missing address, then a
    // reply without values, and otherwise plain silence.
    if (portUnusable) {
        // Every row says "ERROR" either way; here the station itself could not ask.
        const QString local = m_station.localNmsIpAddress();
        const quint16 port = m_station.engine().localPort();
        // An empty holder means no process could be named for the port, which leads to the more
        // general wording.
        const QString holder = platform::udpPortHolder(local, port);
        return QStringLiteral("The station cannot use UDP port %1 on %2: %3.")
            .arg(QString::number(port), local,
                 holder.isEmpty() ? QStringLiteral("another program holds it, or the address is not this computer's")
                                  : QStringLiteral("it is held by ") + holder);
    }
    if (host.trimmed().isEmpty())
        return QStringLiteral("no reply: no management address is stored for this element");
    if (anyReply)
        return QStringLiteral("%1 replied, but with no counter values").arg(host.trimmed());
    return QStringLiteral("no reply from ") + host.trimmed();
}

void frmStatistics::plotRate(int row, const QString &answer)
{
    // Rows 4 to 7: OK and bad audio frames, good and bad PTP syncs.
    static constexpr int kFirstPlottedRow = 4;
    // Rows 4 to 7 map to series 0 to 3; any other row returns here. For example, row 7 gives
    // series 3, BadSync, which goes to the sync plot at series index 1, the bad-rate axis.
    const int series = row - kFirstPlottedRow;
    if (series < GoodAudio || series > BadSync)
        return;
    const QString counter = QString::fromLatin1(measurement::kStatisticsRows[std::size_t(row)].valueLabel);
    // A point is drawn only when m_rates returns one for this counter at this time.
    if (const auto point = m_rates.add(counter, m_clock(), answer)) {
        widgets::SeriesPlot *plot = series <= BadAudio ? m_plotAudio : m_plotSync;
        plot->append(series % 2, QPointF(point->seconds, point->perSecond));
    }
}

void frmStatistics::showHistory(const QList<fleet::CounterSample> &samples)
{
    using fleet::Counter;
    const std::pair<RateSeries, Counter> series[] = {{GoodAudio, Counter::GoodAudio},
                                                     {BadAudio, Counter::BadAudio},
                                                     {GoodSync, Counter::GoodSync},
                                                     {BadSync, Counter::BadSync}};
    for (const auto &[which, counter] : series) {
        widgets::SeriesPlot *plot = which <= BadAudio ? m_plotAudio : m_plotSync;
        QList<QPointF> points;
        // The rates come from the fleet samples, with seconds measured relative to the moment the
        // window opened.
        for (const fleet::RatePoint &p : fleet::historyRates(samples, counter, m_openedAt))
            points.append(QPointF(p.seconds, p.perSecond));
        // History points are placed in front of those already plotted, so each series stays in
        // time order.
        plot->setPoints(int(which) % 2, points + plot->points(int(which) % 2));
    }
}

QList<QPointF> frmStatistics::ratePoints(RateSeries series) const
{
    // Uses the same mapping as plotRate: the audio plot for the first two series, the sync plot
    // for the other two, with the good series at index 0 and the bad series at index 1.
    return (series <= BadAudio ? m_plotAudio : m_plotSync)->points(int(series) % 2);
}

void frmStatistics::showNoReply(const QString &text)
{
    m_lblNoReply->setText(text);
    // An empty text hides the warning; this is how a refresh that got any answer clears it.
    m_lblNoReply->setVisible(!text.isEmpty());
}

} // namespace diagnostics
