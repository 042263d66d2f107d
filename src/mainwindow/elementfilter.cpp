/*
 * Turns the find box text into lower-case words and classifies each one once, as a state word or a
 * plain word with an optional bare-hex MAC form, so that matching an element only compares
 * prepared strings. matches() requires every word to hit some field of the element, so words
 * combine as AND. The free functions give the tree the rest of what it uses beside the filter: the
 * exact state word, the count label, the problem test and the sort rank.
 */
#include "mainwindow/elementfilter.h"

#include <QLocale>
#include <QRegularExpression>

namespace mainwindow {

namespace {

// Removes all three separator kinds anywhere in the text, so "2e8b.f200.0016" and
// "2e:8b:f2:00:00:16" both reduce to the same bare hex digits.
QString withoutMacSeparators(QString text)
{
    text.remove(QLatin1Char(':'));
    text.remove(QLatin1Char('-'));
    text.remove(QLatin1Char('.'));
    return text;
}

// Accepts lower-case digits only, which holds because callers pass text already folded by
// toLower(); empty text is not hex, so a word made only of separators gets no MAC form.
bool isHex(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

} // namespace

ElementFilter::ElementFilter(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString &word : text.toLower().split(blanks, Qt::SkipEmptyParts)) {
        m_words.append(word);
        std::optional<fleet::Health> state;
        // Compares against every state's word; a later match would overwrite an earlier one, which
        // only matters if two states share a word.
        for (const fleet::Health health : fleet::allHealthStates()) {
            if (word == stateFilterWord(health))
                state = health;
        }
        m_states.append(state);
        const QString hex = withoutMacSeparators(word);
        // The three lists stay parallel, one entry per word; an empty entry tells matches() to
        // skip the MAC test, so "down" never looks at the MAC while "16" does.
        m_macWords.append(isHex(hex) ? hex : QString());
    }
}

bool ElementFilter::matches(const FilterFields &element) const
{
    if (m_words.isEmpty())
        return true;
    const QString name = element.name.toLower();
    const QString mac = withoutMacSeparators(element.mac).toLower();
    const QString state = element.health ? fleet::healthName(*element.health).toLower() : QString();
    const QString group = element.group.toLower();
    // Each word must be found somewhere or the element fails, so "lab down" needs both; a state
    // word checks the state exactly and skips every other field.
    for (int i = 0; i < m_words.size(); ++i) {
        const QString &word = m_words[i];
        if (m_states[i]) {
            if (element.health != m_states[i])
                return false;
            continue;
        }
        // The address is compared as stored without case folding; the state's name is searched
        // only once the element has been judged.
        const bool found = name.contains(word) || element.address.contains(word)
            || (!m_macWords[i].isEmpty() && mac.contains(m_macWords[i])) || (!state.isEmpty() && state.contains(word)) || group.contains(word);
        if (!found)
            return false;
    }
    return true;
}

QString stateFilterWord(fleet::Health health)
{
    return QStringLiteral("state:") + fleet::healthName(health).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

QString filterCountText(int shown, int total)
{
    // A fixed US English locale gives "1,000" whatever the system locale is.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    if (shown == total)
        return english.toString(total);
    return QStringLiteral("%1 of %2").arg(english.toString(shown), english.toString(total));
}

bool isProblem(std::optional<fleet::Health> health)
{
    return health && fleet::isProblem(*health);
}

int healthRank(std::optional<fleet::Health> health)
{
    // Not judged sorts last at 100, then Ok 70, Unknown 60 and Incomplete 50; every other state
    // ranks by its enum value, which puts it first only while that value stays under 50.
    if (!health)
        return 100;
    switch (*health) {
    case fleet::Health::Incomplete:
        return 50;
    case fleet::Health::Unknown:
        return 60;
    case fleet::Health::Ok:
        return 70;
    default:
        return static_cast<int>(*health); // the poll's faults, worst first as the enum lists them
    }
}

} // namespace mainwindow
