#pragma once

#include "station/delayprotocol.h"
#include "station/latencyhistory.h"

#include <QDialog>
#include <QElapsedTimer>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QTimer;
class QUdpSocket;

namespace station {
class Station;
}

namespace widgets {
class SeriesPlot;
}

namespace diagnostics {

// SFN adjustment of a DECODER: measures the network latency over the device's delay protocol
// and sets the additional delay and auto servo. Stores "dly" and "srv" at close after a Set.
class frmAdjust : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kClearAfterSetMs = 250;
    static constexpr int kAutoRefreshMs = 1000;
    // A query still unanswered this long after it went out is reported under the measurements.
    static constexpr int kNoReplyMs = 1500;

    explicit frmAdjust(station::Station &station, QWidget *parent = nullptr);

    // The local port of udpClient3; 2978 unless a test moves it. Takes effect at start().
    void setLocalPort(quint16 port) { m_localPort = port; }
    quint16 localPort() const { return m_localPort; }

    // Binds udpClient3 and sends the first delay query. False, after telling the operator, when
    // the port is taken: the caller then drops the window and the station carries on.
    bool start();

    qint32 additionalDelayNs() const { return m_Additional_Delay_nS; }
    bool hasUnsavedParameters() const { return m_Unsaved_Parameters; }
    double responseAdditionalDelay() const { return m_UDP_Response_PTP_Additional_Delay; }

    // Reply handling of one datagram; anything but 61 bytes is ignored. Public for tests that
    // feed crafted datagrams without a socket.
    void handleDatagram(const QByteArray &datagram);

    void done(int result) override;

    // The latency plot (MIN, MAX, AVG in microseconds over seconds since opening) and what it holds.
    widgets::SeriesPlot *latencyPlot() const { return m_plot; }
    const station::LatencyHistory &latencyHistory() const { return m_history; }
    // Milliseconds since the window opened, as the plot reads them (tests script it).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

private:
    QString stored(const char *key, const QString &defaultValue) const;
    bool sendToDevice(const QByteArray &request);
    void autoRefreshOff();
    void Update_Additional_Delay();
    void Refresh();
    void onReadyRead();
    void onSet();
    void onResetStats();
    void onAutoClearClicked(bool checked);
    void reportReplyError();
    void queryAnswered();
    void showNoReply();

    station::Station &m_station;
    quint16 m_localPort = station::kDelayPort;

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
    QUdpSocket *m_udpClient3 = nullptr;
    QTimer *m_Timer1 = nullptr;
    QTimer *m_Timer2 = nullptr;
    QTimer *m_replyWatch = nullptr; // runs from an unanswered query until a reply or its deadline
    QLabel *m_lblNoReply = nullptr;
    widgets::SeriesPlot *m_plot = nullptr;
    station::LatencyHistory m_history;
    QElapsedTimer m_opened;
    std::function<qint64()> m_clock;

    qint32 m_UDP_Response_PTP_Propagation_Delay_Average = 0;
    qint32 m_UDP_Response_PTP_Propagation_Delay_Minimum = 0;
    qint32 m_UDP_Response_PTP_Propagation_Delay_Maximum = 0;
    double m_UDP_Response_PTP_Additional_Delay = 0;
    quint8 m_UDP_Response_PTP_Auto_Servo = 0;
    qint32 m_Additional_Delay_nS = 0;
    bool m_Unsaved_Parameters = false;
    bool m_handlingReply = false;
};

} // namespace diagnostics
