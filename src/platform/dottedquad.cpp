/*
 * Parses IPv4 texts with one template over two character adapters, one for 8-bit strings and one
 * for UTF-16 views, and prints addresses back in plain form; plainDottedQuad combines both to
 * normalise a text.
 */
#include "platform/dottedquad.h"

namespace platform {

namespace {

bool isBlank(char32_t ch)
{
    return ch == U' ' || ch == U'\t';
}

// Walks any sequence of characters; both overloads share it so they cannot drift apart.
template <typename Text>
std::optional<std::uint32_t> parse(const Text &text)
{
    std::uint32_t address = 0;
    int pieces = 0;
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (true) {
        // Blanks around each number are skipped, so " 10 . 0.0.1 " parses.
        while (i < size && isBlank(char32_t(text[i])))
            ++i;
        unsigned value = 0;
        std::size_t digits = 0;
        // Each digit is folded in at once and the number refused as soon as it passes 255, so
        // "256" fails on its last digit and a long run of digits cannot overflow.
        while (i < size && char32_t(text[i]) >= U'0' && char32_t(text[i]) <= U'9') {
            value = value * 10 + unsigned(char32_t(text[i]) - U'0');
            if (value > 255)
                return std::nullopt;
            ++digits;
            ++i;
        }
        if (digits == 0)
            return std::nullopt;
        while (i < size && isBlank(char32_t(text[i])))
            ++i;
        address = (address << 8) | value;
        ++pieces;
        // The fourth number must end the text, so a trailing dot or a fifth number is refused.
        if (pieces == 4)
            return i == size ? std::optional<std::uint32_t>(address) : std::nullopt;
        if (i == size || char32_t(text[i]) != U'.')
            return std::nullopt;
        ++i;
    }
}

// A QStringView indexes to QChar; this gives the code unit as a number.
struct Utf16
{
    QStringView view;
    std::size_t size() const { return std::size_t(view.size()); }
    char16_t operator[](std::size_t i) const { return view[qsizetype(i)].unicode(); }
};

struct Bytes8
{
    std::string_view view;
    std::size_t size() const { return view.size(); }
    unsigned char operator[](std::size_t i) const { return static_cast<unsigned char>(view[i]); }
};

} // namespace

std::optional<std::uint32_t> parseDottedQuad(std::string_view text)
{
    return parse(Bytes8{text});
}

std::optional<std::uint32_t> parseDottedQuad(QStringView text)
{
    return parse(Utf16{text});
}

QString dottedQuadText(std::uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

QString plainDottedQuad(const QString &text)
{
    const auto address = parseDottedQuad(QStringView(text));
    return address ? dottedQuadText(*address) : text;
}

} // namespace platform
