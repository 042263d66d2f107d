#pragma once

#include "store/elementrole.h"

#include <QString>

namespace provisioning {

// What the properties panel holds at the moment it is read, as the main window's controls show it.
struct PanelValues
{
    QString elementMac;  // lblElementMAC caption
    store::Role role = store::Role::Unknown; // what lblElementType names
    QString name;        // txtElementName
    QString ip;          // txtElementIP
    QString mask;        // txtElementMask
    QString gw;          // txtElementGW
    QString remoteIp;    // txtRemoteIP
    int audioInput = -1; // cmbAudioInput index, -1 when nothing is selected
    int audioType = -1;  // cmbAudioType
    int audioTx = -1;    // cmbAudioTX
    int silDetMode = -1; // cmbSilDetMode
    int sfn = 0;         // chkSFNEnabled, 0 or 1
    int lowLatency = 0;  // chkLowLatency, 0 or 1
    int atten = 0;       // scrlAtten position
    int buffer = 0;      // scrlBuffer position
    int silDetLevel = 0; // scrlSilDetLevel position
    int silDetTime = 0;  // scrlSilDetTime position

    friend bool operator==(const PanelValues &, const PanelValues &) = default;
};

} // namespace provisioning
