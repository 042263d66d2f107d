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
    int image() const { return encoder ? kImageEncoder : kImageOther; }
};

QString nodeText(const QString &name, const QString &colonMac);

// Every element section of the file. A section whose name is not a twelve-character element key
// cannot be loaded or deleted through its node, and one whose key repeats an earlier section's
// (names that differ only in letter case) would load the earlier record: both are left out.
// `perSection` runs once per section read (the tree keeps the window painted with it).
QList<ElementNode> readElementList(const store::ElementDatabase &database, const std::function<void()> &perSection = {});

} // namespace provisioning
