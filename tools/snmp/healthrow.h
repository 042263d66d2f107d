#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What `status` prints and `serve` exposes about one element: its identity from the database and
// its health as the fleet monitor last judged it.
namespace snmptool {

struct HealthRow
{
    QString name;    // as the operator sees it, padding trimmed
    QString mac;     // colon form, 2E:8B:F2:00:1A:0C
    QString address; // management address polled ("snmpip"), empty when the record has none
    QString role;    // ENCODER or DECODER
    QString group;   // store::Element::group; empty: in no group
    QString state;   // one of stateNames()
    QString reason;  // one line
    bool up = false; // the element itself answered its last poll

    // The operator's marks (the operator state file), as in force at the time of the rows.
    struct Acknowledged
    {
        QString user;
        QDateTime time; // UTC
        QString note;   // as stored; shown through store::displayNote
    };
    struct InMaintenance
    {
        QString user;
        QDateTime start;
        std::optional<QDateTime> until; // nothing: until cleared
        QString note;
    };
    std::optional<Acknowledged> acknowledged; // only while the state is a problem
    std::optional<InMaintenance> maintenance;

    // The device's own counters at the last answer; absent before one, or when the role lacks them.
    std::optional<quint64> audioFramesOk;
    std::optional<quint64> audioFramesBad;
    std::optional<quint64> rxFramesBad;
    std::optional<quint64> ptpSyncOk;
    std::optional<quint64> ptpSyncBad;
};

// Every state, worst first.
const QStringList &stateNames();

// The monitoring-plugin exit status of a fleet: 2 for DOWN or WRONG DEVICE, else 1 for AUDIO LOST,
// SYNC, ERRORS or INCOMPLETE, else 3 when an element could not be judged (UNKNOWN), else 0.
// Elements in maintenance never count; acknowledged ones do unless `ignoreAcknowledged`.
enum StatusExit { StatusOk = 0, StatusWarning = 1, StatusCritical = 2, StatusUnknown = 3 };
StatusExit statusExit(const QList<HealthRow> &rows, bool ignoreAcknowledged = false);

} // namespace snmptool
