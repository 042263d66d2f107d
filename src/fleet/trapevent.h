#pragma once

#include "snmp/trapmessage.h"
#include "store/element.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace fleet {

// The element a trap is about, as the database names it.
struct TrapElement
{
    QString section;
    QString name;
    QString mac; // colon form
};

// Which element sent a trap, by its management address ("snmpip") as the one address reader
// takes it, so "127.0.88.021" in the record is the sender 127.0.88.21. Built from the database's
// element list and kept while that list is the same, so a flood of traps does not rebuild it for
// each one. Only reads: a trap never creates or changes a record.
class TrapSenderIndex
{
public:
    explicit TrapSenderIndex(QString databasePath = {});

    void setDatabasePath(const QString &path);
    QString databasePath() const { return m_path; }
    std::optional<TrapElement> find(const QString &address);
    // Forget what was read, so the next find builds the index again.
    void invalidate() { m_source = {}; m_built = false; }

private:
    void refresh();

    QString m_path;
    QList<store::Element> m_source; // the list the index was built from; the database hands out the same until the file changes
    bool m_built = false;
    QHash<quint32, TrapElement> m_byAddress;
};

// One received trap, in words, ready for the event log and the pane.
struct TrapEvent
{
    QDateTime time; // UTC
    QString source; // address:port the datagram came from
    QString sourceAddress; // the address alone: what a sender cannot forge, so limits go by it
    QString sender; // the address the element was looked up by
    std::optional<TrapElement> element;
    QString version;    // "v1 trap", "v2c trap", "v2c inform"
    QString community;  // as sent, quoted; shown, never trusted
    QString enterprise; // dotted, "(Korvalin)" for ours
    QString kind;       // "coldStart", "enterpriseSpecific 3", ...
    quint32 uptime = 0; // hundredths of a second
    bool restart = false; // coldStart or warmStart: the agent started again
    QStringList bindings;

    // "TX-HILLTOP [2E:8B:F2:00:00:15]" or "unknown sender 127.0.0.9".
    QString elementText() const;
    // One line: "coldStart from TX-HILLTOP [...]: parameter 35 (device name) = ...".
    QString summary() const;
    // Every fact, one per line.
    QStringList details() const;
};

// The address a trap speaks for: a v1 trap's agent address (unless 0.0.0.0, which says nothing),
// otherwise the datagram's source.
QString trapSenderAddress(const snmp::TrapMessage &trap, const QHostAddress &source);

TrapEvent makeTrapEvent(const snmp::TrapMessage &trap, const QHostAddress &source, quint16 sourcePort,
                        std::optional<TrapElement> element, const QDateTime &time);

} // namespace fleet

Q_DECLARE_METATYPE(fleet::TrapEvent)
