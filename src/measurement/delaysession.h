#pragma once

#include "measurement/delayprotocol.h"
#include "measurement/latencyhistory.h"
#include "store/element.h"
#include "store/inistore.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>

#include <functional>
#include <optional>

class QTimer;
class QUdpSocket;

namespace station {
class Station;
}

namespace measurement {


// What one delay reply shows, worked out in the order the adjustment window shows it.
struct DelayMeasurement
{
    // The stored "sfn" is not a number: the reply cannot be handled beyond the fixed latencies.
    bool sfnUnreadable = false;
    // An SFN DECODER: the fields below count. Any other element shows the fixed latencies only.
    bool sfnDecoder = false;
    double additionalDelaySteps = 0; // the device's delay in scroll-bar steps, unrounded
    int scrollPosition = 0;
    quint8 autoServo = 0; // as the device sent it
    ServoState servo;
    // Rows in the order they are shown; a row that leaves the 32-bit range is empty, and nothing
    // after it is shown.
    std::optional<LatencyRow> average;
    std::optional<LatencyRow> minimum;
    std::optional<LatencyRow> maximum;

    bool complete() const { return !sfnUnreadable && sfnDecoder && average && minimum && maximum; }
};

DelayMeasurement measureDelayReply(const DelayReply &reply, SfnReading sfn, bool decoder);

// One adjustment window's conversation with the current element's delay responder: the socket on
// the station's delay port, the refresh and clear timers, the deadline after which an unanswered
// query is reported, the latency history, and the element's stored "dly" and "srv". Requests are
// not matched to replies: any 61-byte datagram from the device's address and delay port answers
// every query outstanding; datagrams from anywhere else are dropped unread.
class DelaySession : public QObject
{
    Q_OBJECT
public:
    static constexpr int kClearAfterSetMs = 250;
    static constexpr int kAutoRefreshMs = 1000;
    // A query still unanswered this long after it went out is reported.
    static constexpr int kNoReplyMs = 1500;

    explicit DelaySession(station::Station &station, QObject *parent = nullptr);

    // The local port; 2978 unless a test moves it. Takes effect at bind().
    void setLocalPort(quint16 port) { m_localPort = port; }
    quint16 localPort() const { return m_localPort; }
    // Binds the socket on the station's interface address, unshared. False when it cannot.
    bool bind();

    // The element's stored choices, as the window opens with them.
    int storedDelayPosition() const;
    bool storedAutoServo() const;

    // Sends "GetDel"; the no-reply deadline runs from the oldest query still unanswered.
    void refresh();
    void setAutoRefresh(bool on);
    bool isAutoRefreshing() const;
    void resetCounters();
    // Sends the new delay and servo; with clearAfter, "RstStats" follows after a short pause.
    // The element's record is written only by storeChoices(), as the window closes.
    // False when the request could not be sent (no audio address, the socket not bound).
    [[nodiscard]] bool set(qint32 additionalDelayNs, bool autoServo, bool clearAfter);
    bool hasUnsavedParameters() const { return m_unsaved; }

    // Replies that arrived while a message box was up: dropped rather than shown behind it.
    void dropPendingReplies();

    // Closing, in steps the window interleaves with its messages: stop asking and listening;
    // store the choices shown at close when a Set went out; then send a clear still pending and
    // release the port.
    void stop();
    store::StoreResult storeChoices(int delayPosition, bool autoServo);
    void close();

    // One datagram as if the device had sent it; anything but 61 bytes is ignored.
    void handleDatagram(const QByteArray &datagram);

    // The delay the last SFN DECODER reply reported, in scroll-bar steps (0 before any).
    double responseAdditionalDelay() const { return m_responseSteps; }
    const LatencyHistory &history() const { return m_history; }
    // Milliseconds since the session began, as the history takes them (tests script it).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

signals:
    void measured(const measurement::DelayMeasurement &measurement);
    void noReply(const QString &text);
    void historyChanged();

private:
    store::Element element() const; // the loaded element's record as it is now
    bool sendToDevice(const QByteArray &request);
    std::optional<QHostAddress> deviceAddress() const;
    void onReadyRead();
    void reportNoReply();

    station::Station &m_station;
    quint16 m_localPort = kDelayPort;
    QUdpSocket *m_udpClient3 = nullptr;
    QTimer *m_Timer1 = nullptr;     // the clear after a Set
    QTimer *m_Timer2 = nullptr;     // auto refresh
    QTimer *m_replyWatch = nullptr; // runs from an unanswered query until a reply or its deadline
    LatencyHistory m_history;
    double m_responseSteps = 0;
    QElapsedTimer m_started;
    std::function<qint64()> m_clock;
    bool m_unsaved = false;
    bool m_handlingReply = false;
};

} // namespace measurement
