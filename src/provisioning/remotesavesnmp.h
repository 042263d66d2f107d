#pragma once

#include "provisioning/panelvalues.h"

#include <QObject>

#include <functional>

class QTimer;

namespace station {
class Station;
}

namespace provisioning {

struct PushStep;

// The push of a changed configuration: one verified set per changed parameter, each verified echo
// stored at once, a pause after each, and the tally for the operator.
class RemoteSaveSnmp : public QObject
{
    Q_OBJECT
public:
    RemoteSaveSnmp(station::Station &station, std::function<PanelValues()> readPanel, QObject *parent = nullptr);

    // The steps and the tally box; the caller refreshes the window afterwards.
    void Remote_Save_SNMP();

    // How many parameters the push will send: the panel's values that differ from the record.
    int plannedChanges() const;
    // The pause after each verified set, as the push waits it (for estimates).
    int setAllowedMs() const { return m_setAllowedMs; }

    // The pause after each verified set, 6000 ms; still scaled like every interval. Benchmarks set
    // 0 to see the push's own cost while the reply timeout keeps its length.
    void setSetAllowedMs(int ms) { m_setAllowedMs = ms; }

    // Sent in this push, and of those the ones the device took and the record now holds.
    quint8 MyLocalParamsToBeChanged = 0;
    quint8 MyLocalParamsSucceeded = 0;
    // Of those sent, the ones whose set, check and pause are over (taken or not).
    int stepsFinished = 0;

signals:
    void stepSent(const QString &label);
    void pauseStarted();
    void stepFinished();

private:
    void waitUntilSetAllowed();
    void recordWhatTheDeviceHolds(const QString &host, const QString &community, const QString &section,
                                  const PushStep &step);

    station::Station &m_station;
    std::function<PanelValues()> m_readPanel;
    QTimer *m_tmrSNMPSetAllowed;
    int m_setAllowedMs = 6000; // the device needs this long after a set before the next
};

} // namespace provisioning
