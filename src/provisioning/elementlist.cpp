#include "provisioning/elementlist.h"

#include "store/elementrecord.h"
#include "store/elementrole.h"

#include <QFileInfo>
#include <QSet>

namespace provisioning {

QString nodeText(const QString &name, const QString &colonMac)
{
    return name + QStringLiteral(" [") + colonMac + QLatin1Char(']');
}

QList<ElementNode> readElementList(const store::ElementDatabase &database, const std::function<void()> &perSection)
{
    QList<ElementNode> nodes;
    if (!database.exists())
        return nodes;
    const QStringList sections = database.sections();
    nodes.reserve(sections.size());
    QSet<QString> seen;
    for (const QString &section : sections) {
        if (perSection)
            perSection();
        const QString mac = store::Decode_MAC(section);
        if (mac.isEmpty() || seen.contains(mac))
            continue;
        seen.insert(mac);
        ElementNode node;
        node.section = section;
        node.mac = mac;
        node.encoder = store::roleFromStored(database.read(section, store::key::role)) == store::Role::Encoder;
        node.text = nodeText(database.read(section, store::key::name), mac);
        nodes.append(node);
    }
    return nodes;
}

} // namespace provisioning
