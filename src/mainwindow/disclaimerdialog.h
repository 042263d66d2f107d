#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace mainwindow {

// frmDisclaimer: the first-run notice. Ticking the box stores the acknowledgement at once.
class DisclaimerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DisclaimerDialog(QWidget *parent = nullptr);

    static QString supportAddress() { return QStringLiteral("support@korvalin.example"); }

private:
    QCheckBox *m_chkAgree = nullptr;
    QPushButton *m_cmdClose = nullptr;
};

} // namespace mainwindow
