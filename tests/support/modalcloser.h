#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// Waits for the next modal window to open (polling, as a dialog's exec() starts its own loop),
// runs `act` on it (click a box, read a label), then closes it. Used for windows that are real
// QDialogs rather than message boxes.
void whenModalOpens(std::function<void(QWidget *modal)> act, int timeoutMs = 5000);
