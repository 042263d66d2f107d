#pragma once

#include <QtGlobal>

// For tests that stop a program by a signal: a signal sent before the program catches it would end
// it by the default action, which is a different test. The kernel tells in /proc which it catches.
bool waitUntilCaught(qint64 pid, int signalNumber, int timeoutMs = 15000);

// Two stop requests that arrive together, as an impatient operator's second Ctrl-C would: the
// program is held (SIGSTOP) while both are sent, then let go.
bool sendTwoStopsAtOnce(qint64 pid, int first, int second);
