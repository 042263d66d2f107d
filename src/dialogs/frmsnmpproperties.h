#pragma once

#include "provisioning/agentsettings.h"

#include "widgets/busydialog.h"

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace station {
class Station;
}

namespace dialogs {

// The device's SNMP agent settings: trap destination and communities set one by one, the four
// addressing settings staged and then applied together.
class frmSNMPProperties : public widgets::BusyDialog
{
    Q_OBJECT
public:
    explicit frmSNMPProperties(station::Station &station, QWidget *parent = nullptr);

    bool isModifying() const { return isBusy(); }

private:
    enum Field { AgentIP, AgentMask, AgentGW, AgentDNS, TrapIP, ROCommunity, RWCommunity, FieldCount };

    QLineEdit *addField(Field field, const char *objectName, const QString &toolTip);
    void fieldChanged(Field field);
    void Check_Modify_Enable();
    void cmdModify_Click();
    void showItemResult(const provisioning::AgentItemOutcome &outcome);
    void showAddressingResult(const provisioning::AgentAddressingOutcome &outcome);
    void setStatus(const QString &text);
    provisioning::AgentFields fieldTexts() const;

    station::Station &m_station;
    QString m_section;
    std::array<QLineEdit *, FieldCount> m_fields{};
    std::array<quint8, 8> m_validFlags{}; // room for eight, as the record of old had; 0..6 are used
    QPushButton *m_cmdTrapIPStation;
    QPushButton *m_cmdModify;
    QPushButton *m_cmdClose;
    QLabel *m_lblStatus;
    QTimer *m_Timer1;
};

} // namespace dialogs
