#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

// The traps a simulated device sends on its own, as SNMPv1 Trap-PDUs (RFC 1157 section 4.1.6)
// built with the simulator's BER writer. Enterprise 1.3.6.1.4.1.1507919.1; the enterprise-specific
// codes are the simulator's own choice, not a firmware's.
namespace devsim {

enum GenericTrap { ColdStart = 0, EnterpriseSpecific = 6 };

// Enterprise-specific codes: a fault switched on is odd, the same fault switched off the next even.
enum TrapCode {
    AudioLostOn = 1,
    AudioLostOff = 2,
    SyncLostOn = 3,
    SyncLostOff = 4,
    AudioErrorsOn = 5,
    AudioErrorsOff = 6,
    RxErrorsOn = 7,
    RxErrorsOff = 8,
    SyncErrorsOn = 9,
    SyncErrorsOff = 10,
};

struct Faults;

// One traffic fault as the device reports it: its codes, whether it is on, and the counter that
// shows it (bound into the trap with its value then).
struct FaultTrap
{
    const char *name;
    int onCode;
    int offCode;
    bool (*isOn)(const Faults &faults);
    int encoderCounter; // 0: the role has none
    int decoderCounter;
};
const QList<FaultTrap> &faultTraps();

struct TrapBinding
{
    int parameter = 0; // 1.3.6.1.4.1.1507919.1.parameter.0
    std::uint8_t tag = 0;
    QByteArray value;
};

QByteArray buildV1Trap(const QByteArray &community, const QByteArray &agentAddress, int generic, int specific,
                       std::uint32_t uptimeHundredths, const QList<TrapBinding> &bindings);

} // namespace devsim
