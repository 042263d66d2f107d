/*
 * A modal wait dialog that runs one configuration push. showEvent starts the single-shot Timer1
 * the first time the dialog is shown. Timer1 counts the planned changes, connects the push's step
 * signals and runs Remote_Save_SNMP; Timer2 refreshes progress only while that call runs.
 * showProgress derives the bar, the count and the time left from m_planned, m_finished and
 * m_stepClock. After the tally, the hooks run (pushFinished, then refreshAfterPush), and the
 * dialog ends busy and accepts itself.
 */
#include "mainwindow/frmsendsnmp.h"

#include "platform/messagebox.h"
#include "platform/timing.h"
#include "provisioning/pushplan.h"
#include "provisioning/remotesavesnmp.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace mainwindow {

using namespace station;
using namespace provisioning;

frmSendSNMP::frmSendSNMP(station::Station &station, const provisioning::SendConfigurationHooks &hooks, QWidget *parent)
    : widgets::BusyDialog(parent)
    , m_hooks(hooks)
    , m_push(new RemoteSaveSnmp(station, hooks.readPanel, this))
    , m_lblStatus(new QLabel(tr("Preparing...")))
    , m_lblSendCount(new QLabel)
    , m_pgSendProgress(new QProgressBar)
    , m_lblTimeLeft(new QLabel)
    , m_Timer1(new QTimer(this))
    , m_Timer2(new QTimer(this))
{
    setObjectName(QStringLiteral("frmSendSNMP"));
    setWindowTitle(tr("Please wait..."));
    // Only the push closes this window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Sending and verifying new configuration to remote device.")));
    layout->addWidget(new QLabel(tr("Depending on the number of parameters being changed, this might take a while...")));
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    layout->addWidget(m_lblStatus);
    // How far the push is and how long the rest should take: each taken change waits 6 s.
    m_lblSendCount->setObjectName(QStringLiteral("lblSendCount"));
    m_pgSendProgress->setObjectName(QStringLiteral("pgSendProgress"));
    // A 0..0 range makes the bar a busy indicator until Timer1 sets the real maximum.
    m_pgSendProgress->setRange(0, 0); // busy until the changes are counted
    m_pgSendProgress->setTextVisible(false);
    m_lblTimeLeft->setObjectName(QStringLiteral("lblTimeLeft"));
    auto *count = new QHBoxLayout;
    count->addWidget(m_lblSendCount);
    count->addStretch();
    count->addWidget(m_lblTimeLeft);
    layout->addLayout(count);
    layout->addWidget(m_pgSendProgress);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_Timer1->setObjectName(QStringLiteral("Timer1"));
    m_Timer1->setSingleShot(true);
    m_Timer1->setInterval(platform::scaledInterval(1000));
    m_Timer2->setObjectName(QStringLiteral("Timer2"));
    m_Timer2->setInterval(platform::scaledInterval(200));
    connect(m_Timer1, &QTimer::timeout, this, &frmSendSNMP::Timer1_Timer);
    connect(m_Timer2, &QTimer::timeout, this, &frmSendSNMP::Timer2_Timer);
    beginBusy();
}

void frmSendSNMP::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A second show, for example after a restore, does not start the push again.
    if (!m_started) {
        m_started = true;
        m_Timer1->start();
    }
}

void frmSendSNMP::Timer1_Timer()
{
    m_planned = m_push->plannedChanges();
    // qMax keeps the maximum positive: 0 planned changes gives 0..100, and 5 gives 0..500.
    m_pgSendProgress->setRange(0, qMax(1, m_planned) * kBarStepsPerChange);
    m_stepClock.start();
    connect(m_push, &RemoteSaveSnmp::stepJudged, this, &frmSendSNMP::stepJudged);
    connect(m_push, &RemoteSaveSnmp::stepFinished, this, [this](int finished) {
        m_finished = finished;
        // Each finished step restarts the clock, so the creep within a step counts from that
        // step's start.
        m_stepClock.restart();
        showProgress();
    });
    showProgress();
    m_Timer2->start();
    // Kept for outcome(), which callers read after the dialog closes.
    m_outcome = m_push->Remote_Save_SNMP();
    m_Timer2->stop();
    if (m_outcome.tallyIsError())
        platform::showCritical(m_outcome.tallyText());
    else
        platform::showInformation(m_outcome.tallyText());
    // Each hook is optional and called only when set; the status text comes before the refresh.
    if (m_hooks.pushFinished)
        m_hooks.pushFinished(m_outcome.sent, m_outcome.succeeded);
    if (m_hooks.refreshAfterPush)
        m_hooks.refreshAfterPush();
    endBusy();
    accept(); // whether or not a close was asked for meanwhile
}

// Each failed step is told at once, before the push goes on; the count follows each taken one.
void frmSendSNMP::stepJudged(const provisioning::PushStepOutcome &outcome, int succeeded)
{
    // A taken step updates the running count; each step that is not taken gets its own critical
    // message.
    if (outcome.taken())
        m_lblStatus->setText(tr("%1 parameter(s) successful").arg(succeeded));
    else
        platform::showCritical(outcome.text());
}

void frmSendSNMP::showProgress()
{
    const int finished = m_finished;
    // The step under way, 1-based and capped at the plan: 2 of 5 finished gives 3, and 5 of 5
    // stays 5.
    const int current = qMin(m_planned, finished + 1);
    m_lblSendCount->setText(m_planned == 0 ? QString() : progressCountText(current, m_planned));
    // Within a change the bar creeps on through its pause, so a long push never looks stuck.
    const int setAllowedMs = qMax(1, m_push->setAllowedMs());
    // The creep is elapsed × 100 / allowed, capped at 99. With 6000 ms allowed, 3000 ms gives 50,
    // and 9000 ms stays at 99, so the bar never reaches the next change before stepFinished. Once
    // every step is done, the creep is 0.
    const qint64 within = finished < m_planned
                              ? qMin<qint64>(kBarStepsPerChange - 1, m_stepClock.elapsed() * kBarStepsPerChange / setAllowedMs)
                              : 0;
    // For example, 2 finished with a creep of 50 gives 250 of 500. The cap holds the value within
    // the bar's range.
    m_pgSendProgress->setValue(int(qMin<qint64>(qint64(finished) * kBarStepsPerChange + within, m_pgSendProgress->maximum())));
    m_lblTimeLeft->setText(m_planned == 0 ? QString()
                                          : timeLeftText(pushSecondsLeft(m_planned, finished, m_stepClock.elapsed(),
                                                                         m_push->setAllowedMs())));
}

// The bar and the time left move on through each pause.
void frmSendSNMP::Timer2_Timer()
{
    showProgress();
}

} // namespace mainwindow
