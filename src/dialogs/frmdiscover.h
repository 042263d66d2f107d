#pragma once

#include "provisioning/discovery.h"
#include "widgets/busydialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace station {
class Station;
}

namespace dialogs {

// "Discover devices": asks an address range for the devices there, lists them with whether the
// database knows them, and enrols the chosen new ones one after another with the probe of "Add
// new element", its status lines shown as it goes.
class frmDiscover : public widgets::BusyDialog
{
    Q_OBJECT
public:
    explicit frmDiscover(station::Station &station, QWidget *parent = nullptr);

    // The list as last discovered, for tests.
    const QList<provisioning::DiscoveredDevice> &devices() const { return m_devices; }

private:
    void cmdDiscover_Click();
    void onDiscovered(const provisioning::DiscoveryResult &result);
    void cmdEnrol_Click();
    void updateButtons();

    station::Station &m_station;
    provisioning::Discovery m_discovery;
    QList<provisioning::DiscoveredDevice> m_devices;
    QLineEdit *m_txtRange;
    QLineEdit *m_txtCommunity;
    QCheckBox *m_chkForce;
    QPushButton *m_cmdDiscover;
    QPushButton *m_cmdEnrol;
    QPushButton *m_cmdClose;
    QTreeWidget *m_lstDevices;
    QLabel *m_lblStatus;
};

} // namespace dialogs
