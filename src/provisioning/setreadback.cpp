/*
 * Turns a set that did not verify into the operator's words and lets the element's record follow
 * what one more read of the parameter finds. readBackAfterFailedSet makes that read and hands the
 * reply to recordReadBack, which also accepts a reply taken elsewhere; ReadBack::text speaks only
 * when the record was written or should have been.
 */
#include "provisioning/setreadback.h"

#include "snmp/snmpengine.h"

#include <QCoreApplication>

namespace provisioning {

namespace {

// Every operator text here is translated under the one context "provisioning".
QString tr(const char *text)
{
    return QCoreApplication::translate("provisioning", text);
}

} // namespace

QString setFailureCause(const snmp::Exchange &reply)
{
    // An answer that failed to verify is reported by quoting the value it carried; without one,
    // the exchange's own reason stands.
    if (reply.answered())
        return tr("the device answered \"%1\"").arg(reply.value);
    return reply.reason;
}

QString ReadBack::text() const
{
    switch (result) {
    case Result::NotRead:
    // Neither case touched the record, so the operator is told nothing more.
    case Result::AlreadyStored:
        return {};
    case Result::Recorded:
        return tr("The device holds \"%1\" now; the local database now holds it too.").arg(held.trimmed());
    case Result::NotRecorded:
        return tr("The device holds \"%1\" now, but the local database could not be written:\n%2")
            .arg(held.trimmed(), storeError);
    }
    return {};
}

ReadBack readBackAfterFailedSet(snmp::SnmpEngine &engine, const store::ElementDatabase &database,
                                const SetTarget &target, quint8 parameter, const QString &key,
                                const std::function<QString(const QString &held)> &recordForm)
{
    return recordReadBack(database, target, key, engine.get(target.host, target.community, parameter), recordForm);
}

ReadBack recordReadBack(const store::ElementDatabase &database, const SetTarget &target, const QString &key,
                        const snmp::Exchange &reply, const std::function<QString(const QString &held)> &recordForm)
{
    ReadBack readBack;
    if (!reply.answered())
        return readBack;
    // Without an answer the result stays NotRead and `held` stays empty; otherwise the answer is
    // put in the record's form first, so the comparison and the write both use what the record
    // keeps.
    readBack.held = recordForm(reply.value);
    // Compared as the record is read, blanks around a value ignored: a name is kept padded to 16.
    if (readBack.held.trimmed() == database.element(target.section).stored(key.toLatin1().constData()).value_or(QString())) {
        readBack.result = ReadBack::Result::AlreadyStored;
        return readBack;
    }
    // Only a value that differs is written, and it is written untrimmed, padding kept; the store's
    // error text is carried for NotRecorded.
    const store::StoreResult written = database.write(target.section, key, readBack.held);
    readBack.result = written ? ReadBack::Result::Recorded : ReadBack::Result::NotRecorded;
    readBack.storeError = written.error;
    return readBack;
}

} // namespace provisioning
