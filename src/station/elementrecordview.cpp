/*
 * Turns one element's INI section into the values the properties panel shows. readElementRecord
 * reads each key through two lambdas. The text lambda fetches the key with its record default. The
 * number lambda passes that text through storedInt with the range of the control that shows it.
 * roleCaption maps the stored role number to a caption. The view's attNeedsWriteBack and attShown
 * then work on the raw attenuation kept in att.
 */
#include "station/elementrecordview.h"

#include "station/panelrules.h"
#include "store/elementrecord.h"

#include <climits>

namespace station {

QString roleCaption(const QString &storedRole)
{
    bool ok = false;
    // The text is trimmed first, so " 2 " reads as DECODER; "2.0" or "enc" fail toInt and give
    // UNKNOWN.
    const int role = storedRole.trimmed().toInt(&ok);
    if (ok && role == 1)
        return QString::fromLatin1(kCaptionEncoder);
    if (ok && role == 2)
        return QString::fromLatin1(kCaptionDecoder);
    return QString::fromLatin1(kCaptionUnknown);
}

int storedInt(const QString &text, int min, int max, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Both bounds are inclusive: storedInt(" 1 ", 0, 1, -1) gives 1, while "5" or "abc" give -1.
    return ok && value >= min && value <= max ? value : fallback;
}

bool ElementRecordView::attNeedsWriteBack() const
{
    // Only a decoder reports the write-back; an encoder with a low stored value is still shown at
    // the minimum but is not reported.
    return roleCaption == QLatin1String(kCaptionDecoder) && att < kAttenMin;
}

int ElementRecordView::attShown() const
{
    // Clamps from below only; the top is already enforced by the range readElementRecord reads att
    // with.
    return att < kAttenMin ? kAttenMin : att;
}

ElementRecordView readElementRecord(const QString &section, const QString &path, int bufferMax, int encoderCount)
{
    const auto text = [&](const char *key) { return store::ReadFromINI(section, key, path, store::recordDefault(key)); };
    // The default is applied twice on purpose: once for a missing key, once for a damaged one.
    const auto number = [&](const char *key, int min, int max, int fallback) {
        return storedInt(text(key), min, max, fallback);
    };

    ElementRecordView v;
    v.name = text(store::key::name);
    v.ip = text(store::key::ip);
    v.mask = text(store::key::mask);
    v.gw = text(store::key::gw);
    v.input = number(store::key::input, 0, 1, -1);
    v.type = number(store::key::type, 0, 1, -1);
    v.tx = number(store::key::tx, 0, 1, -1);
    v.ver = text(store::key::ver);
    // The range 0..encoderCount covers position 0 plus one position per encoder entry; anything
    // past the last encoder falls back to 0.
    v.bound = number(store::key::bound, 0, encoderCount, 0);
    v.roleCaption = roleCaption(text(store::key::role));
    v.multi = text(store::key::multi);
    v.remote = text(store::key::remote);
    // Below the minimum is a value the loader repairs, so only text and values past the top fall back.
    v.att = number(store::key::att, INT_MIN, kAttenMax, 0);
    // The upper bound comes from the caller, because the buffer's maximum depends on the variant.
    v.buf = number(store::key::buf, kBufferMin, bufferMax, 1);
    v.sdl = number(store::key::sdl, kSilDetLevelMin, kSilDetLevelMax, 37);
    v.sdt = number(store::key::sdt, kSilDetTimeMin, kSilDetTimeMax, 43);
    v.sdm = number(store::key::sdm, 0, 2, 0);
    v.sn = text(store::key::sn);
    v.sfn = number(store::key::sfn, 0, 1, 0);
    v.llo = number(store::key::llo, 0, 1, 0);
    return v;
}

} // namespace station
