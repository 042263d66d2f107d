#pragma once

#include "fleet/fleethealth.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the find box above the element tree matches: plain rules, so a table checks them without a
// window.
namespace mainwindow {

// The facts of one element the find box can match.
struct FilterFields
{
    QString name;
    QString mac;     // colon form
    QString address; // "snmpip" as stored
    std::optional<fleet::Health> health; // nothing before the monitor judged it
    QString group;   // empty: in no group
};

// The text the operator typed, split into words. Every word must match one of the element's facts,
// without regard to case: part of its name, part of its MAC written with or without separators
// (":", "-", ".", so "00:16", "0016" and "2e8b.f200.0016" all find 2E:8B:F2:00:00:16), part of its
// address, part of its state's name ("down", "lost", "wrong") or part of its group's name. A word
// stateFilterWord() gives ("state:down", "state:audio-lost") matches that state alone. No words:
// every element.
class ElementFilter
{
public:
    ElementFilter() = default;
    explicit ElementFilter(const QString &text);

    bool isEmpty() const { return m_words.isEmpty(); }
    bool matches(const FilterFields &element) const;

private:
    QStringList m_words;    // folded to lower case
    QList<std::optional<fleet::Health>> m_states; // a state word's state, by word
    QStringList m_macWords; // the same without MAC separators; empty where that leaves no hex digits only
};

// The find box's word for exactly this state: "state:down", "state:audio-lost".
QString stateFilterWord(fleet::Health health);

// The count beside the find box: "35 of 1,000"; "1,000" alone when nothing is filtered out.
QString filterCountText(int shown, int total);

// States the "next problem" key stops at: every judged state but OK and UNKNOWN.
bool isProblem(std::optional<fleet::Health> health);

// Where a state sorts, worst first: the poll's faults in their own order, then a record too
// incomplete to poll, then UNKNOWN, OK, and last an element not judged yet.
int healthRank(std::optional<fleet::Health> health);

} // namespace mainwindow
