#include "listcommand.h"

#include "platform/dottedquad.h"
#include "store/elementdatabase.h"
#include "store/elementrole.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace snmptool {

namespace {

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

QByteArray elementsCsv(const QList<store::Element> &elements)
{
    QString text = QStringLiteral("section,mac,name,role,address,sfn,missing,damaged\r\n");
    for (const store::Element &e : elements) {
        const QStringList fields = {e.section,
                                    e.mac,
                                    e.name,
                                    store::roleCaption(e.role),
                                    addressText(e),
                                    e.sfn ? QStringLiteral("1") : QStringLiteral("0"),
                                    missingKeys(e).join(QLatin1Char(' ')),
                                    damagedKeys(e).join(QLatin1Char(' '))};
        QStringList quoted;
        for (const QString &field : fields)
            quoted << csvField(field);
        text += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

QByteArray elementsJson(const QList<store::Element> &elements)
{
    QJsonArray array;
    for (const store::Element &e : elements) {
        QJsonArray damaged;
        for (const store::DamagedKey &d : e.damaged)
            damaged.append(QJsonObject{{QStringLiteral("key"), QString::fromLatin1(d.key)},
                                       {QStringLiteral("stored"), d.stored}});
        array.append(QJsonObject{{QStringLiteral("section"), e.section},
                                 {QStringLiteral("mac"), e.mac},
                                 {QStringLiteral("name"), e.name},
                                 {QStringLiteral("role"), store::roleCaption(e.role)},
                                 {QStringLiteral("address"), addressText(e)},
                                 {QStringLiteral("sfn"), e.sfn},
                                 {QStringLiteral("missing"), QJsonArray::fromStringList(missingKeys(e))},
                                 {QStringLiteral("damaged"), damaged}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

int runList(const QString &databasePath, ListFormat format, QTextStream &out, QTextStream &err)
{
    QList<store::Element> elements;
    if (const QString why = store::ElementDatabase(databasePath).readExisting(elements); !why.isEmpty()) {
        err << "tramelon-snmp: " << databasePath << ": " << why << "\n";
        return 1;
    }
    out << (format == ListFormat::Csv ? elementsCsv(elements) : elementsJson(elements));
    return 0;
}

} // namespace snmptool
