#pragma once

// What the push tests share: a station on a simulated device, the record as the station holds it
// after loading the panel's values, and the push run in its window.
#include "stationfixture.h"

#include "provisioning/panelvalues.h"
#include "provisioning/remotesavesnmp.h"
#include "provisioning/sendconfigurationhooks.h"

#include <QObject>
#include <QString>

#include <memory>

namespace devsim {
class Device;
}

class PushTestBase : public QObject
{
protected:
    // The station and the device on one loopback /24 of the program's own.
    PushTestBase(const char *stationAddress, const char *deviceAddress, quint16 snmpPort, quint16 delayPort);

    // Panels that load cleanly: the device's address, its gateway and peer in the same /24.
    provisioning::PanelValues encoderPanel() const;
    provisioning::PanelValues decoderPanel() const;

    // For the test's init() and cleanup() slots.
    void setUpPushTest();
    void tearDownPushTest();

    void writeRecord(const provisioning::PanelValues &panel);
    QString stored(const char *key) const;
    devsim::Device *startDevice(const QString &role, const QString &extra = {});
    provisioning::SendConfigurationHooks hooks();
    // The push in its window, as Save runs it once confirmed: the window shows each failed step as
    // it happens and then the tally (the fixture records the boxes). Counts the pauses.
    provisioning::PushOutcome pushInWindow(int *pauses = nullptr);

    std::unique_ptr<StationFixture> m_fx;
    QString m_path;
    provisioning::PanelValues m_panel;
    int m_refreshes = 0;

private:
    QString m_stationAddress;
    QString m_deviceAddress;
    quint16 m_snmpPort;
    quint16 m_delayPort;
};
