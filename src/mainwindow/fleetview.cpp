#include "mainwindow/fleetview.h"

#include "fleet/fleetmonitor.h"

namespace mainwindow {

using fleet::Health;

HealthLook healthLook(Health health)
{
    switch (health) {
    case Health::Ok:
        return {fleet::healthName(health), QColor(0xC8, 0xEE, 0xC8)};
    case Health::Unknown:
        return {fleet::healthName(health), QColor(0xE4, 0xE4, 0xE4)};
    case Health::Incomplete:
        return {fleet::healthName(health), QColor(0xE8, 0xD8, 0xC0)};
    case Health::Errors:
        return {fleet::healthName(health), QColor(0xFF, 0xF0, 0xA0)};
    case Health::Sync:
        return {fleet::healthName(health), QColor(0xFF, 0xD8, 0x9C)};
    case Health::AudioLost:
        return {fleet::healthName(health), QColor(0xFF, 0xB8, 0xB8)};
    case Health::Down:
        return {fleet::healthName(health), QColor(0xF0, 0xA0, 0xA0)};
    case Health::WrongDevice:
        return {fleet::healthName(health), QColor(0xE0, 0xC0, 0xF0)};
    }
    return {};
}

QString healthToolTip(const fleet::ElementHealth &element, const QDateTime &now)
{
    const QDateTime since = element.since.toLocalTime();
    QString when = since.toString(QStringLiteral("HH:mm:ss"));
    if (since.date() != now.toLocalTime().date())
        when += since.toString(QStringLiteral(" (d MMM yyyy)"));
    QString tip = QStringLiteral("%1 since %2").arg(fleet::healthName(element.state()), when);
    if (!element.verdict.reason.isEmpty())
        tip += QLatin1Char('\n') + element.verdict.reason;
    return tip;
}

QString fleetSummaryText(const QString &summary, bool paused)
{
    return paused ? QStringLiteral("Paused: ") + summary : summary;
}

} // namespace mainwindow
