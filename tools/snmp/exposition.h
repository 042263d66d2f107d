#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The Prometheus text exposition format (version 0.0.4), built one metric family at a time.
// Label values and help texts come from devices and databases, so everything is escaped here.
namespace snmptool {

// The format is UTF-8 by definition, so the media type names only the version.
inline constexpr char kExpositionContentType[] = "text/plain; version=0.0.4";

// A label value as the format wants it between double quotes: \ " and line feed escaped.
QByteArray escapeLabelValue(QStringView value);
// A help text: \ and line feed escaped (a double quote stays as it is there).
QByteArray escapeHelp(QStringView help);
// A sample value: integers exactly, others with full precision, NaN and infinities as the format spells them.
QByteArray formatSampleValue(double value);

// A set of labels rendered once (`name="value",...`), so a thousand devices' samples are cheap.
class Labels
{
public:
    Labels() = default;
    // `name` must already be a valid label name; `value` is any text.
    Labels &add(QByteArrayView name, QStringView value);
    Labels with(QByteArrayView name, QStringView value) const { return Labels(*this).add(name, value); }
    const QByteArray &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

private:
    QByteArray m_text;
};

class Exposition
{
public:
    enum class Type { Gauge, Counter, Untyped };

    // Starts a family: its HELP and TYPE lines. Every sample until the next family belongs to it.
    // A family's name must be given once per exposition; the format forbids splitting one.
    void family(QByteArrayView name, Type type, QStringView help);
    // A sample of the current family, named as the family.
    void sample(const Labels &labels, double value);
    void sample(double value) { sample(Labels(), value); }

    const QByteArray &text() const { return m_text; }
    void reserve(qsizetype bytes) { m_text.reserve(bytes); }

private:
    QByteArray m_text;
    QByteArray m_family;
};

} // namespace snmptool
