#include "diagnostics/pingcontroller.h"

#include "platform/icmp.h"
#include "platform/messagebox.h"
#include "platform/timing.h"
#include "station/station.h"
#include "store/elementrecord.h"

#include <QPushButton>
#include <QThread>

namespace diagnostics {

struct PingController::Echo
{
    int status = platform::icmpstatus::Unusable;
    platform::IcmpEchoReply reply;
};

PingController::PingController(station::Station &station, QPushButton *cmdPing)
    : QObject(cmdPing)
    , m_station(station)
    , m_cmdPing(cmdPing)
{
    m_cmdPing->setToolTip(QString::fromLatin1(diagnostics::kPingDesignTooltip));
    applyLook(diagnostics::pingInitialLook());
    connect(m_cmdPing, &QPushButton::clicked, this, &PingController::onClicked);
    connect(&m_station, &station::Station::currentElementChanged, this, [this] { ++m_elementGeneration; });
}

PingController::~PingController()
{
    // The echo gives up after its timeout; the worker must not outlive what it reports to.
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

void PingController::applyLook(const diagnostics::PingLook &look)
{
    if (!m_cmdPing)
        return;
    m_cmdPing->setText(look.caption);
    // The palette alone, as the main window resets it on a load: a style sheet here would outlive that reset.
    QPalette palette = m_cmdPing->palette();
    palette.setColor(QPalette::Button, look.background);
    m_cmdPing->setPalette(palette);
}

void PingController::onClicked()
{
    if (isPinging())
        return;
    const std::optional<station::CurrentElement> &current = m_station.currentElement();
    if (!current)
        return;
    const QString address = m_station.database()
                                .element(current->section())
                                .stored(store::key::snmpip)
                                .value_or(QString::fromLatin1(store::kDefaultSnmpIpForDevice));
    m_cmdPing->setToolTip(diagnostics::pingTryingTooltip(address));
    applyLook(diagnostics::pingTryingLook());
    Run_Ping(address);
}

void PingController::Run_Ping(const QString &address)
{
    if (!store::IsValidIPAddress(address)) {
        applyLook(diagnostics::pingFailedLook()); // rather than leaving "Trying..." up for good
        emit pingFinished();
        return;
    }
    const platform::IcmpOperations icmp = platform::icmpOperations();
    if (!icmp.startup()) {
        platform::showCritical(QStringLiteral("Windows Sockets not responding correctly."),
                               QStringLiteral("Ping failed"));
        applyLook(diagnostics::pingNoSocketsLook());
        emit pingFinished();
        return;
    }
    m_echo = std::make_shared<Echo>();
    m_echoGeneration = m_elementGeneration;
    const int timeoutMs = platform::scaledInterval(platform::kIcmpEchoTimeoutMs);
    m_worker = QThread::create([icmp, address, timeoutMs, echo = m_echo] {
        echo->status = icmp.pingHost(address, echo->reply, timeoutMs);
        icmp.cleanup();
    });
    connect(m_worker, &QThread::finished, this, &PingController::onEchoDone);
    // The button stays enabled (onClicked refuses a second ping meanwhile): a disabled button
    // would hand the keyboard focus to the next control.
    m_worker->start();
}

void PingController::onEchoDone()
{
    m_worker->deleteLater();
    m_worker = nullptr;
    if (m_echoGeneration == m_elementGeneration)
        applyLook(diagnostics::pingEchoLook(m_echo->status, m_echo->reply.roundTripTime));
    m_echo.reset();
    emit pingFinished();
}

} // namespace diagnostics
