/*
 * Runs discovery over an address range and shows what answered. runDiscover checks the range,
 * reads the element database when it exists, asks every address through provisioning::Discovery,
 * and marks each answer as new, enrolled or moved against the stored elements. The list goes to
 * out as an aligned table or as JSON, while counts and errors go to err. With --enrol, each new
 * device is then probed and stored, one after another, through a provisioning::ElementProbe built
 * on one SnmpEngine and the same database.
 */
#include "discovercommand.h"

#include "provisioning/elementprobe.h"
#include "snmp/snmpengine.h"
#include "station/startupoptions.h"
#include "store/elementdatabase.h"
#include "store/elementrole.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace snmptool {

namespace {

using provisioning::DiscoveredDevice;
using provisioning::Enrolment;

// Returns the short status word used in JSON. The final return covers an enrolment value outside
// the three cases.
QString statusText(const DiscoveredDevice &device)
{
    switch (device.enrolment) {
    case Enrolment::New:
        return QStringLiteral("new");
    case Enrolment::Enrolled:
        return QStringLiteral("enrolled");
    case Enrolment::Moved:
        return QStringLiteral("moved");
    }
    return {};
}

// Returns the table's status, which for a moved device also names the address it was enrolled at,
// or "no address" when none was stored.
QString statusColumn(const DiscoveredDevice &device)
{
    if (device.enrolment != Enrolment::Moved)
        return statusText(device);
    return QStringLiteral("moved (enrolled at %1)")
        .arg(device.enrolledAddress.isEmpty() ? QStringLiteral("no address") : device.enrolledAddress);
}

// Without --database, the station's own default, as probe finds it.
QString databasePath(const DiscoverOptions &options, QTextStream &err)
{
    if (!options.database.isEmpty())
        return options.database;
    // A notice from prepareDefaultDatabase is printed but does not stop the command.
    const station::DefaultDatabase chosen = station::prepareDefaultDatabase();
    if (!chosen.notice.isEmpty())
        err << "tramelon-snmp: " << chosen.notice << "\n";
    return chosen.path;
}

} // namespace

// The header row is part of rows, so each column is at least as wide as its heading.
QString discoveryTable(const QList<DiscoveredDevice> &devices)
{
    QList<QStringList> rows = {{QStringLiteral("ADDRESS"), QStringLiteral("MAC"), QStringLiteral("ROLE"),
                                QStringLiteral("NAME"), QStringLiteral("STATUS")}};
    for (const DiscoveredDevice &d : devices)
        rows.append({d.addressText(), d.mac, store::roleCaption(d.role), d.name, statusColumn(d)});
    // Widths are measured over all rows first. Each cell except the last is then padded to its
    // column's width plus two spaces; for example, a widest ADDRESS of 12 characters pads that
    // column to 14. The last column is left unpadded, so lines carry no trailing spaces.
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList &row : rows)
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    QString text;
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        text += line + QLatin1Char('\n');
    }
    return text;
}

// status holds the bare word even for moved devices, and enrolled_address is added only for them.
QByteArray discoveryJson(const QList<DiscoveredDevice> &devices)
{
    QJsonArray array;
    for (const DiscoveredDevice &d : devices) {
        QJsonObject object{{QStringLiteral("address"), d.addressText()},
                           {QStringLiteral("mac"), d.mac},
                           {QStringLiteral("name"), d.name},
                           {QStringLiteral("role"), store::roleCaption(d.role)},
                           {QStringLiteral("status"), statusText(d)}};
        if (d.enrolment == Enrolment::Moved)
            object.insert(QStringLiteral("enrolled_address"), d.enrolledAddress);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

int runDiscover(const DiscoverOptions &options, QTextStream &out, QTextStream &err)
{
    // A refused range ends with 2 before the database is read or anything is sent.
    const provisioning::RangeResult range = provisioning::parseRange(options.range, options.force);
    if (!range.range) {
        err << "tramelon-snmp: refused before sending: " << range.error << "\n";
        return 2;
    }
    const QString path = databasePath(options, err);
    const store::ElementDatabase database(path);
    QList<store::Element> elements;
    // A database that is not there yet enrols nothing; one that cannot be read must not make
    // every device look new.
    if (QFileInfo::exists(path)) {
        if (const QString why = database.readExisting(elements); !why.isEmpty()) {
            err << "tramelon-snmp: " << path << ": " << why << "\n";
            return 1;
        }
    }

    provisioning::Discovery discovery;
    discovery.setDevicePort(options.port);
    discovery.setLocalAddress(options.local);
    provisioning::DiscoveryResult result = discovery.run(*range.range, options.community);
    // Enrolment is decided here against the stored elements, which are empty when the file does
    // not exist.
    provisioning::markEnrolment(result.devices, elements);
    if (options.json)
        out << discoveryJson(result.devices);
    else
        out << discoveryTable(result.devices);
    // Flushed before the summary, so the list appears first when out and err share a terminal.
    out.flush();
    const auto count = [&](Enrolment e) {
        return std::count_if(result.devices.begin(), result.devices.end(),
                             [e](const DiscoveredDevice &d) { return d.enrolment == e; });
    };
    // The summary goes to err, leaving out with the table or JSON alone. For example: "asked 254
    // of 254 addresses in 3.1 s: 5 answered (2 new, 3 enrolled, 0 moved)".
    err << "tramelon-snmp: asked " << result.asked << " of " << range.range->count() << " addresses in "
        << QString::number(result.elapsedMs / 1000.0, 'f', 1) << " s: " << result.devices.size() << " answered ("
        << count(Enrolment::New) << " new, " << count(Enrolment::Enrolled) << " enrolled, "
        << count(Enrolment::Moved) << " moved)";
    if (result.otherFamily > 0)
        err << ", " << result.otherFamily << " of another family";
    if (result.ignored > 0)
        err << ", " << result.ignored << " datagrams ignored";
    err << "\n";
    // This check comes after the summary, so the counts of a run that ended in error are still
    // shown.
    if (!result.ok()) {
        err << "tramelon-snmp: " << result.error << "\n";
        return 1;
    }
    // Unsent requests looked like silence: the list may miss devices.
    if (result.unsent > 0) {
        err << "tramelon-snmp: " << result.unsent << " requests not sent, first: " << result.sendError << "\n";
        return 1;
    }
    // Enrolment runs only after a complete discovery. Without --enrol, a clean run ends with 0.
    if (!options.enrol)
        return 0;

    bool allEnrolled = true;
    snmp::SnmpEngine engine;
    engine.setDevicePort(options.port);
    engine.setLocalAddress(options.local);
    provisioning::ElementProbe probe(engine, database);
    provisioning::ElementProbe::Observer observer;
    observer.status = [&out](const QString &status) {
        out << status << "\n";
        out.flush();
    };
    // Only new devices are probed, one at a time. A failure is remembered and the loop goes on to
    // the rest.
    for (const DiscoveredDevice &device : std::as_const(result.devices)) {
        if (device.enrolment != Enrolment::New)
            continue;
        out << "Enrolling " << device.addressText() << " " << device.mac << "\n";
        const provisioning::ProbeResult probed = probe.run(device.addressText(), options.community, observer);
        // A store error is reported on its own line, while success is judged by probed.succeeded()
        // alone.
        if (!probed.storeError.isEmpty())
            err << "tramelon-snmp: " << probed.storeError << "\n";
        allEnrolled = allEnrolled && probed.succeeded();
    }
    return allEnrolled ? 0 : 1;
}

} // namespace snmptool
