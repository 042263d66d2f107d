#include "exposition.h"

#include <QList>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

using namespace snmptool;

// Device names, addresses and help texts reach the exposition from a database anyone may have
// edited. Whatever they hold, a reader of the format must get back exactly one sample line with
// exactly those label values. The reader below is written from the format's rules, not from the
// writer.
namespace {

// A label value up to its closing quote; nothing when the escaping breaks the format's rules.
std::optional<QByteArray> readQuoted(const QByteArray &line, qsizetype &at)
{
    QByteArray value;
    while (at < line.size()) {
        const char c = line[at++];
        if (c == '"')
            return value;
        if (c == '\n')
            return std::nullopt;
        if (c != '\\') {
            value += c;
            continue;
        }
        if (at >= line.size())
            return std::nullopt;
        const char e = line[at++];
        if (e == '\\')
            value += '\\';
        else if (e == '"')
            value += '"';
        else if (e == 'n')
            value += '\n';
        else
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QByteArray> unescapeHelp(const QByteArray &text)
{
    QByteArray value;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            value += text[i];
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        if (text[i] == '\\')
            value += '\\';
        else if (text[i] == 'n')
            value += '\n';
        else
            return std::nullopt;
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Eight bytes of sample value, then help text and four label values separated by NUL bytes.
    double value = 0;
    if (size >= sizeof value) {
        std::memcpy(&value, data, sizeof value);
        data += sizeof value;
        size -= sizeof value;
    }
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    const QString help = QString::fromUtf8(parts.value(0));
    const char *const names[] = {"mac", "name", "role", "address"};
    QList<QString> values;
    Labels labels;
    for (int i = 0; i < 4; ++i) {
        values << QString::fromUtf8(parts.value(i + 1));
        labels.add(names[i], values.last());
    }

    Exposition e;
    e.family("tramelon_fuzz", Exposition::Type::Counter, help);
    e.sample(labels, value);
    const QByteArray text = e.text();

    // Three lines and the final line feed: nothing a value held may start a line of its own.
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() != 4 || !lines[3].isEmpty())
        __builtin_trap();
    const QByteArray helpPrefix = "# HELP tramelon_fuzz ";
    if (!lines[0].startsWith(helpPrefix) || lines[1] != "# TYPE tramelon_fuzz counter")
        __builtin_trap();
    const std::optional<QByteArray> helpBack = unescapeHelp(lines[0].mid(helpPrefix.size()));
    if (!helpBack || *helpBack != help.toUtf8())
        __builtin_trap();

    const QByteArray &line = lines[2];
    const QByteArray samplePrefix = "tramelon_fuzz{";
    if (!line.startsWith(samplePrefix))
        __builtin_trap();
    qsizetype at = samplePrefix.size();
    for (int i = 0; i < 4; ++i) {
        const QByteArray expect = QByteArray(names[i]) + "=\"";
        if (line.mid(at, expect.size()) != expect)
            __builtin_trap();
        at += expect.size();
        const std::optional<QByteArray> back = readQuoted(line, at);
        if (!back || *back != values[i].toUtf8())
            __builtin_trap();
        if (at >= line.size() || line[at] != (i < 3 ? ',' : '}'))
            __builtin_trap();
        ++at;
    }
    if (at >= line.size() || line[at] != ' ')
        __builtin_trap();
    const QByteArray number = line.mid(at + 1);
    double read = 0;
    if (number == "NaN")
        read = std::nan("");
    else if (number == "+Inf")
        read = HUGE_VAL;
    else if (number == "-Inf")
        read = -HUGE_VAL;
    else {
        bool ok = false;
        read = number.toDouble(&ok);
        if (!ok)
            __builtin_trap();
    }
    if (std::isnan(value) ? !std::isnan(read) : read != value)
        __builtin_trap();
    return 0;
}
