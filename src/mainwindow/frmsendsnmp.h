#pragma once

#include "mainwindow/sendconfiguration.h"
#include "provisioning/remotesavesnmp.h"
#include "widgets/busydialog.h"

#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QTimer;

namespace station {
class Station;
}

namespace mainwindow {

// "Please wait...": starts the push a second after it is shown, shows the running count of
// verified parameters, each failed step with its cause and the tally, and closes itself when the
// push and the refresh are over. Busy from the
// start: only the push closes it.
class frmSendSNMP : public widgets::BusyDialog
{
    Q_OBJECT
public:
    // The bar counts each change in this many steps.
    static constexpr int kBarStepsPerChange = 100;

    frmSendSNMP(station::Station &station, const provisioning::SendConfigurationHooks &hooks, QWidget *parent = nullptr);

    provisioning::RemoteSaveSnmp &push() { return *m_push; }
    // The push's result, once the window has closed.
    const provisioning::PushOutcome &outcome() const { return m_outcome; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Timer1_Timer();
    void Timer2_Timer();
    void showProgress();
    void stepJudged(const provisioning::PushStepOutcome &outcome, int succeeded);

    provisioning::SendConfigurationHooks m_hooks;
    provisioning::RemoteSaveSnmp *m_push;
    QLabel *m_lblStatus;
    QLabel *m_lblSendCount;
    QProgressBar *m_pgSendProgress;
    QLabel *m_lblTimeLeft;
    QElapsedTimer m_stepClock; // since the step under way began
    int m_planned = 0;
    int m_finished = 0; // steps whose set, check and pause are over
    provisioning::PushOutcome m_outcome;
    QTimer *m_Timer1;
    QTimer *m_Timer2;
    bool m_started = false;
};

} // namespace mainwindow
