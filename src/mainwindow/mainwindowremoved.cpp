#include "mainwindow/mainwindow.h"

#include "mainwindow/statustexts.h"
#include "platform/messagebox.h"
#include "platform/profilefile.h"
#include "store/inistore.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTime>

// The main window when another writer (another station, an edit of the file) takes the loaded
// element's record out of the database: a third file of MainWindow.
namespace mainwindow {

using station::CurrentElement;

bool MainWindow::loadedElementStillStored(RemovedCommand command)
{
    if (m_removedElement.isEmpty()) {
        const std::optional<CurrentElement> &current = m_station.currentElement();
        // Asked of the file now: the monitor may not have read it since the other writer. A file
        // that cannot be read says nothing about the record, so only a readable one can show it gone.
        const QString path = m_station.database().path();
        if (!current || store::CheckIfIniSectionExists(current->section(), path)
            || !platform::readExistingProfile(path, [](const platform::ProfileDocument &) {}).isEmpty())
            return true;
        showLoadedElementRemoved();
    }
    platform::showInformation(removedRefusalText(m_removedElement, command));
    return false;
}

void MainWindow::showLoadedElementRemoved()
{
    m_removedElement = elementDisplayName(m_loadedName, loadedMac());
    m_station.setCurrentElement(std::nullopt);
    m_panel->showRemoved(removedPanelNotice(m_removedElement));
    m_lblStatusElement->setText(removedElementText(m_removedElement));
    setLastAction(removedElementText(m_removedElement) + QStringLiteral(", ")
                  + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    resetPingButton(QStringLiteral("<Unknown>"));
    m_cmdGetStats->setEnabled(false);
    m_cmdAdjust->setEnabled(false);
    selectLoadedNode(); // nothing: the highlight must not move to a neighbour
}

} // namespace mainwindow
