#include "provisioning/remotesavesnmp.h"

#include "platform/messagebox.h"
#include "platform/timing.h"
#include "provisioning/pushplan.h"
#include "station/station.h"
#include "store/elementrecord.h"

#include <QEventLoop>
#include <QTimer>

namespace provisioning {

namespace {

QString storedDefault(const PushStep &step)
{
    const snmp::catalogue::Parameter *parameter = snmp::catalogue::find(step.number);
    return parameter && parameter->key ? store::recordDefault(QString::fromLatin1(parameter->key)) : QString();
}

} // namespace

RemoteSaveSnmp::RemoteSaveSnmp(station::Station &station, std::function<PanelValues()> readPanel, QObject *parent)
    : QObject(parent)
    , m_station(station)
    , m_readPanel(std::move(readPanel))
    , m_tmrSNMPSetAllowed(new QTimer(this))
{
    m_tmrSNMPSetAllowed->setObjectName(QStringLiteral("tmrSNMPSetAllowed"));
    m_tmrSNMPSetAllowed->setSingleShot(true);
}

void RemoteSaveSnmp::Remote_Save_SNMP()
{
    const store::ElementDatabase &database = m_station.database();
    const QString section = store::Encode_MAC(m_readPanel().elementMac);
    const QString host = database.read(section, QString::fromLatin1(store::key::snmpip),
                                       QString::fromLatin1(store::kDefaultSnmpIpForDevice));
    const QString community = database.read(section, QString::fromLatin1(store::key::snmprw),
                                            QString::fromLatin1(store::kDefaultSnmpRwForDevice));
    MyLocalParamsToBeChanged = 0;
    MyLocalParamsSucceeded = 0;
    stepsFinished = 0;
    const auto finishStep = [this] {
        ++stepsFinished;
        emit stepFinished();
    };

    for (const PushStep &step : pushSteps()) {
        // The panel is read afresh at every step: the TX type of the moment picks 8a or 8b.
        const PanelValues panel = m_readPanel();
        if (!step.applies(panel))
            continue;
        const QString key = QString::fromLatin1(step.key);
        const QString value = step.panelValue(panel);
        if (!differsFromStored(step, value, database.read(section, key, storedDefault(step))))
            continue;

        ++MyLocalParamsToBeChanged;
        const QString failure = tr(step.failureMessage);
        if (unsendable(step, value)) {
            platform::showCritical(failure);
            finishStep();
            continue;
        }
        emit stepSent(QString::fromLatin1(step.label));
        const QString echo = m_station.engine().SetSNMP(host, community, step.number, step.setType, value);
        // Compared with the control as it is now, not as it was when the set went out.
        if (!echoMatches(step, step.panelValue(m_readPanel()), echo)) {
            recordWhatTheDeviceHolds(host, community, section, step);
            platform::showCritical(failure);
            finishStep();
            continue;
        }
        const store::StoreResult stored = database.write(section, key, storedForm(step, echo));
        if (stored)
            ++MyLocalParamsSucceeded;
        else
            platform::showCritical(tr("The device has taken the new value, but the local database could not be "
                                      "written, so it still holds the old one:\n%1")
                                       .arg(stored.error));
        waitUntilSetAllowed(); // the device was changed either way
        finishStep();
    }

    if (MyLocalParamsToBeChanged == 0)
        platform::showInformation(tr("No changes found. Nothing to apply."));
    else if (MyLocalParamsSucceeded == MyLocalParamsToBeChanged)
        platform::showInformation(tr("SUCCESS! %1 parameter changes applied.").arg(MyLocalParamsSucceeded));
    else
        platform::showCritical(tr("Some errors occured. Only %1 of %2 parameters changes applied.")
                                   .arg(MyLocalParamsSucceeded)
                                   .arg(MyLocalParamsToBeChanged));
}

// A set without an answer, or answered otherwise, may still have been applied (a device that
// paused answers late, after the wait). One read tells what the device holds now, and the record
// follows it, so the panel reloaded after the push shows the truth and the next push sends again
// what is still missing. A device that stays silent leaves the record as it was.
void RemoteSaveSnmp::recordWhatTheDeviceHolds(const QString &host, const QString &community, const QString &section,
                                              const PushStep &step)
{
    const QString held = m_station.engine().GetSNMP(host, community, step.number);
    if (held.isEmpty())
        return;
    const store::ElementDatabase &database = m_station.database();
    const QString key = QString::fromLatin1(step.key);
    const QString form = storedForm(step, held);
    if (form == database.read(section, key))
        return;
    // A record that cannot be written keeps its old value; the step is reported failed anyway.
    database.write(section, key, form);
}

int RemoteSaveSnmp::plannedChanges() const
{
    const store::ElementDatabase &database = m_station.database();
    const PanelValues panel = m_readPanel();
    const QString section = store::Encode_MAC(panel.elementMac);
    return int(changedSteps(panel, [&](const PushStep &step) {
                   return database.read(section, QString::fromLatin1(step.key), storedDefault(step));
               }).size());
}

void RemoteSaveSnmp::waitUntilSetAllowed()
{
    emit pauseStarted();
    QEventLoop loop;
    connect(m_tmrSNMPSetAllowed, &QTimer::timeout, &loop, &QEventLoop::quit);
    m_tmrSNMPSetAllowed->start(platform::pauseInterval(m_setAllowedMs));
    loop.exec();
}

} // namespace provisioning
