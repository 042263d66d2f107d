/*
 * Installs showBox as the platform message handler, so each platform message request becomes a
 * modal QMessageBox and its button is mapped back to a platform answer.
 */
#include "mainwindow/widgetmessagebox.h"

#include "platform/messagebox.h"

#include <QApplication>
#include <QMessageBox>

namespace mainwindow {

namespace {

QMessageBox::Icon iconFor(platform::MessageIcon icon)
{
    switch (icon) {
    case platform::MessageIcon::Information: return QMessageBox::Information;
    case platform::MessageIcon::Critical: return QMessageBox::Critical;
    case platform::MessageIcon::Question: return QMessageBox::Question;
    case platform::MessageIcon::Exclamation: return QMessageBox::Warning;
    }
    return QMessageBox::NoIcon;
}

platform::MessageAnswer showBox(const platform::MessageRequest &request)
{
    // The box is parented to the open modal dialog if there is one, otherwise to the active
    // window; both may be null, which leaves it without a parent.
    QWidget *parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    QString text = request.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(iconFor(request.icon),
                    request.title.isEmpty() ? QString::fromLatin1(kProgramTitle) : request.title, text,
                    QMessageBox::NoButton, parent);
    if (request.buttons == platform::MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // No is both the default and the escape button, so Enter or Esc never confirms.
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? platform::MessageAnswer::Yes : platform::MessageAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return platform::MessageAnswer::Ok;
}

} // namespace

void installWidgetMessageBoxes()
{
    platform::setMessageHandler(showBox);
}

} // namespace mainwindow
