#pragma once

#include "deviceconfig.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

// One device's state and its answers, without sockets: an SNMPv1 agent over the parameters its
// role has, and the delay responder. Device (device.h) puts it on the network. The members live
// in one file per concern: devicemodel.cpp (creation and values), devicecounters.cpp (counters and
// wandering values), snmpagent.cpp and delayresponder.cpp.
namespace devsim {

// Milliseconds of a monotonic clock; counters and wandering values follow it. Tests may fix it.
using Clock = std::function<qint64()>;
Clock systemClock();

// Side effects of a request that the network side carries out after replying.
struct SnmpEffects
{
    bool applyAgent = false; // 50 was set to 1: restart the agent on the staged settings
    bool audioMoved = false; // 14 changed: the delay responder moves to the new address
};

struct SetEvent
{
    int parameter = 0;
    QString value; // as valueText() shows it after the set
};

class DeviceModel
{
public:
    // Fails (error text) when a starting value in `config` is not acceptable for its parameter.
    static std::optional<DeviceModel> create(const DeviceConfig &config, Clock clock, QString *error);

    Role role() const { return m_config.role; }
    QString mac() const { return m_mac; }
    QString readCommunity() const;  // as held: 8 bytes, "!"-padded
    QString writeCommunity() const;
    QString audioAddress() const { return valueText(14); }
    // The counters are brought up to now first, so a traffic fault changed through this reference
    // counts from this moment on, and what the counters reached stays.
    Faults &faults();
    const Faults &faults() const { return m_config.faults; }

    bool hasParameter(int parameter) const;
    // The value as the station shows it (MAC in colon form, text with the padding blanks trimmed,
    // numbers in decimal, addresses dotted); empty when the role has no such parameter.
    QString valueText(int parameter) const;
    // The value bytes the agent sends under the parameter's tag.
    QByteArray valueBytes(int parameter) const;
    std::uint8_t valueTag(int parameter) const;
    // Sets any parameter the role has, read-only ones included; returns an error text, empty on success.
    QString setValueText(int parameter, const QString &text);

    // Every set that a SetRequest made, in order.
    const QList<SetEvent> &setLog() const { return m_setLog; }
    void clearSetLog() { m_setLog.clear(); }

    // Staged agent settings take force (50 = 1, after the restart delay). The new agent address is
    // returned; the caller moves the agent there.
    QString applyStagedAgent();
    QString stagedAgentAddress() const { return valueText(48); }

    // SNMPv1: the reply to one datagram, or nothing when it gets no answer (malformed, not v1,
    // wrong community, a Set with the read-only community, a silent parameter).
    std::optional<QByteArray> handleSnmp(const QByteArray &datagram, SnmpEffects *effects = nullptr);

    // Delay responder: "GetDel" -> 61-byte reply; "S" + delay + servo and "RstStats" -> no reply.
    std::optional<QByteArray> handleDelay(const QByteArray &datagram);
    int additionalDelayNs() const { return m_additionalDelayNs; }
    void setAdditionalDelayNs(int ns) { m_additionalDelayNs = ns; }
    bool autoServo() const { return m_autoServo; }
    void setAutoServo(bool on) { m_autoServo = on; }
    int propagationDelayNs() const { return m_config.propagationDelayNs; }
    void setPropagationDelayNs(int ns) { m_config.propagationDelayNs = ns; }
    int jitterNs() const { return m_config.jitterNs; }
    void setJitterNs(int ns) { m_config.jitterNs = ns; }
    // Clears the traffic counters and the delay statistics (what "RstStats" does).
    void resetStatistics();

    // How long this datagram stops the agent (stall=N:MS): a SetRequest for a stalling parameter
    // gives the longest of its parameters' pauses; anything else 0.
    int stallMsFor(const QByteArray &datagram) const;

    // A random draw for drop=PERCENT: true when this request is to be dropped.
    bool shouldDrop();

private:
    DeviceModel(const DeviceConfig &config, Clock clock);
    qint64 now() const { return m_clock(); }
    void foldCounters() const;
    // Takes in traffic faults changed since the last read: the time so far counts at the old rates.
    void followFaultChanges() const;
    double counterRate(int parameter) const;
    std::uint32_t counterValue(int parameter) const;
    std::int32_t clockDifferenceNs() const;
    std::int32_t measuredDelayNs() const;
    std::int32_t servoCorrectionNs() const;
    void sampleDelays();
    QByteArray mutatedEcho(int parameter, const QByteArray &wanted) const;
    // Checks a SetRequest value: the bytes to hold, or nothing (badValue).
    std::optional<QByteArray> acceptValue(int parameter, std::uint8_t tag, const QByteArray &content) const;

    DeviceConfig m_config;
    Clock m_clock;
    QString m_mac;
    std::map<int, QByteArray> m_values; // held values of the static parameters
    // Counters: value = base + rate * (now - foldedAt); a rate change folds the time so far in.
    // Reads fold too when the faults changed, hence mutable.
    mutable std::map<int, double> m_counterBase;
    mutable qint64 m_foldedAt = 0;
    mutable Faults m_ratesFaults; // the faults the rates since m_foldedAt follow
    mutable bool m_faultsOpened = false; // faults() folded the counters: a change since is taken as made then
    qint64 m_startedAt = 0;
    QList<SetEvent> m_setLog;
    // Delay responder
    int m_additionalDelayNs = 0;
    bool m_autoServo = false;
    qint64 m_lastSampleAt = 0;
    qint64 m_sampleCount = 0;
    qint64 m_sampleSum = 0;
    std::int32_t m_sampleMin = 0;
    std::int32_t m_sampleMax = 0;
    QRandomGenerator m_random;
};

} // namespace devsim
