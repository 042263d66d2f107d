/*
 * Free, stateless functions that turn health states into what the window shows: text and tone
 * beside each node, the legend's advice, a tooltip with the time since the state began, and the
 * status bar summary. fleetSummaryLinks makes each count a link to stateFilterWord;
 * FleetController passes the clicked link on as stateFilterChosen.
 */
#include "mainwindow/fleetview.h"

#include "fleet/fleetmonitor.h"
#include "mainwindow/elementfilter.h"

namespace mainwindow {

using fleet::Health;

HealthLook healthLook(Health health)
{
    // Every state's text comes from healthName, so the tree matches the summary and the tooltip.
    switch (health) {
    // Each problem its own hue (red, magenta, violet, orange, yellow), not a shade of another,
    // all light enough for black text.
    case Health::Ok:
        return {fleet::healthName(health), QColor(0xC8, 0xEE, 0xC8)};
    case Health::Unknown:
        return {fleet::healthName(health), QColor(0xE4, 0xE4, 0xE4)};
    case Health::Incomplete:
        return {fleet::healthName(health), QColor(0xC8, 0xDC, 0xF0)};
    case Health::Errors:
        return {fleet::healthName(health), QColor(0xFF, 0xF8, 0x90)};
    case Health::Sync:
        return {fleet::healthName(health), QColor(0xFF, 0xB8, 0x78)};
    case Health::AudioLost:
        return {fleet::healthName(health), QColor(0xF4, 0xB8, 0xE4)};
    case Health::Down:
        return {fleet::healthName(health), QColor(0xF0, 0x8C, 0x8C)};
    case Health::WrongDevice:
        return {fleet::healthName(health), QColor(0xD4, 0xC4, 0xF8)};
    }
    // A value outside these cases gives empty text and an invalid QColor.
    return {};
}

QList<StateHelp> stateLegend()
{
    // Listed worst first, which is a different order from the summary's, where OK leads.
    return {
        {Health::WrongDevice, QStringLiteral("Another device answers at the element's address: it reports a different MAC."),
         QStringLiteral("Whether the device was swapped or given another address: the tooltip names the MAC "
                        "that answers; correct the record's address or enrol the new device.")},
        {Health::Down, QStringLiteral("No answer on two polls in a row."),
         QStringLiteral("Power and the network path to the device: Ping (Ctrl+P), then the address and read "
                        "community in Properties.")},
        {Health::AudioLost,
         QStringLiteral("The device answers, but its OK audio frame counter stopped growing: no audio passes."),
         QStringLiteral("The audio feeding it: an ENCODER's input, a DECODER's incoming stream. Statistics "
                        "(Ctrl+T) shows the counters.")},
        {Health::Sync,
         QStringLiteral("SFN timing: good PTP syncs stalled, or a DECODER's bad PTP syncs come faster than "
                        "the limit."),
         QStringLiteral("The PTP/GPS reference and the timing path of the network; then the SFN adjustment "
                        "(Ctrl+J).")},
        {Health::Errors, QStringLiteral("Bad audio or bad RX frames come faster than the limit per minute."),
         QStringLiteral("Loss on the link: cabling, interface errors, congestion. Statistics (Ctrl+T) shows "
                        "which counter grows.")},
        {Health::Ok, QStringLiteral("Answers with its MAC and passes audio, errors below the limits."),
         QStringLiteral("Nothing.")},
        {Health::Unknown,
         QStringLiteral("Not judged yet (counters need two polls), no address in the record, or a counter "
                        "unanswered twice."),
         QStringLiteral("Wait one round; if it stays, the record's address in Properties.")},
        {Health::Incomplete,
         QStringLiteral("The record lacks a key that enrolment writes, or holds one the station cannot use; "
                        "it is not polled."),
         QStringLiteral("The keys its tooltip names: probe the device again, or fill them in and save.")},
    };
}

QString healthToolTip(const fleet::ElementHealth &element, const QDateTime &now)
{
    // Both times are compared as local dates. For example, a state since 23:50 yesterday, read at
    // 00:10 today, gains its date after the time.
    const QDateTime since = element.since.toLocalTime();
    QString when = since.toString(QStringLiteral("HH:mm:ss"));
    if (since.date() != now.toLocalTime().date())
        when += since.toString(QStringLiteral(" (d MMM yyyy)"));
    QString tip = QStringLiteral("%1 since %2").arg(fleet::healthName(element.state()), when);
    // The verdict's reason goes on a second line, only when it has one.
    if (!element.verdict.reason.isEmpty())
        tip += QLatin1Char('\n') + element.verdict.reason;
    return tip;
}

QString fleetSummaryText(const QString &summary, bool paused)
{
    // Paused adds only the prefix: "Paused: 14 OK, 1 DOWN".
    return paused ? QStringLiteral("Paused: ") + summary : summary;
}

QString fleetSummaryLinks(const QMap<Health, int> &counts, bool paused)
{
    // The good news first, then the problems worst first.
    static const Health order[] = {Health::Ok,   Health::Unknown,   Health::Incomplete, Health::WrongDevice,
                                   Health::Down, Health::AudioLost, Health::Sync,       Health::Errors};
    QStringList parts;
    for (const Health health : order) {
        // Missing or zero counts are left out. For example, {Ok: 14, Down: 1, Sync: 0} gives "14
        // OK · 1 DOWN", each part a link.
        if (const int n = counts.value(health); n > 0)
            parts.append(QStringLiteral("<a href=\"%1\">%2 %3</a>")
                              .arg(stateFilterWord(health))
                              .arg(n)
                              .arg(fleet::healthName(health).toHtmlEscaped()));
    }
    // "no elements" also appears when every count is zero, not only when the map is empty.
    const QString summary = parts.isEmpty() ? QStringLiteral("no elements") : parts.join(QStringLiteral(" \u00b7 "));
    return paused ? QStringLiteral("Paused: ") + summary : summary;
}

} // namespace mainwindow
