/*
 * Opens the statistics and adjustment windows as modal dialogs over a station, and attaches a ping
 * controller to a given button.
 */
#include "diagnostics/diagnostics.h"

#include "diagnostics/frmadjust.h"
#include "diagnostics/frmstatistics.h"
#include "diagnostics/pingcontroller.h"

#include <QPushButton>

namespace diagnostics {

void showStatistics(station::Station &station, QWidget *parent)
{
    // Shows the window with an empty history.
    showStatistics(station, parent, {});
}

void showStatistics(station::Station &station, QWidget *parent, const QList<::fleet::CounterSample> &history)
{
    frmStatistics window(station, parent);
    window.showHistory(history);
    window.exec();
}

void showAdjust(station::Station &station, QWidget *parent)
{
    frmAdjust window(station, parent);
    if (!window.start())
        return; // only this window gives up; the station carries on
    window.exec();
}

void attachPing(station::Station &station, QPushButton *cmdPing)
{
    // The controller is not kept here, and this function never deletes it.
    new PingController(station, cmdPing);
}

} // namespace diagnostics
