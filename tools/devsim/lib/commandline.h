#pragma once

#include "deviceconfig.h"

#include <QList>
#include <QString>
#include <QStringList>

// The tramelon-devsim command line: options, devices and --config files.
namespace devsim {

struct CommandLine
{
    quint16 snmpPort = 161;
    quint16 delayPort = 2978;
    quint16 trapPort = 162;
    bool trace = false;
    bool help = false;
    bool version = false;
    QList<DeviceConfig> devices;
    QString error; // one line naming the device (or option, or file line) and the reason
};

// `arguments` without the program name.
CommandLine parseCommandLine(const QStringList &arguments);
QString usageText();

} // namespace devsim
