/*
 * Builds one audit entry per set from an element's record and the parameter catalogue, appends it
 * as a synced JSON line to a rotating file beside the database, and mirrors it to the station's
 * event pane. A sender first asks refusal(), and sends nothing while it is non-empty. It then
 * builds the entry with entryFor or entryForDelay before sending, fills in the outcome afterwards,
 * and passes it to record(). readAuditLog reads the rotated files and the current one back, oldest
 * first.
 */
#include "provisioning/auditlog.h"

#include "fleet/eventlog.h"
#include "platform/fileguard.h"
#include "platform/lineappend.h"
#include "snmp/catalogue.h"
#include "snmp/snmpengine.h"
#include "station/fleetservices.h"
#include "station/station.h"
#include "store/element.h"
#include "store/elementrecord.h"

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace provisioning {

namespace {

// Every read and write of the log goes through this: rotation at kRotateBytes, kKeep old files
// kept, and the last flag asks for each line to be synced.
platform::LineFile lineFile(const QString &path)
{
    // Synced: the line is on disk before the next set goes out.
    return {path, AuditLog::kRotateBytes, AuditLog::kKeep, true};
}

} // namespace

// An empty program name falls back to the running application's name, so forStation's empty
// argument records that name.
AuditLog::AuditLog(const store::ElementDatabase &database, QString program, fleet::EventLog *events)
    : m_path(pathFor(database.path()))
    , m_program(program.isEmpty() ? QCoreApplication::applicationName() : std::move(program))
    , m_events(events)
{
}

AuditLog AuditLog::forStation(station::Station &station)
{
    return AuditLog(station.database(), {}, &station.fleet().eventLog());
}

// A verified set wins over any cause: verified but not stored gives NotStored. Otherwise a device
// that answered, or sent an unreadable reply, is NotTaken; every local failure (busy, bad host or
// value, local address or port) is NotSent.
AuditOutcome auditOutcomeOfSet(const snmp::Exchange &reply, bool verified, bool stored)
{
    using Cause = snmp::Exchange::Cause;
    if (verified)
        return stored ? AuditOutcome::Done : AuditOutcome::NotStored;
    switch (reply.cause) {
    case Cause::Answered:
    case Cause::Unreadable:
        return AuditOutcome::NotTaken;
    case Cause::Refused:
        return AuditOutcome::Refused;
    case Cause::NoAnswer:
        return AuditOutcome::NoAnswer;
    case Cause::Busy:
    case Cause::BadHost:
    case Cause::BadValue:
    case Cause::BadLocalAddress:
    case Cause::LocalPortInUse:
    case Cause::LocalPortUnusable:
        break;
    }
    return AuditOutcome::NotSent;
}

QString AuditLog::pathFor(const QString &databasePath)
{
    // Named as the operator state file is (store::operatorStatePath): nms.ini -> nms-audit.jsonl.
    const QFileInfo info(databasePath);
    // completeBaseName drops only the last suffix, so "nms.ini" gives "nms-audit.jsonl". A name
    // with nothing before its suffix, such as ".ini", keeps the whole name and gives
    // ".ini-audit.jsonl".
    const QString base = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    return info.absoluteDir().filePath(base + QLatin1String(kSuffix));
}

QString AuditLog::refusal() const
{
    // Checks that a line could be appended now, using the same rotation and sync settings that
    // record() uses.
    const auto failed = platform::checkAppendable(lineFile(m_path));
    if (!failed)
        return {};
    return QCoreApplication::translate("provisioning::AuditLog",
                                       "The audit log %1 cannot be written (%2), so nothing has been sent.")
        .arg(m_path, failed->text());
}

AuditEntry AuditLog::entryFor(const store::Element &element, int parameter, const QString &newValue) const
{
    AuditEntry e = baseEntry(element);
    // The SNMP address, not the audio "ip" that entryForDelay uses.
    e.address = element.stored(store::key::snmpip).value_or(QString());
    e.parameter = parameter;
    const snmp::catalogue::Parameter *known = snmp::catalogue::find(quint8(parameter));
    // The old value and key are filled only when the catalogue knows the parameter and gives it a
    // record key; otherwise both stay empty. A missing stored value is logged as the record's
    // default.
    if (known && known->key) {
        e.key = QString::fromLatin1(known->key);
        e.oldValue = element.stored(known->key).value_or(store::recordDefault(e.key));
    }
    if (const char *meaning = snmp::catalogue::meaning(quint8(parameter)))
        e.meaning = QString::fromLatin1(meaning);
    e.newValue = newValue;
    // A community is a password: the log says that one was set, never what it was or became.
    if (parameter == snmp::catalogue::ReadCommunity || parameter == snmp::catalogue::WriteCommunity) {
        // Both values are overwritten after newValue is set, so neither the stored community nor
        // the typed one reaches the file or the pane.
        e.oldValue = e.newValue = QStringLiteral("(not recorded)");
    }
    return e;
}

AuditEntry AuditLog::entryForDelay(const store::Element &element, int delayPosition, bool autoServo) const
{
    AuditEntry e = baseEntry(element);
    // The parameter stays unset: this change goes by the delay protocol, not by an SNMP parameter
    // number.
    e.address = element.stored(store::key::ip).value_or(QString());
    e.key = QString::fromLatin1(store::key::dly);
    e.meaning = QStringLiteral("SFN additional delay (100 ns steps)");
    e.oldValue = element.stored(store::key::dly).value_or(store::recordDefault(e.key));
    e.newValue = QString::number(delayPosition);
    e.detail = autoServo ? QStringLiteral("auto servo on") : QStringLiteral("auto servo off");
    return e;
}

AuditEntry AuditLog::baseEntry(const store::Element &element) const
{
    AuditEntry e;
    e.time = QDateTime::currentDateTimeUtc();
    // The login is looked up from the process's real user id on each entry.
    e.user = platform::userName(::getuid());
    e.program = m_program;
    e.mac = element.mac;
    e.name = element.name.trimmed();
    return e;
}

QString AuditLog::record(const AuditEntry &entry) const
{
    // The pane gets the line before the file is written, so a change whose line is lost still
    // shows there.
    if (m_events) {
        fleet::Event event;
        event.time = entry.time;
        event.kind = QStringLiteral("change");
        event.element = entry.name.isEmpty() ? entry.mac : entry.name;
        event.mac = entry.mac;
        event.text = entry.summary();
        m_events->append(event);
    }
    const auto failed = platform::appendWholeLine(lineFile(m_path), entry.toLine());
    if (!failed)
        return {};
    return QCoreApplication::translate("provisioning::AuditLog",
                                       "The audit log %1 could not be written (%2): this change to %3 is not in it.")
        .arg(m_path, failed->text(), entry.name.isEmpty() ? entry.mac : entry.name);
}

void tellElementEvent(station::Station &station, const QString &kind, const store::Element &element)
{
    fleet::Event event;
    event.time = QDateTime::currentDateTimeUtc();
    event.kind = kind;
    // A name that is blank after trimming is shown as the MAC. This line goes only to the event
    // log, never to the audit file.
    event.element = element.name.trimmed().isEmpty() ? element.mac : element.name.trimmed();
    event.mac = element.mac;
    event.text = QStringLiteral("%1 by %2: %3 at %4")
                     .arg(kind, platform::userName(::getuid()), store::roleCaption(element.role),
                          element.stored(store::key::snmpip).value_or(QString()));
    station.fleet().eventLog().append(event);
}

AuditReading readAuditLog(const QString &path, const QString &mac)
{
    AuditReading reading;
    QStringList files;
    // Rotated files are read from .4 down to .1 and then the current file, so the entries come out
    // oldest first.
    for (int n = AuditLog::kKeep; n >= 1; --n)
        files << platform::rotatedLinePath(path, n);
    files << path;
    for (const QString &name : files) {
        QFile file(name);
        if (!file.exists())
            continue;
        // A file that exists but cannot be opened sets the error; a later failure replaces it. The
        // remaining files are still read.
        if (!file.open(QIODevice::ReadOnly)) {
            reading.error = QStringLiteral("%1 cannot be read: %2").arg(name, file.errorString());
            continue;
        }
        readAuditLines(file.readAll(), mac, reading);
    }
    return reading;
}

} // namespace provisioning
