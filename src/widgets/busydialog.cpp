/*
 * Defers closing while m_busy is set: reject and close-button attempts are remembered and ignored,
 * and closeIfRequested later performs one held close once the dialog is no longer busy.
 */
#include "widgets/busydialog.h"

#include <QCloseEvent>

namespace widgets {

void BusyDialog::reject()
{
    if (m_busy) {
        m_closeRequested = true;
        return;
    }
    QDialog::reject();
}

void BusyDialog::closeEvent(QCloseEvent *event)
{
    if (m_busy) {
        m_closeRequested = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

bool BusyDialog::closeIfRequested()
{
    if (!m_closeRequested || m_busy)
        return false;
    m_closeRequested = false;
    QDialog::reject();
    return true;
}

} // namespace widgets
