#include "mainwindow/frmsendsnmp.h"

#include "mainwindow/remotesavesnmp.h"
#include "platform/timing.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace mainwindow {

frmSendSNMP::frmSendSNMP(Station &station, const SendConfigurationHooks &hooks, QWidget *parent)
    : QDialog(parent)
    , m_hooks(hooks)
    , m_push(new RemoteSaveSnmp(station, hooks.readPanel, this))
    , m_lblStatus(new QLabel(tr("Preparing...")))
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
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_Timer1->setObjectName(QStringLiteral("Timer1"));
    m_Timer1->setSingleShot(true);
    m_Timer1->setInterval(platform::scaledInterval(1000));
    m_Timer2->setObjectName(QStringLiteral("Timer2"));
    m_Timer2->setInterval(platform::scaledInterval(200));
    connect(m_Timer1, &QTimer::timeout, this, &frmSendSNMP::Timer1_Timer);
    connect(m_Timer2, &QTimer::timeout, this, &frmSendSNMP::Timer2_Timer);
}

void frmSendSNMP::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_started) {
        m_started = true;
        m_Timer1->start();
    }
}

void frmSendSNMP::Timer1_Timer()
{
    m_Timer2->start();
    m_push->Remote_Save_SNMP();
    m_Timer2->stop();
    if (m_hooks.pushFinished)
        m_hooks.pushFinished(m_push->MyLocalParamsToBeChanged, m_push->MyLocalParamsSucceeded);
    if (m_hooks.refreshAfterPush)
        m_hooks.refreshAfterPush();
    m_finished = true;
    accept();
}

void frmSendSNMP::Timer2_Timer()
{
    if (m_push->MyLocalParamsSucceeded == m_lastShown)
        return;
    m_lastShown = m_push->MyLocalParamsSucceeded;
    m_lblStatus->setText(tr("%1 parameter(s) successful").arg(m_lastShown));
}

void frmSendSNMP::reject()
{
    if (m_finished)
        QDialog::reject();
}

void frmSendSNMP::closeEvent(QCloseEvent *event)
{
    if (!m_finished)
        event->ignore();
}

} // namespace mainwindow
