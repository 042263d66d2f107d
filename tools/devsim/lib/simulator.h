#pragma once

#include "device.h"
#include "deviceconfig.h"
#include "devicemodel.h"

#include "platform/udphub.h"

#include <QHash>
#include <QList>
#include <QObject>

class QTimer;

// Simulated Tramelon devices for tests, benchmarks and the tramelon-devsim command.
//
// In a test:
//     devsim::Simulator sim;
//     sim.setSnmpPort(16101);              // before adding devices; default 161
//     sim.setDelayPort(16102);             // default 2978
//     devsim::DeviceConfig config;
//     config.role = devsim::Role::Decoder;
//     config.address = "127.0.20.5";       // agent address; config.audioAddress for the responder
//     config.values = {{"name", "TX-HILLTOP"}, {"sfn", "1"}};
//     auto added = sim.addDevice(config);  // or sim.addDevice("decoder@127.0.20.5,name=TX-HILLTOP")
//     QVERIFY2(added.device, qPrintable(added.error));
//     added.device->faults().silent.insert(35);             // 35 now gets no answer
//     ... the station talks to 127.0.20.5 ...
//     QCOMPARE(sim.device("127.0.20.5")->valueText(35), "NEW NAME");
//
// Devices answer from the event loop of the creating thread, so the station's blocking exchange
// (which pumps events) works with devices in the same process.
namespace devsim {

class Simulator : public QObject
{
    Q_OBJECT
public:
    explicit Simulator(QObject *parent = nullptr);
    ~Simulator() override;

    static constexpr quint16 kDefaultSnmpPort = 161;
    static constexpr quint16 kDefaultDelayPort = 2978;

    // Ports, clock and restart delay apply to devices added afterwards. Delay port 0: devices
    // without a delay responder.
    void setSnmpPort(quint16 port) { m_snmpPort = port; }
    quint16 snmpPort() const { return m_snmpPort; }
    void setDelayPort(quint16 port) { m_delayPort = port; }
    quint16 delayPort() const { return m_delayPort; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setRestartDelayMs(int ms) { m_restartDelayMs = ms; }
    // Where devices send their traps: the trap destination (parameter 39) on this port, default 162.
    void setTrapPort(quint16 port) { m_trapPort = port; }
    quint16 trapPort() const { return m_trapPort; }
    // Every datagram in and out, with its decoded fields (the --trace output). Applies to all devices.
    void setTraceSink(Device::TraceSink sink);

    struct AddResult
    {
        Device *device = nullptr; // owned by the simulator
        QString error;            // why it was not added (bad value, address taken, port in use)
    };
    AddResult addDevice(const DeviceConfig &config);
    AddResult addDevice(const QString &spec); // "ROLE@ADDRESS[,key=value...]"
    void removeDevice(Device *device);

    // The device whose agent listens on `address` now (it follows an agent restart), or nullptr.
    Device *device(const QString &address) const;
    const QList<Device *> &devices() const { return m_devices; }

signals:
    void deviceReady(devsim::Device *device);
    void deviceWarning(devsim::Device *device, const QString &text);

private:
    platform::UdpHub m_hub; // every device's sockets
    quint16 m_snmpPort = kDefaultSnmpPort;
    quint16 m_delayPort = kDefaultDelayPort;
    Clock m_clock;
    int m_restartDelayMs = 1000;
    quint16 m_trapPort = Device::kDefaultTrapPort;
    Device::TraceSink m_trace;
    QList<Device *> m_devices;
    QTimer *m_faultWatch = nullptr; // turns fault changes into traps
    QHash<QString, Device *> m_byAddress;
};

// Raises the soft limit of open files to the hard limit (two sockets per device); returns the new soft limit.
long raiseFileLimit();

} // namespace devsim
