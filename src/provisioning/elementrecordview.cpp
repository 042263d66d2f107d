/*
 * Turns an element's stored record into the values the properties panel shows. Each number key
 * passes through storedInt against the range its control accepts, and a value that fails takes the
 * key's default. If the role shows that key and the record holds it, the value also goes into the
 * view's damaged list. roleShowsKey, fieldCaption and damagedToolTip use the same key names, so
 * each listed entry can be filtered, captioned and explained. Attenuation alone is read with an
 * open lower bound, which leaves values below kAttenMin to attNeedsWriteBack.
 */
#include "provisioning/elementrecordview.h"

#include "provisioning/panelrules.h"

#include <climits>

namespace provisioning {

using store::Role;

// The range is checked on the 64-bit value before narrowing, so no number is truncated into range:
// "300" with [0, 255] gives nothing, not a wrapped int.
std::optional<int> storedInt(const QString &text, int min, int max)
{
    const std::optional<qint64> value = store::wholeFromStored(text);
    return value && *value >= min && *value <= max ? std::optional<int>(int(*value)) : std::nullopt;
}

bool ElementRecordView::attNeedsWriteBack() const
{
    return role == Role::Decoder && att < kAttenMin;
}

// A stored 5, or the fallback 0 of an unreadable value, is shown as 14; anything from kAttenMin up
// is shown as stored.
int ElementRecordView::attShown() const
{
    return att < kAttenMin ? kAttenMin : att;
}

// Looked up by linear search on the key's Latin-1 text. ranged() in readElementRecord dereferences
// the result, so every key it reads must have a row here; "bound" has none and gets its own range
// there.
std::optional<std::pair<int, int>> panelNumberRange(const QString &key, int bufferMax)
{
    namespace k = store::key;
    const struct
    {
        const char *key;
        int min;
        int max;
    } ranges[] = {
        {k::input, 0, 1}, {k::type, 0, 1}, {k::tx, 0, 1}, {k::sdm, 0, 2}, {k::sfn, 0, 1}, {k::llo, 0, 1},
        {k::att, kAttenMin, kAttenMax}, {k::buf, kBufferMin, bufferMax},
        {k::sdl, kSilDetLevelMin, kSilDetLevelMax}, {k::sdt, kSilDetTimeMin, kSilDetTimeMax},
    };
    for (const auto &r : ranges) {
        if (key == QLatin1String(r.key))
            return std::pair{r.min, r.max};
    }
    return std::nullopt;
}

// Keys in neither list, such as the audio format, the two options or any text key, are shown for
// every role; an Unknown role shows no encoder or decoder key.
bool roleShowsKey(Role role, const QString &key)
{
    namespace k = store::key;
    for (const char *encoderKey : {k::input, k::tx, k::bound}) {
        if (key == QLatin1String(encoderKey))
            return role == Role::Encoder;
    }
    for (const char *decoderKey : {k::att, k::buf, k::sdl, k::sdt, k::sdm}) {
        if (key == QLatin1String(decoderKey))
            return role == Role::Decoder;
    }
    return true;
}

// A key without a row comes back as itself, e.g. "ver".
QString fieldCaption(const QString &key)
{
    namespace k = store::key;
    static const struct
    {
        const char *key;
        const char *caption;
    } captions[] = {
        {k::input, "Audio source"}, {k::type, "Audio type"},          {k::tx, "TX type"},
        {k::bound, "Bound to encoder"}, {k::att, "Audio atten"},      {k::buf, "Buffer size"},
        {k::sdl, "Threshold"},      {k::sdt, "Timeout"},              {k::sdm, "Silence detector mode"},
        {k::sfn, "SFN option"},     {k::llo, "Low latency"},
    };
    for (const auto &c : captions) {
        if (key == QLatin1String(c.key))
            return QString::fromLatin1(c.caption);
    }
    return key;
}

// storedAgain tells whether the loader already wrote the replacement; otherwise the text names
// what is shown, where -1 (a list with no selection) reads "nothing is chosen".
QString damagedToolTip(const DamagedValue &d, bool storedAgain)
{
    const QString head = QStringLiteral("The record holds \"%1\" for %2, not a whole number from %3 to %4.")
                             .arg(d.stored, QString::fromLatin1(d.key))
                             .arg(d.min)
                             .arg(d.max);
    if (storedAgain)
        return head + QStringLiteral("\n%1 was stored in its place when the element was loaded.").arg(d.shown);
    const QString shown = d.shown < 0 ? QStringLiteral("nothing is chosen") : QStringLiteral("%1 is shown").arg(d.shown);
    return head + QStringLiteral("\nIn its place %1; \"Save changes\" writes what the panel shows.").arg(shown);
}

ElementRecordView readElementRecord(const QString &section, const store::ElementDatabase &database, int bufferMax, int encoderCount)
{
    return readElementRecord(database.element(section), bufferMax, encoderCount);
}

ElementRecordView readElementRecord(const store::Element &element, int bufferMax, int encoderCount)
{
    const auto text = [&](const char *key) { return element.value(key); };

    ElementRecordView v;
    v.role = element.role;
    v.group = element.group;
    // The default is applied twice on purpose: once for a missing key, once for a damaged one;
    // only the damaged one is listed.
    const auto listDamaged = [&](const char *key, const QString &stored, int min, int max, int shown) {
        if (roleShowsKey(v.role, QString::fromLatin1(key)) && element.hasKey(key))
            v.damaged.append({key, stored, min, max, shown});
    };
    const auto number = [&](const char *key, int min, int max, int fallback, bool listDamage = true) {
        const QString stored = text(key);
        const std::optional<int> fits = storedInt(stored, min, max);
        if (!fits && listDamage)
            listDamaged(key, stored, min, max, fallback);
        return fits.value_or(fallback);
    };
    // The control's own range: what the panel shows is what a bulk change may send.
    const auto ranged = [&](const char *key, int fallback) {
        const auto range = panelNumberRange(QString::fromLatin1(key), bufferMax);
        return number(key, range->first, range->second, fallback);
    };

    v.name = text(store::key::name);
    v.ip = text(store::key::ip);
    v.mask = text(store::key::mask);
    v.gw = text(store::key::gw);
    v.input = ranged(store::key::input, -1);
    v.type = ranged(store::key::type, -1);
    v.tx = ranged(store::key::tx, -1);
    v.ver = text(store::key::ver);
    // Past the list is an encoder deleted since, not damage, and Save never writes it.
    v.bound = number(store::key::bound, 0, encoderCount, 0, false);
    v.multi = text(store::key::multi);
    v.remote = text(store::key::remote);
    // Below the minimum is a value the loader repairs, not damage; text and values past the top
    // are damaged, and fall back to 0, which the loader repairs too.
    v.att = number(store::key::att, INT_MIN, kAttenMax, 0);
    // number() appends at most one entry, so the last entry is att's exactly when it names att.
    // Its listed minimum is put back to kAttenMin and its shown value to the panel's: "abc" reads
    // as 0 and is listed as showing 14.
    if (!v.damaged.isEmpty() && qstrcmp(v.damaged.last().key, store::key::att) == 0) {
        v.damaged.last().min = kAttenMin;
        v.damaged.last().shown = v.attShown();
    }
    v.buf = ranged(store::key::buf, 1);
    v.sdl = ranged(store::key::sdl, 37);
    v.sdt = ranged(store::key::sdt, 43);
    v.sdm = ranged(store::key::sdm, 0);
    v.sn = text(store::key::sn);
    // The SFN option is the record's flag, as the monitor and the statistics read it.
    v.sfn = element.sfn ? 1 : 0;
    // The flag is parsed by the store, so its damage comes from the store's own list, listed with
    // range 0..1 and the flag's value as shown.
    for (const store::DamagedKey &d : element.damaged)
        if (qstrcmp(d.key, store::key::sfn) == 0)
            listDamaged(store::key::sfn, d.stored, 0, 1, v.sfn);
    v.llo = ranged(store::key::llo, 0);
    return v;
}

} // namespace provisioning
