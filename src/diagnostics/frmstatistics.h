#pragma once

#include "fleet/counterhistory.h"
#include "fleet/counterrates.h"
#include "measurement/statisticsplan.h"

#include "widgets/busydialog.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointF>

#include <array>
#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
namespace station {
class Station;
}

namespace widgets {
class SeriesPlot;
}

namespace diagnostics {

// The traffic and synchronisation counters of the current element, read over SNMP row by row.
class frmStatistics : public widgets::BusyDialog
{
    Q_OBJECT
public:
    static constexpr int kFirstRefreshMs = 1000;

    explicit frmStatistics(station::Station &station, QWidget *parent = nullptr);

    bool isRefreshing() const { return isBusy(); }

    // The plots' series: per-second rates of these counters over the refreshes since opening,
    // audio frames in one plot and PTP syncs in the other, the bad ones on a right-hand axis.
    enum RateSeries { GoodAudio, BadAudio, GoodSync, BadSync };
    QList<QPointF> ratePoints(RateSeries series) const;
    widgets::SeriesPlot *audioPlot() const { return m_plotAudio; }
    widgets::SeriesPlot *syncPlot() const { return m_plotSync; }
    // Milliseconds since the window opened, as the plot reads them (tests script it).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // The fleet monitor's earlier polls of this element, drawn before the window's own refreshes
    // (at negative seconds: before it opened).
    void showHistory(const QList<fleet::CounterSample> &samples);
    QDateTime openedAt() const { return m_openedAt; }

    // Reads every row whose condition holds; ignored while a refresh runs.
    void Refresh();

private:
    QString stored(const char *key) const;
    void markReading(QLabel *label, bool reading);
    void showNoReply(const QString &text);
    void plotRate(int row, const QString &answer);
    QString noReplyText(const QString &host, bool anyReply, bool portUnusable) const;

    station::Station &m_station;
    QGroupBox *m_frmStats = nullptr;
    std::array<QLabel *, measurement::kStatisticsRows.size()> m_values{};
    QPushButton *m_cmdRefreshStats = nullptr;
    QPushButton *m_cmdClose = nullptr;
    QLabel *m_lblNoReply = nullptr; // says why a refresh got no answer at all
    widgets::SeriesPlot *m_plotAudio = nullptr;
    widgets::SeriesPlot *m_plotSync = nullptr;
    fleet::CounterRates m_rates;
    QElapsedTimer m_opened;
    QDateTime m_openedAt;
    std::function<qint64()> m_clock;
    QTimer *m_Timer1 = nullptr;
};

} // namespace diagnostics
