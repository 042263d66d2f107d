/*
 * Owns the simulated devices, builds each one from a spec string or a config using the ports,
 * clock, restart delay, trap port and trace sink set beforehand, and keeps an address index. That
 * index follows agent restarts through each device's addressChanged signal. A 100 ms timer asks
 * every device to report fault changes. Removal takes the device out of both the list and every
 * index entry that points at it before deleting it, and a device whose start fails is removed the
 * same way.
 */
#include "simulator.h"

#include "platform/filelimit.h"

#include <QTimer>


namespace devsim {

Simulator::Simulator(QObject *parent)
    : QObject(parent)
    , m_faultWatch(new QTimer(this))
{
    // Every 100 ms each listed device reports its fault changes; std::as_const keeps the range-for
    // from detaching the shared QList.
    m_faultWatch->setInterval(100);
    connect(m_faultWatch, &QTimer::timeout, this, [this] {
        for (Device *device : std::as_const(m_devices))
            device->reportFaultChanges();
    });
    m_faultWatch->start();
}

Simulator::~Simulator()
{
    // Before the hub their sockets are on.
    qDeleteAll(m_devices);
}

void Simulator::setTraceSink(Device::TraceSink sink)
{
    m_trace = std::move(sink);
    // Devices already added get the new sink here; devices added later get it in addDevice.
    for (Device *d : std::as_const(m_devices))
        d->setTraceSink(m_trace);
}

Simulator::AddResult Simulator::addDevice(const QString &spec)
{
    const ParsedDevice parsed = parseDevice(spec);
    if (!parsed.config)
        return {nullptr, parsed.error};
    return addDevice(*parsed.config);
}

Simulator::AddResult Simulator::addDevice(const DeviceConfig &config)
{
    // The check comes before the model is built, so a duplicate address never creates a model or a
    // Device.
    if (m_byAddress.contains(config.address))
        return {nullptr, QStringLiteral("another simulated device already listens on %1").arg(config.address)};
    QString error;
    auto model = DeviceModel::create(config, m_clock, &error);
    if (!model)
        return {nullptr, error};
    auto *device = new Device(std::move(*model), m_hub, m_snmpPort, m_delayPort, this);
    device->setRestartDelayMs(m_restartDelayMs);
    device->setTrapPort(m_trapPort);
    device->setTraceSink(m_trace);
    connect(device, &Device::ready, this, &Simulator::deviceReady);
    connect(device, &Device::warning, this, [this, device](const QString &text) { emit deviceWarning(device, text); });
    // On an agent restart the old key is dropped only if it still maps to this device, so another
    // device that has since taken that address keeps its entry.
    connect(device, &Device::addressChanged, this, [this](Device *d, const QString &old) {
        if (m_byAddress.value(old) == d)
            m_byAddress.remove(old);
        m_byAddress.insert(d->address(), d);
    });
    // Registered before start() so a deviceReady handler can already look the device up.
    m_devices.append(device);
    m_byAddress.insert(config.address, device);
    error = device->start();
    // A failed start is undone through removeDevice, which also deletes the device, so the caller
    // gets only the error.
    if (!error.isEmpty()) {
        removeDevice(device);
        return {nullptr, error};
    }
    return {device, {}};
}

void Simulator::removeDevice(Device *device)
{
    if (!device || !m_devices.removeOne(device))
        return;
    // Every key that maps to the device is erased, so no entry is left pointing at the deleted
    // object under any address.
    for (auto it = m_byAddress.begin(); it != m_byAddress.end();) {
        if (it.value() == device)
            it = m_byAddress.erase(it);
        else
            ++it;
    }
    delete device;
}

Device *Simulator::device(const QString &address) const
{
    // Surrounding whitespace is trimmed before the lookup; an unknown address gives nullptr.
    return m_byAddress.value(address.trimmed(), nullptr);
}

long raiseFileLimit()
{
    return platform::raiseFileLimit();
}

} // namespace devsim
