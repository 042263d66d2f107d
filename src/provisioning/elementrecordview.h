#pragma once

#include "store/elementdatabase.h"
#include "store/elementrole.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// An element's record read for the properties panel, every key converted once, checked against
// the range of the control that shows it. A value that is not a whole number or does not fit its
// control takes the key's default, so a damaged record still loads what is sound; such a value is
// listed, so the panel can show it as damaged and "Save changes" can say it will write over it.
namespace provisioning {

// What a caption of the empty panel shows.
inline constexpr char kCaptionNone[] = "-";

// A stored whole number (as the store reads one) within [min, max]; nothing for anything else.
std::optional<int> storedInt(const QString &text, int min, int max);

// A number key whose stored text the panel cannot show: not a whole number, or outside the range
// of its control. A missing key is not damaged: it has its default.
struct DamagedValue
{
    const char *key = nullptr; // record key ("buf")
    QString stored;            // the text the record holds
    int min = 0;               // the control's range
    int max = 0;
    int shown = 0;             // what the panel shows instead (a list position, -1 for none)

    friend bool operator==(const DamagedValue &, const DamagedValue &) = default;
};

struct ElementRecordView
{
    store::Role role = store::Role::Unknown;
    QString name, ip, mask, gw, ver, sn, multi, remote;
    QString group; // store::Element::group: the station's own filing, never sent to the device
    int input = -1; // list positions: -1 selects nothing
    int type = -1;
    int tx = -1;
    int bound = 0;
    int att = 0; // as stored (or its default), before the minimum is applied
    int buf = 1;
    int sdl = 37;
    int sdt = 43;
    int sdm = 0;
    int sfn = 0;
    int llo = 0;
    // In the order the keys are read; only keys whose control the element's role shows.
    QList<DamagedValue> damaged;

    QString roleCaption() const { return store::roleCaption(role); }
    // A decoder whose stored attenuation lies below what the panel can show gets the minimum back
    // (a damaged one too: it reads as 0).
    bool attNeedsWriteBack() const;
    int attShown() const;
};

// bufferMax: the buffer scroll bar's maximum for the variant; encoderCount: entries of
// cmbEncoders after "<None>".
ElementRecordView readElementRecord(const store::Element &element, int bufferMax, int encoderCount);
// The element of `section` as the database holds it now.
ElementRecordView readElementRecord(const QString &section, const store::ElementDatabase &database, int bufferMax, int encoderCount);

// The range of the control that shows a number key (the list's positions, the scroll bar's or the
// box's values), as the panel accepts a value; nothing for a key that is not a number field.
// bufferMax: the buffer scroll bar's maximum for the variant.
std::optional<std::pair<int, int>> panelNumberRange(const QString &key, int bufferMax);

// Whether the panel shows a number key for an element of this role: the audio source, TX type and
// encoder binding belong to an ENCODER, the attenuation, buffer and silence detector to a
// DECODER; the audio format and the two options to every element.
bool roleShowsKey(store::Role role, const QString &key);

// The caption of the panel's field for a number key ("Buffer size"), as the operator reads it.
QString fieldCaption(const QString &key);

// The tooltip of a damaged field: the stored text, why it cannot be shown, and what is shown.
QString damagedToolTip(const DamagedValue &damaged, bool storedAgain);

} // namespace provisioning
