#include "platform/profiledocument.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

QString blankTrimmed(QString text)
{
    auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\f' || c == u'\v'; };
    while (!text.isEmpty() && blank(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    return text;
}

// Everything a reader can see, for comparing two parses.
QList<QList<platform::ProfileDocument::Entry>> contents(const platform::ProfileDocument &doc)
{
    QList<QList<platform::ProfileDocument::Entry>> all;
    for (const QString &name : doc.sectionNames())
        all.append(doc.entries(name));
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    platform::ProfileDocument doc = platform::ProfileDocument::parse(input);
    const QStringList names = doc.sectionNames();

    // A file with LF endings (or none) comes back byte for byte when nothing changed.
    const QByteArray written = doc.serialize();
    if (!input.contains('\r'))
        check(written == input);

    // Reading what was written sees what the first parse saw.
    const platform::ProfileDocument again = platform::ProfileDocument::parse(written);
    check(again.sectionNames() == names);
    check(contents(again) == contents(doc));

    for (const QString &name : names) {
        const auto entries = doc.entries(name);
        check(doc.entryCount(name) == entries.size());
        check(doc.keys(name).size() == entries.size());
        if (!entries.isEmpty())
            check(doc.value(name, entries.first().key) == entries.first().value);
    }

    // A write into the first section (or a new one) reads back, also after a rewrite.
    const QString section = names.isEmpty() ? QStringLiteral("NEW") : names.first();
    const QString value = QString::fromLatin1(input.left(24)).remove(u'\r').remove(u'\n');
    if (platform::ProfileDocument::checkSectionName(section).isEmpty()) {
        doc.setValue(section, QStringLiteral("FUZZKEY"), value);
        // Blanks around a value are dropped on read, unless it was wrapped to keep its own quotes.
        const QString trimmed = blankTrimmed(value);
        const bool quoted = trimmed.size() >= 2 && trimmed.startsWith(u'"') && trimmed.endsWith(u'"');
        const QString expected = quoted ? value : trimmed;
        check(doc.value(section, QStringLiteral("fuzzkey")) == expected);
        const platform::ProfileDocument rewritten = platform::ProfileDocument::parse(doc.serialize());
        check(rewritten.value(section, QStringLiteral("FuzzKey")) == expected);
        check(rewritten.sectionNames().size() >= names.size());
        doc.removeKey(section, QStringLiteral("fuzzkey"));
        check(!doc.value(section, QStringLiteral("FUZZKEY")).has_value());
        doc.removeSection(section);
        check(!doc.hasSection(section));
    }
    return 0;
}
