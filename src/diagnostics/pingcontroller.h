#pragma once

#include "diagnostics/pinglook.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QPushButton;
class QThread;

namespace station {
class Station;
}

namespace diagnostics {

// Drives cmdPing: a click pings the current element's management address and the outcome is
// shown on the button. The echo waits on a worker thread so the window keeps repainting; a click
// meanwhile is refused, so one ping runs at a time, and the button keeps the keyboard focus.
class PingController : public QObject
{
    Q_OBJECT
public:
    PingController(station::Station &station, QPushButton *cmdPing);
    ~PingController() override;

    bool isPinging() const { return m_worker != nullptr; }

    void onClicked();
    void Run_Ping(const QString &address);

signals:
    // The button shows the outcome of the ping (or nothing was sent).
    void pingFinished();

private:
    struct Echo;
    void applyLook(const diagnostics::PingLook &look);
    void onEchoDone();

    station::Station &m_station;
    QPointer<QPushButton> m_cmdPing;
    QThread *m_worker = nullptr;
    std::shared_ptr<Echo> m_echo;
    // Bumped when another element is loaded: an answer about the previous one is not shown.
    int m_elementGeneration = 0;
    int m_echoGeneration = 0;
};

} // namespace diagnostics
