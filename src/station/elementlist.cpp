/*
 * Reads an INI file of element sections into picker nodes, one per distinct MAC address.
 * readElementList walks every section in file order and decodes a MAC from the section name. It
 * drops sections whose MAC is empty or already seen. For each kept section it sets the encoder
 * flag from the role key and the "name [mac]" text from the name key.
 */
#include "station/elementlist.h"

#include "store/elementrecord.h"
#include "store/elementrole.h"

#include <QFileInfo>
#include <QSet>

namespace station {

QString nodeText(const QString &name, const QString &colonMac)
{
    // For example, name "HILL" and MAC "aa:bb" give "HILL [aa:bb]"; an empty name still gives "
    // [aa:bb]".
    return name + QStringLiteral(" [") + colonMac + QLatin1Char(']');
}

QList<ElementNode> readElementList(const QString &path, const std::function<void()> &perSection)
{
    QList<ElementNode> nodes;
    // A missing file gives an empty list, and the callback is never called.
    if (!QFileInfo::exists(path))
        return nodes;
    const QStringList sections = store::LoadIniSectionsArray(path);
    nodes.reserve(sections.size());
    QSet<QString> seen;
    for (const QString &section : sections) {
        // The callback runs before the MAC check, so it fires once for every section, skipped ones
        // included.
        if (perSection)
            perSection();
        const QString mac = store::Decode_MAC(section);
        // The first section with a given MAC wins; later sections with the same MAC are left out.
        if (mac.isEmpty() || seen.contains(mac))
            continue;
        seen.insert(mac);
        ElementNode node;
        node.section = section;
        node.mac = mac;
        // A missing role is read as empty text, and the node is an encoder only when that text
        // maps to Role::Encoder.
        node.encoder = store::roleFromStored(store::ReadFromINI(section, store::key::role, path, {})) == store::Role::Encoder;
        node.text = nodeText(store::ReadFromINI(section, store::key::name, path, {}), mac);
        nodes.append(node);
    }
    return nodes;
}

} // namespace station
