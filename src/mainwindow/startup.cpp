#include "mainwindow/startup.h"

#include "mainwindow/disclaimerdialog.h"
#include "mainwindow/instancelock.h"
#include "mainwindow/mainwindow.h"
#include "platform/messagebox.h"
#include "platform/settingsstore.h"
#include "station/raisechannel.h"

using namespace mainwindow;

std::unique_ptr<MainWindow> startStation(const StartupOptions &options, InstanceLock &lock)
{
    const ProgramVariant variant = variantFromArgument(options.argumentText);
    auto window = std::make_unique<MainWindow>();
    Station &station = window->station();
    station.GPSDOVersion = variant.gpsdo;
    station.LowLatencyOption = variant.lowLatency;
    if (options.snmpPort)
        station.setDeviceSnmpPort(*options.snmpPort);
    if (options.delayPort)
        station.setDeviceDelayPort(*options.delayPort);

    station.setLocalNmsIpAddress(
        platform::getSetting(QString::fromLatin1(platform::kSettingNmsIpAddress), QStringLiteral("0.0.0.0")));

    if (!lock.tryAcquire()) {
        // The running station comes to the front; the operator is still told why this one ends.
        station::requestRaise(station::raiseSocketPath(lock.path()));
        platform::showInformation(
            QStringLiteral("Korvalin Tramelon SNMP NMS is already running (check the icon in system tray)!"),
            QStringLiteral("Korvalin Tramelon NMS"));
        return nullptr;
    }

    // A value that is not a number reads as 0: the notice is shown rather than the start failing.
    if (platform::getSettingNumber(QString::fromLatin1(platform::kSettingEula), 0) == 0) {
        DisclaimerDialog notice;
        notice.exec();
    }

    auto *raise = new station::RaiseServer(window.get());
    raise->setObjectName(QStringLiteral("raiseServer"));
    // Without the socket a second start only shows its message, as it always did.
    if (raise->listen(station::raiseSocketPath(lock.path())))
        QObject::connect(raise, &station::RaiseServer::raiseRequested, window.get(), &MainWindow::bringToFront);

    window->Load_Config();
    window->Load_NMS_Interfaces();
    window->applyVariant(variant);
    window->startMonitoring();
    window->startTraps(options.trapPort);
    return window;
}
