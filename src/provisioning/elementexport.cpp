/*
 * Renders a list of store elements as CSV or as indented JSON, with the same columns and an
 * optional state per element, and writes the bytes to a file as a whole. Both writers share
 * helpers that turn an element's address and key lists into text, and the CSV writer also escapes
 * each field. formatForPath only picks between the two writers, and writeElementList takes the
 * bytes from either one.
 */
#include "provisioning/elementexport.h"

#include "platform/atomicfile.h"
#include "platform/dottedquad.h"
#include "platform/fileguard.h"
#include "store/elementrole.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace provisioning {

namespace {

// An element without an SNMP address yields an empty field rather than a placeholder, in both CSV
// and JSON.
QString addressText(const store::Element &element)
{
    return element.snmpAddress ? platform::dottedQuadText(*element.snmpAddress) : QString();
}

QStringList missingKeys(const store::Element &element)
{
    QStringList keys;
    for (const char *key : element.missing)
        keys << QString::fromLatin1(key);
    return keys;
}

QStringList damagedKeys(const store::Element &element)
{
    QStringList keys;
    for (const store::DamagedKey &damaged : element.damaged)
        keys << QString::fromLatin1(damaged.key);
    return keys;
}

// The formula guard runs before quoting, so the apostrophe ends up inside the quotes. Example:
// -1,2 becomes '-1,2, and because it holds a comma it is written as "'-1,2".
QString csvField(QString value)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!value.isEmpty() && formulaStarts.contains(value.front()))
        value.prepend(QLatin1Char('\''));
    if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\n'))
        || value.contains(QLatin1Char('\r'))) {
        value.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + value + QLatin1Char('"');
    }
    return value;
}

} // namespace

QByteArray elementsCsv(const QList<store::Element> &elements, const QStringList *states)
{
    // The header gets a state column only when states are given, so it matches the extra field on
    // each row.
    QString text = QStringLiteral("section,mac,name,role,address,sfn,missing,damaged,group");
    text += states ? QStringLiteral(",state\r\n") : QStringLiteral("\r\n");
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const store::Element &e = elements[i];
        QStringList fields = {e.section,
                              e.mac,
                              e.name,
                              store::roleCaption(e.role),
                              addressText(e),
                              e.sfn ? QStringLiteral("1") : QStringLiteral("0"),
                              missingKeys(e).join(QLatin1Char(' ')),
                              damagedKeys(e).join(QLatin1Char(' ')),
                              e.group};
        // QStringList::value returns an empty string past the end, so a states list shorter than
        // elements leaves the remaining rows with an empty state instead of failing.
        if (states)
            fields << states->value(i);
        QStringList quoted;
        for (const QString &field : fields)
            quoted << csvField(field);
        text += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    // The text is built as a QString and encoded to UTF-8 once, at the end.
    return text.toUtf8();
}

QByteArray elementsJson(const QList<store::Element> &elements, const QStringList *states)
{
    QJsonArray array;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const store::Element &e = elements[i];
        QJsonArray damaged;
        // Unlike the CSV, which lists only key names, the JSON keeps each damaged key together
        // with its stored value.
        for (const store::DamagedKey &d : e.damaged)
            damaged.append(QJsonObject{{QStringLiteral("key"), QString::fromLatin1(d.key)},
                                       {QStringLiteral("stored"), d.stored}});
        // Here sfn is a JSON boolean, whereas the CSV writes "1" or "0".
        QJsonObject object{{QStringLiteral("section"), e.section},
                           {QStringLiteral("mac"), e.mac},
                           {QStringLiteral("name"), e.name},
                           {QStringLiteral("role"), store::roleCaption(e.role)},
                           {QStringLiteral("address"), addressText(e)},
                           {QStringLiteral("sfn"), e.sfn},
                           {QStringLiteral("missing"), QJsonArray::fromStringList(missingKeys(e))},
                           {QStringLiteral("damaged"), damaged},
                           {QStringLiteral("group"), e.group}};
        if (states)
            object.insert(QStringLiteral("state"), states->value(i));
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

ListFormat formatForPath(const QString &path)
{
    // Example: "list.JSON" picks JSON, while "list.json.bak" and a path with no extension pick
    // CSV.
    return path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive) ? ListFormat::Json : ListFormat::Csv;
}

QString writeElementList(const QString &path, const QByteArray &data)
{
    // A refusal from the link check returns before any file is touched.
    const platform::GuardedPath target = platform::followLinksSafely(path);
    if (!target.refusal.isEmpty())
        return target.refusal;
    platform::FileVersion written;
    // The result of replaceAtomically is returned as it is, so an empty string again means the
    // file was written.
    return platform::replaceAtomically(target.path, data, written);
}

} // namespace provisioning
