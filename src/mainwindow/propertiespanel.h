#pragma once

#include "snmp/catalogue.h"
#include "provisioning/elementrecordview.h"
#include "provisioning/panelvalues.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollBar;

namespace station {
class Station;
}

namespace mainwindow {

// frmProperties: the loaded element's configuration as editable controls. It owns what the
// controls do by themselves (role layout, display texts, enabling, colouring); what a click on a
// node loads is the main window's.
class PropertiesPanel : public QGroupBox
{
    Q_OBJECT
public:
    enum class LoadMode {
        NodeClick,    // Load_Element: input, tx and bound only for an ENCODER
        AfterRefresh, // Load_Selected_Element: input, type, tx, ver and bound for every role
    };

    PropertiesPanel(station::Station &station, QWidget *parent = nullptr);

    // Fills the controls from a record (the values' own handlers run as they are set), and marks
    // each control whose stored value was damaged; attStoredAgain: the loader wrote the minimum
    // attenuation back over the stored one.
    void loadRecord(const provisioning::ElementRecordView &record, const QString &colonMac, LoadMode mode,
                    bool attStoredAgain = false);
    // The panel's part of Clear_Element_Panel.
    void clearPanel();
    provisioning::PanelValues readValues() const;

    void setEncoderList(const QStringList &texts); // cmbEncoders after "<None>"
    int encoderCount() const;
    void setBufferMaximum(int maximum);

    // The group field as typed, and whether it files the element otherwise than the load did
    // (blanks aside). The group is the station's own: Save stores it, the push never sends it.
    QString groupText() const;
    bool isGroupChanged() const;

    // The loaded element's colon-form MAC; empty when nothing is loaded.
    QString elementMac() const { return m_mac; }
    // The role the panel was laid out for, as loaded (Unknown also when nothing is loaded).
    snmp::catalogue::Role elementRole() const { return m_role; }
    // The damaged stored values the last load marked.
    const QList<provisioning::DamagedValue> &damagedValues() const { return m_damaged; }
    // The control that shows a number key of the record ("buf": scrlBuffer), or null.
    QWidget *controlForKey(const QString &key) const;
    bool isSfnTicked() const;

    // An element is loaded: the editing controls are live. Without one they are greyed and a
    // line says so, so a cleared panel never passes for a loaded one.
    bool isElementLoaded() const { return m_loaded; }
    // The element shown was taken out of the database by another writer: its values stay in
    // view, greyed, under `notice`, and nothing in the panel can be edited or sent any more.
    void showRemoved(const QString &notice);
    // The controls differ from what the last load put in them (what "Save changes" would look at).
    bool isModified() const { return m_modified; }
    // The values the push compares differ from the load (the group aside).
    bool isConfigurationModified() const { return m_loaded && readValues() != m_loadedValues; }

    // Handlers the loaders also run directly.
    void applyRoleLayout();
    void onSilDetModeClicked();
    void onBufferChanged();

signals:
    // isModified() turned true or false.
    void modifiedChanged(bool modified);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void buildLayout();
    void wireHandlers();
    void setElementType(snmp::catalogue::Role role, const QString &caption);
    void showDamaged(const QList<provisioning::DamagedValue> &damaged, bool attStoredAgain);
    void setElementMac(const QString &colonMac);
    void onAudioTxClicked();
    void onLowLatencyClicked(bool ticked);
    // The texts beside the attenuation, threshold and timeout scroll bars, from their values.
    void showValueTexts();
    void colourAddressField(QLineEdit *field);
    void setLoaded(bool loaded);
    void checkModified();

    station::Station &m_station;

    QLineEdit *m_txtElementName = nullptr;
    QLineEdit *m_txtElementGroup = nullptr;
    QLabel *m_lblElementType = nullptr;
    QLineEdit *m_txtElementIP = nullptr;
    QLineEdit *m_txtElementGW = nullptr;
    QLineEdit *m_txtElementMask = nullptr;
    QLabel *m_lblElementMAC = nullptr;
    QLabel *m_lblSerialNumber = nullptr;
    QLabel *m_lblVersion = nullptr;
    QComboBox *m_cmbAudioType = nullptr;
    QLabel *m_Label9 = nullptr;
    QComboBox *m_cmbAudioInput = nullptr;
    QScrollBar *m_scrlAtten = nullptr;
    QLabel *m_lblAttenDB = nullptr;
    QComboBox *m_cmbAudioTX = nullptr;
    QLabel *m_lblUnicastMulticast = nullptr;
    QLabel *m_Label7 = nullptr;
    QLineEdit *m_txtRemoteIP = nullptr;
    QComboBox *m_cmbEncoders = nullptr;
    QLineEdit *m_txtVLAN_Audio = nullptr;
    QLineEdit *m_txtVLAN_OM = nullptr;
    QCheckBox *m_chkSFNEnabled = nullptr;
    QCheckBox *m_chkLowLatency = nullptr;
    QLabel *m_Label20 = nullptr;
    QScrollBar *m_scrlBuffer = nullptr;
    QLabel *m_lblLatency = nullptr;
    QLabel *m_Label24 = nullptr;
    QScrollBar *m_scrlSilDetLevel = nullptr;
    QLabel *m_lblSilDetLevel = nullptr;
    QLabel *m_Label26 = nullptr;
    QScrollBar *m_scrlSilDetTime = nullptr;
    QLabel *m_lblSilDetTime = nullptr;
    QLabel *m_lblSilDetMode = nullptr;
    QComboBox *m_cmbSilDetMode = nullptr;
    QWidget *m_body = nullptr;
    QLabel *m_lblNoElement = nullptr;

    snmp::catalogue::Role m_role = snmp::catalogue::Role::Unknown;
    QString m_mac;
    QList<provisioning::DamagedValue> m_damaged;
    bool m_loaded = false;
    bool m_loading = false; // the handlers a load runs are not edits
    bool m_modified = false;
    provisioning::PanelValues m_loadedValues;
    QString m_loadedGroup;
};

} // namespace mainwindow
