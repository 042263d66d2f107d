#pragma once

#include "diagnostics/statisticsplan.h"
#include "station/counterrates.h"

#include <QDialog>

#include <QElapsedTimer>

#include <array>
#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class Station;

namespace widgets {
class SeriesPlot;
}

// The traffic and synchronisation counters of the current element, read over SNMP row by row.
class frmStatistics : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kFirstRefreshMs = 1000;

    explicit frmStatistics(Station &station, QWidget *parent = nullptr);

    bool isRefreshing() const { return m_refreshing; }

    // The plot's series: per-second rates of these counters over the refreshes since opening.
    enum RateSeries { GoodAudio, BadAudio, GoodSync, BadSync };
    widgets::SeriesPlot *ratePlot() const { return m_plot; }
    // Milliseconds since the window opened, as the plot reads them (tests script it).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // Reads every row whose condition holds; ignored while a refresh runs.
    void Refresh();

    // Also reached from the close box and Escape.
    void reject() override;

private:
    QString stored(const char *key) const;
    void markReading(QLabel *label, bool reading);
    void showNoReply(const QString &text);
    void plotRate(int row, const QString &answer);
    QString noReplyText(const QString &host, bool anyReply, bool portUnusable) const;

    Station &m_station;
    QGroupBox *m_frmStats = nullptr;
    std::array<QLabel *, diagnostics::kStatisticsRows.size()> m_values{};
    QPushButton *m_cmdRefreshStats = nullptr;
    QPushButton *m_cmdClose = nullptr;
    QLabel *m_lblNoReply = nullptr; // says why a refresh got no answer at all
    widgets::SeriesPlot *m_plot = nullptr;
    station::CounterRates m_rates;
    QElapsedTimer m_opened;
    std::function<qint64()> m_clock;
    QTimer *m_Timer1 = nullptr;
    bool m_refreshing = false;
    // The exchange in progress runs a nested event loop inside Refresh(): a close asked for
    // meanwhile is carried out once that query has returned, never under it.
    bool m_closeRequested = false;
};
