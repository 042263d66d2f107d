#pragma once

// What the agent settings tests share: a station on a simulated DECODER whose record holds the
// agent's settings, the dialog's fields and its Modify button.
#include "stationfixture.h"

#include "provisioning/agentsettings.h"

#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace devsim {
class Device;
}

class AgentTestBase : public QObject
{
protected:
    // The station and the device on one loopback /24 of the program's own.
    AgentTestBase(const char *stationAddress, const char *deviceAddress, quint16 snmpPort, quint16 delayPort);

    // The agent settings the record holds at start: the device's address, its mask, gateway, DNS
    // and trap destination in the same /24.
    provisioning::AgentFields storedFields() const;
    // The parameters the device was set, in order.
    static QList<int> setParameters(const devsim::Device *device);

    // For the test's init() and cleanup() slots.
    void setUpAgentTest();
    void tearDownAgentTest();

    devsim::Device *startDevice(const QString &extra = {});
    void writeRecord(const provisioning::AgentFields &fields);
    QString stored(const char *key) const;
    QLineEdit *field(QWidget &dialog, const char *name) const;
    void clickModify(QWidget &dialog);

    std::unique_ptr<StationFixture> m_fx;
    QString m_path;

private:
    QString m_stationAddress;
    QString m_deviceAddress;
    quint16 m_snmpPort;
    quint16 m_delayPort;
};
