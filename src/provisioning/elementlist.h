#pragma once

#include "store/elementdatabase.h"

#include <QList>
#include <QString>

#include <functional>

// The elements of the database as the tree lists them, in file order.
namespace provisioning {

// Tree images of the window's image list: 6 for an ENCODER, 7 for every other role.
inline constexpr int kImageEncoder = 6;
inline constexpr int kImageOther = 7;

struct ElementNode
{
    QString section; // as named in the file
    QString mac;     // colon form, the node key
    QString text;    // name [MAC]
    bool encoder = false;
    QString problems; // why the record is incomplete (Element::problemText); empty when it is not
    int image() const { return encoder ? kImageEncoder : kImageOther; }
};

QString nodeText(const QString &name, const QString &colonMac);

// Every element of the database (store::ElementDatabase::elements), in file order.
// `perSection` runs once per element (the tree keeps the window painted with it).
QList<ElementNode> readElementList(const store::ElementDatabase &database, const std::function<void()> &perSection = {});

} // namespace provisioning
