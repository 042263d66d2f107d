#include "diagnostics/diagnostics.h"

#include "diagnostics/frmadjust.h"
#include "diagnostics/frmstatistics.h"
#include "diagnostics/pingcontroller.h"

#include <QPushButton>

void showStatistics(Station &station, QWidget *parent)
{
    frmStatistics window(station, parent);
    window.exec();
}

void showAdjust(Station &station, QWidget *parent)
{
    frmAdjust window(station, parent);
    if (!window.start())
        return; // only this window gives up; the station carries on
    window.exec();
}

void attachPing(Station &station, QPushButton *cmdPing)
{
    new PingController(station, cmdPing);
}
