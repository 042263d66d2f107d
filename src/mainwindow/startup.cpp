#include "mainwindow/startup.h"

#include "mainwindow/disclaimerdialog.h"
#include "mainwindow/mainwindow.h"
#include "platform/messagebox.h"
#include "platform/profilefile.h"
#include "platform/settingsstore.h"
#include "station/instancelock.h"
#include "station/raisechannel.h"
#include "store/elementdatabase.h"

namespace mainwindow {

using namespace station;

std::unique_ptr<MainWindow> startStation(const StartupOptions &options, const store::ElementDatabase &database,
                                         station::InstanceLock &lock, const QString &databaseNotice)
{
    const ProgramVariant variant = variantFromArgument(options.argumentText);
    auto window = std::make_unique<MainWindow>(database);
    station::Station &station = window->station();
    station.GPSDOVersion = variant.gpsdo;
    station.LowLatencyOption = variant.lowLatency;
    if (options.snmpPort)
        station.setDeviceSnmpPort(*options.snmpPort);
    if (options.delayPort)
        station.setDeviceDelayPort(*options.delayPort);

    station.setLocalNmsIpAddress(
        platform::getSetting(QString::fromLatin1(platform::kSettingNmsIpAddress), QStringLiteral("0.0.0.0")));

    const station::InstanceLock::Outcome held = lock.acquire();
    if (held == station::InstanceLock::Outcome::HeldByAnother) {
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

    // The socket lives beside the lock: without a lock of our own there is no place for it.
    if (lock.isHeld()) {
        auto *raise = new station::RaiseServer(window.get());
        raise->setObjectName(QStringLiteral("raiseServer"));
        // Without the socket a second start only shows its message, as it always did.
        if (raise->listen(station::raiseSocketPath(lock.path())))
            QObject::connect(raise, &station::RaiseServer::raiseRequested, window.get(), &MainWindow::bringToFront);
    }
    if (held == station::InstanceLock::Outcome::CheckOff)
        platform::showExclamation(QStringLiteral("The check for another running station is off, so a second station "
                                                 "of yours would not be stopped: %1.")
                                      .arg(lock.problem()));

    // Copies of the database that writers killed part-way left behind hold its communities.
    platform::removeStaleCopies(database.path());

    window->Load_Config();
    window->Load_NMS_Interfaces();
    window->applyVariant(variant);
    window->startMonitoring();
    window->startTraps(options.trapPort);
    // Told once, when the station opens the database; after the traps' own line, since a port
    // they cannot bind is also in the event pane and this is not.
    const QString exposed = platform::readableByOthersNotice(database.path());
    QStringList notices;
    for (const QString &notice : {databaseNotice, exposed})
        if (!notice.isEmpty())
            notices << notice;
    if (!notices.isEmpty())
        window->setLastAction(notices.join(QStringLiteral("; ")));
    return window;
}

} // namespace mainwindow
