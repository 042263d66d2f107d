/*
 * Maps an element's role between the record's stored number, the enum and a display caption.
 * Reading accepts any whole number that parses to 1 or 2; writing always emits the bare digits "1"
 * or "2", and Unknown has no stored text but a caption.
 */
#include "store/elementrole.h"

#include "store/element.h"

namespace store {

namespace {

constexpr char kStoredEncoder[] = "1";
constexpr char kStoredDecoder[] = "2";
constexpr char kCaptionEncoder[] = "ENCODER";
constexpr char kCaptionDecoder[] = "DECODER";
constexpr char kCaptionUnknown[] = "UNKNOWN";

} // namespace

Role roleFromStored(const QString &stored)
{
    // An empty optional compares unequal to both 1 and 2, so text that is no whole number falls
    // through to Unknown.
    const std::optional<qint64> number = wholeFromStored(stored);
    if (number == 1)
        return Role::Encoder;
    if (number == 2)
        return Role::Decoder;
    return Role::Unknown;
}

QString storedRoleText(Role role)
{
    switch (role) {
    case Role::Encoder:
        return QString::fromLatin1(kStoredEncoder);
    case Role::Decoder:
        return QString::fromLatin1(kStoredDecoder);
    case Role::Unknown:
        break;
    }
    return QString();
}

QString roleCaption(Role role)
{
    switch (role) {
    case Role::Encoder:
        return QString::fromLatin1(kCaptionEncoder);
    case Role::Decoder:
        return QString::fromLatin1(kCaptionDecoder);
    case Role::Unknown:
        break;
    }
    return QString::fromLatin1(kCaptionUnknown);
}

} // namespace store
