#pragma once

#include "fleet/fleethealth.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>


// How the main window shows an element's health: the state's name beside the node (readable
// without colour vision), a background tone and a tooltip with the reason and since when.
namespace fleet {
struct ElementHealth;
}

namespace mainwindow {

struct HealthLook
{
    QString text;      // shown beside the node: the state's name
    QColor background; // light tones, so the black text stays readable on every one
};

HealthLook healthLook(fleet::Health health);

// What a state means and what to check first, for the legend; every state, worst first.
struct StateHelp
{
    fleet::Health health;
    QString meaning;
    QString checkFirst;
};
QList<StateHelp> stateLegend();

// "AUDIO LOST since 22:31:05 (12 Dec)\nOK audio frames stayed at 123456"; the date only when it
// is not today, times local.
QString healthToolTip(const fleet::ElementHealth &element, const QDateTime &now);

// The status bar's summary: "14 OK, 1 AUDIO LOST, 1 DOWN", "Paused: ..." while paused.
QString fleetSummaryText(const QString &summary, bool paused);
// The same as rich text in which each state's count is a link to stateFilterWord(state):
// "14 OK \u00b7 1 AUDIO LOST \u00b7 1 DOWN", so a click shows just those elements.
QString fleetSummaryLinks(const QMap<fleet::Health, int> &counts, bool paused);

} // namespace mainwindow
