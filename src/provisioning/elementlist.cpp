#include "provisioning/elementlist.h"

#include "store/elementrole.h"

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
    const QList<store::Element> elements = database.elements();
    nodes.reserve(elements.size());
    for (const store::Element &element : elements) {
        if (perSection)
            perSection();
        ElementNode node;
        node.section = element.section;
        node.mac = element.mac;
        node.encoder = element.role == store::Role::Encoder;
        node.text = nodeText(element.name, element.mac);
        node.problems = element.problemText();
        nodes.append(node);
    }
    return nodes;
}

} // namespace provisioning
