#pragma once

#include "store/elementdatabase.h"

#include <QString>

#include <functional>

namespace snmp {
class SnmpEngine;
struct Exchange;
}

// What Save changes and the agent settings share about a set that did not verify: why it failed,
// in the operator's words, and the one read back that lets the record follow the device.
namespace provisioning {

// Where the sets of one push or one click go, read from the record once.
struct SetTarget
{
    QString host;      // "snmpip"
    QString community; // "snmprw"
    QString section;
};

// Why a set did not verify: the exchange's reason ("no answer from 127.0.73.124", "refused by the
// device (badValue)", "local port 2979 on 0.0.0.0 is in use"), or the other value the device echoed.
QString setFailureCause(const snmp::Exchange &reply);

// What the read back after a failed set found.
struct ReadBack
{
    enum class Result {
        NotRead,       // the device did not answer the read either: the record stays as it was
        AlreadyStored, // it holds what the record holds
        Recorded,      // it holds something else, which the record now holds too
        NotRecorded,   // it holds something else, and the record could not be written
    };
    Result result = Result::NotRead;
    QString held;       // the record's form of what the device answered
    QString storeError; // NotRecorded: names the file and the reason

    // A line for the operator when the record changed or should have; empty otherwise.
    QString text() const;
};

// A set without an answer, or answered otherwise, may still have been applied (a device that
// paused answers late, after the wait). One read tells what the device holds now, and the record
// follows it, so a reloaded panel shows the truth and the next change sends again what is still
// missing. `recordForm` turns the answer into what the record keeps under `key`.
[[nodiscard]] ReadBack readBackAfterFailedSet(snmp::SnmpEngine &engine, const store::ElementDatabase &database,
                                              const SetTarget &target, quint8 parameter, const QString &key,
                                              const std::function<QString(const QString &held)> &recordForm);

// The same, with the read already made (`reply`, answered or not): what the record then holds.
// For callers that ask the device on another thread and write the record on one.
[[nodiscard]] ReadBack recordReadBack(const store::ElementDatabase &database, const SetTarget &target,
                                      const QString &key, const snmp::Exchange &reply,
                                      const std::function<QString(const QString &held)> &recordForm);

} // namespace provisioning
