#pragma once

#include "mainwindow/panelvalues.h"

#include <functional>

class QWidget;
class Station;

// "Save changes": validates the panel, asks for confirmation, and runs the push in frmSendSNMP.
struct SendConfigurationHooks
{
    // Reads the panel's controls afresh (the push compares echoes with the control as it is then).
    std::function<PanelValues()> readPanel;
    // After the push: rebuild the tree, reselect the node, reload the element from its record.
    std::function<void()> refreshAfterPush;
    // The push is over (its tally shown): how many changes were sent and how many the device took.
    std::function<void(int sent, int succeeded)> pushFinished;
};

void Send_Configuration(Station &station, const SendConfigurationHooks &hooks, QWidget *parent);
