/*
 * Builds the modal first-run notice: a bold heading, the warning, a selectable support line, an
 * agreement checkbox and a default Close button, stacked top to bottom with the button pushed to
 * the right. The checkbox writes its answer to the settings store on every click and hands the
 * outcome to the store report helper. Close only accepts the dialog and saves nothing itself, so
 * whatever the box held at its last click is what stays stored.
 */
#include "mainwindow/disclaimerdialog.h"

#include "mainwindow/mainwindow.h"
#include "platform/settingsstore.h"
#include "widgets/storereport.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mainwindow {

DisclaimerDialog::DisclaimerDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDisclaimer"));
    setWindowTitle(QStringLiteral("Tramelon NMS"));
    setModal(true);

    auto *heading = new QLabel(QStringLiteral("IMPORTANT NOTICE!"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    // Scales the label's own font, so a 10 pt default becomes a 13 pt heading.
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    heading->setFont(bold);
    heading->setAlignment(Qt::AlignCenter);

    auto *warning = new QLabel(QStringLiteral(
        "Since NMS version 3.4.2, we made many significant changes. DO NOT use NMS v.3.4.2 to manage Tramelon "
        "equipment with older firmware, or they will become unusable."), this);
    warning->setWordWrap(true);
    auto *support = new QLabel(QStringLiteral("If you are not sure which version your Tramelon equipment has, please "
                                              "consult your local dealer, or contact our support    at ")
                                   + supportAddress(),
                               this);
    support->setWordWrap(true);
    // Mouse selection lets the operator copy the support address out of the label.
    support->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_chkAgree = new QCheckBox(
        QStringLiteral("I have read and understood all the above. Do not show this notification again."), this);
    m_chkAgree->setObjectName(QStringLiteral("chkAgree"));
    m_cmdClose = new QPushButton(QStringLiteral("&Close"), this);
    m_cmdClose->setObjectName(QStringLiteral("cmdClose"));
    m_cmdClose->setDefault(true);

    // Writes "1" when ticked and "0" when cleared, so unticking undoes an earlier tick; the dialog
    // is the connection's context, so the handler goes away with it.
    connect(m_chkAgree, &QCheckBox::clicked, this, [](bool ticked) {
        widgets::reportSettingSaved(platform::saveSetting(QString::fromLatin1(platform::kSettingEula),
                                                 ticked ? QStringLiteral("1") : QStringLiteral("0")),
                           QStringLiteral("Your answer to the notice"));
    });
    // Accepting only closes the dialog; the checkbox handler has already stored the answer by
    // then.
    connect(m_cmdClose, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addSpacing(8);
    layout->addWidget(warning);
    layout->addWidget(support);
    layout->addSpacing(8);
    layout->addWidget(m_chkAgree);
    layout->addLayout(buttons);
    // A minimum width keeps the wrapped warning from folding into a tall, narrow column.
    setMinimumWidth(480);
}

} // namespace mainwindow
