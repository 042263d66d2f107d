#pragma once

#include "widgets/busydialog.h"

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace station {
class Station;
}

namespace dialogs {

// "Add new element": enrols a device by probing its management address with its read-only
// community. Every outcome is told in the status line.
class frmAddNewSNMP : public widgets::BusyDialog
{
    Q_OBJECT
public:
    explicit frmAddNewSNMP(station::Station &station, QWidget *parent = nullptr);

    bool isProbing() const { return isBusy(); }

private:
    void txtSNMPIpAddress_Change();
    void txtSNMPReadOnlyCommunity_Change();
    void txtGroup_Change();
    void Check_Probe_Enable();
    void cmdProbe_Click();

    station::Station &m_station;
    QLineEdit *m_txtSNMPIpAddress;
    QLineEdit *m_txtSNMPReadOnlyCommunity;
    QLineEdit *m_txtGroup; // optional: the group the enrolled element is filed under
    QPushButton *m_cmdProbe;
    QPushButton *m_cmdCancel;
    QGroupBox *m_fraProgress;
    QLabel *m_lblStatus;
    QProgressBar *m_pgBar1;
    std::array<quint8, 3> m_validFlags{1, 1, 1}; // IP address, community, group: every initial text is valid
};

} // namespace dialogs
