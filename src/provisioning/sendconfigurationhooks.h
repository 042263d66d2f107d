#pragma once

#include "provisioning/elementrecordview.h"
#include "provisioning/panelvalues.h"

#include <QList>

#include <functional>

namespace provisioning {

// What a push of the panel's configuration needs from the window that holds the panel.
struct SendConfigurationHooks
{
    // Reads the panel's controls afresh (the push compares echoes with the control as it is then).
    std::function<PanelValues()> readPanel;
    // The loaded element's stored values that are damaged (not numbers, or out of range), read
    // afresh when Save asks; may be empty.
    std::function<QList<DamagedValue>()> damagedRecordValues;
    // After the push: rebuild the tree, reselect the node, reload the element from its record.
    std::function<void()> refreshAfterPush;
    // The push is over (its tally shown): how many changes were sent and how many the device took.
    std::function<void(int sent, int succeeded)> pushFinished;
};

} // namespace provisioning
