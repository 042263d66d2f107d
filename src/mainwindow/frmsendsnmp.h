#pragma once

#include "mainwindow/sendconfiguration.h"
#include "widgets/busydialog.h"

#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QTimer;

namespace provisioning {
class RemoteSaveSnmp;
}
namespace station {
class Station;
}

namespace mainwindow {

// "Please wait...": starts the push a second after it is shown, shows the running count of
// verified parameters, and closes itself when the push and the refresh are over. Busy from the
// start: only the push closes it.
class frmSendSNMP : public widgets::BusyDialog
{
    Q_OBJECT
public:
    // The bar counts each change in this many steps.
    static constexpr int kBarStepsPerChange = 100;

    frmSendSNMP(station::Station &station, const provisioning::SendConfigurationHooks &hooks, QWidget *parent = nullptr);

    provisioning::RemoteSaveSnmp &push() { return *m_push; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Timer1_Timer();
    void Timer2_Timer();
    void showProgress();

    provisioning::SendConfigurationHooks m_hooks;
    provisioning::RemoteSaveSnmp *m_push;
    QLabel *m_lblStatus;
    QLabel *m_lblSendCount;
    QProgressBar *m_pgSendProgress;
    QLabel *m_lblTimeLeft;
    QElapsedTimer m_stepClock; // since the step under way began
    int m_planned = 0;
    QTimer *m_Timer1;
    QTimer *m_Timer2;
    quint8 m_lastShown = 0;
    bool m_started = false;
};

} // namespace mainwindow
