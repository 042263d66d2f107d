#pragma once

#include <QString>

// An element's record read for the properties panel, every key converted once, checked against
// the range of the control that shows it. A value that is not a whole number or does not fit its
// control takes the key's default, so a damaged record still loads what is sound.
namespace station {

inline constexpr char kCaptionEncoder[] = "ENCODER";
inline constexpr char kCaptionDecoder[] = "DECODER";
inline constexpr char kCaptionUnknown[] = "UNKNOWN";
inline constexpr char kCaptionNone[] = "-";

// "ENCODER" for 1, "DECODER" for 2, "UNKNOWN" for anything else (including text).
QString roleCaption(const QString &storedRole);

// A stored whole number within [min, max]; `fallback` for anything else.
int storedInt(const QString &text, int min, int max, int fallback);

struct ElementRecordView
{
    QString roleCaption;
    QString name, ip, mask, gw, ver, sn, multi, remote;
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

    // A decoder whose stored attenuation lies below what the panel can show gets the minimum back.
    bool attNeedsWriteBack() const;
    int attShown() const;
};

// bufferMax: the buffer scroll bar's maximum for the variant; encoderCount: entries of
// cmbEncoders after "<None>".
ElementRecordView readElementRecord(const QString &section, const QString &path, int bufferMax, int encoderCount);

} // namespace station
