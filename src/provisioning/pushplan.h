#pragma once

#include "snmp/catalogue.h"
#include "provisioning/elementrecordview.h"
#include "provisioning/panelvalues.h"
#include "store/elementdatabase.h"

#include <QString>

#include <optional>
#include <span>
#include <vector>

// What "Save changes" pushes to a device: the steps in their order, when each applies, how a panel
// value is compared with the record and with the device's echo, and what is stored.
namespace provisioning {

struct PushStep
{
    const char *label;            // "1" ... "16", with "8a"/"8b"/"9" sharing the remote address field
    snmp::catalogue::Param number;
    quint8 setType;               // 4, 64 or 66
    const char *key;              // record key of the value
    const char *failureMessage;
    bool (*applies)(const PanelValues &panel);
    QString (*panelValue)(const PanelValues &panel);
};

std::span<const PushStep> pushSteps();

// Numbers compare as numbers; a stored value that is empty or not a number differs from every
// panel value, so it is sent.
bool differsFromStored(const PushStep &step, const QString &panelValue, const QString &stored);
// The device took the value: texts equal exactly, numbers equal numerically; an empty echo never.
bool echoMatches(const PushStep &step, const QString &panelValue, const QString &echo);
// The text kept in the record for a verified echo ("name" in its 16-character upper-case form).
QString storedForm(const PushStep &step, const QString &echo);
// Why a panel value cannot be sent at all (a list with nothing selected), or nothing.
std::optional<QString> unsendable(const PushStep &step, const QString &panelValue);

// The steps a push would send for this panel against the record read by `stored(key)`.
template <typename StoredReader>
std::vector<const PushStep *> changedSteps(const PanelValues &panel, StoredReader stored)
{
    std::vector<const PushStep *> steps;
    for (const PushStep &step : pushSteps()) {
        if (step.applies(panel) && differsFromStored(step, step.panelValue(panel), stored(step)))
            steps.push_back(&step);
    }
    return steps;
}

// The damaged stored values this push would write over, one line each in the push's order:
// "Buffer size: the record holds \"99\"".
QStringList damagedValuesToWrite(const PanelValues &panel, const QList<DamagedValue> &damaged);
// Send_Configuration's question, with those lines after it so the operator knows Save writes them.
QString sendQuestion(const QStringList &damagedLines);

// The progress window's count: "Parameter 2 of 3".
QString progressCountText(int current, int total);
// Seconds the rest of a push should take: every change still to finish costs about one pause
// after its set (`stepMs`, 6 s), less what the one under way has already spent.
int pushSecondsLeft(int total, int finished, qint64 msIntoCurrentStep, int stepMs);
// "About 18 s left", "About 1 min 5 s left", "Finishing...".
QString timeLeftText(int seconds);

// The reason Send_Configuration refuses the panel (the text before "Cannot save."), or nothing.
std::optional<QString> validatePanel(const PanelValues &panel, const store::ElementDatabase &database);
// The name goes to the device one byte per character, at most 16 of them.
bool isSendableName(const QString &name);

} // namespace provisioning
