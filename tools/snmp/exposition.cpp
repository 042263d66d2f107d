/*
 * Builds Prometheus text exposition output. Labels renders a label set once as name="value" text.
 * Exposition appends the HELP and TYPE lines for each family, then sample lines that reuse the
 * name recorded by family.
 */
#include "exposition.h"

#include <cmath>

namespace snmptool {

namespace {

// Works on the UTF-8 bytes, so non-ASCII characters pass through unchanged. quote decides whether
// a double quote is escaped, as label values need and help texts do not.
void appendEscaped(QByteArray &to, QStringView text, bool quote)
{
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            to += "\\\\";
            break;
        case '\n':
            to += "\\n";
            break;
        case '"':
            to += quote ? "\\\"" : "\"";
            break;
        default:
            to += c;
        }
    }
}

} // namespace

QByteArray escapeLabelValue(QStringView value)
{
    QByteArray out;
    appendEscaped(out, value, true);
    return out;
}

QByteArray escapeHelp(QStringView help)
{
    QByteArray out;
    appendEscaped(out, help, false);
    return out;
}

QByteArray formatSampleValue(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // Counters reach 2^32 and beyond; print whole numbers without an exponent so none is rounded.
    if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0)
        return QByteArray::number(qint64(value));
    // Only non-whole values or values past the bound reach here. Seventeen significant digits let
    // them read back as the same double, so 0.1 prints as 0.10000000000000001.
    return QByteArray::number(value, 'g', 17);
}

Labels &Labels::add(QByteArrayView name, QStringView value)
{
    // Labels after the first are separated by a comma.
    if (!m_text.isEmpty())
        m_text += ',';
    m_text += name;
    m_text += "=\"";
    appendEscaped(m_text, value, true);
    m_text += '"';
    return *this;
}

// Records the name so that the following sample calls print it.
void Exposition::family(QByteArrayView name, Type type, QStringView help)
{
    m_family = name.toByteArray();
    m_text += "# HELP ";
    m_text += m_family;
    m_text += ' ';
    m_text += escapeHelp(help);
    m_text += "\n# TYPE ";
    m_text += m_family;
    switch (type) {
    case Type::Gauge:
        m_text += " gauge\n";
        break;
    case Type::Counter:
        m_text += " counter\n";
        break;
    case Type::Untyped:
        m_text += " untyped\n";
        break;
    }
}

void Exposition::sample(const Labels &labels, double value)
{
    m_text += m_family;
    if (!labels.isEmpty()) {
        m_text += '{';
        m_text += labels.text();
        m_text += '}';
    }
    m_text += ' ';
    m_text += formatSampleValue(value);
    m_text += '\n';
}

} // namespace snmptool
