#pragma once

#include <QByteArray>
#include <QString>

namespace devsim {

// One-line descriptions for --trace: the decoded fields of an SNMP message or a delay datagram.
QString describeSnmp(const QByteArray &datagram);
QString describeDelay(const QByteArray &datagram);

} // namespace devsim
