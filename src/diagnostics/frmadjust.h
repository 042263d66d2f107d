#pragma once

#include "measurement/delaysession.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollBar;

namespace station {
class Station;
}

namespace widgets {
class SeriesPlot;
}

namespace diagnostics {

// SFN adjustment of a DECODER: measures the network latency over the device's delay protocol
// and sets the additional delay and auto servo. Stores "dly" and "srv" at close after a Set.
// The exchanges, timers and stored writes are the DelaySession's; the window wires its controls.
class frmAdjust : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kClearAfterSetMs = measurement::DelaySession::kClearAfterSetMs;
    static constexpr int kAutoRefreshMs = measurement::DelaySession::kAutoRefreshMs;
    // A query still unanswered this long after it went out is reported under the measurements.
    static constexpr int kNoReplyMs = measurement::DelaySession::kNoReplyMs;

    explicit frmAdjust(station::Station &station, QWidget *parent = nullptr);

    // The local port of udpClient3; 2978 unless a test moves it. Takes effect at start().
    void setLocalPort(quint16 port) { m_session->setLocalPort(port); }
    quint16 localPort() const { return m_session->localPort(); }

    // Binds udpClient3 and sends the first delay query. False, after telling the operator, when
    // the port is taken: the caller then drops the window and the station carries on.
    bool start();

    qint32 additionalDelayNs() const { return m_Additional_Delay_nS; }
    bool hasUnsavedParameters() const { return m_session->hasUnsavedParameters(); }
    double responseAdditionalDelay() const { return m_session->responseAdditionalDelay(); }

    // Reply handling of one datagram; anything but 61 bytes is ignored. Public for tests that
    // feed crafted datagrams without a socket.
    void handleDatagram(const QByteArray &datagram) { m_session->handleDatagram(datagram); }

    void done(int result) override;

    // The latency plot (MIN, MAX, AVG in microseconds over seconds since opening) and what it holds.
    widgets::SeriesPlot *latencyPlot() const { return m_plot; }
    const measurement::LatencyHistory &latencyHistory() const { return m_session->history(); }
    // Milliseconds since the window opened, as the plot reads them (tests script it).
    void setClock(std::function<qint64()> clock) { m_session->setClock(std::move(clock)); }

private:
    void autoRefreshOff();
    void Update_Additional_Delay();
    void onSet();
    void onResetStats();
    void onAutoClearClicked(bool checked);
    void showMeasurement(const measurement::DelayMeasurement &measurement);
    void reportReplyError();
    void showNoReply(const QString &text);
    void showHistory();

    station::Station &m_station;
    measurement::DelaySession *m_session = nullptr;

    QLabel *m_lblCurrentDelayMIN = nullptr;
    QLabel *m_lblCurrentDelayMAX = nullptr;
    QLabel *m_lblCurrentDelayAVG = nullptr;
    QLabel *m_lblFixedLatencyMAC = nullptr;
    QLabel *m_lblFixedLatencyAUDIO = nullptr;
    QLabel *m_lblDelaySumMIN = nullptr;
    QLabel *m_lblDelaySumMAX = nullptr;
    QLabel *m_lblDelaySumAVG = nullptr;
    QLabel *m_lblAdditionalDelay = nullptr;
    QPushButton *m_cmdResetStats = nullptr;
    QCheckBox *m_chkAutoUpdate = nullptr;
    QPushButton *m_cmdRefresh = nullptr;
    QScrollBar *m_scrlAdditionalDelay = nullptr;
    QCheckBox *m_chkAutoServo = nullptr;
    QPushButton *m_cmdSet = nullptr;
    QCheckBox *m_chkAutoClear = nullptr;
    QLabel *m_lblNoReply = nullptr;
    widgets::SeriesPlot *m_plot = nullptr;

    qint32 m_Additional_Delay_nS = 0;
};

} // namespace diagnostics
