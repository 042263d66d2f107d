/*
 * Polls every 10 ms from the event loop until the deadline, runs the callback on the first active
 * modal widget it finds, and then closes that widget.
 */
#include "modalcloser.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>

#include <memory>

namespace {

void poll(std::shared_ptr<std::function<void(QWidget *)>> act, QDeadlineTimer deadline)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (modal) {
        (*act)(modal);
        // A visible QDialog is rejected, which ends its exec(); other widgets are closed. Either
        // step is skipped if the callback has already hidden the window.
        if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && dialog->isVisible())
            dialog->reject();
        else if (modal->isVisible())
            modal->close();
        return;
    }
    if (deadline.hasExpired())
        return;
    // Each new timer copies the shared pointer, not the callback itself.
    QTimer::singleShot(10, [act, deadline] { poll(act, deadline); });
}

} // namespace

void whenModalOpens(std::function<void(QWidget *modal)> act, int timeoutMs)
{
    auto shared = std::make_shared<std::function<void(QWidget *)>>(std::move(act));
    // The deadline starts at the first poll, not at this call.
    QTimer::singleShot(0, [shared, timeoutMs] { poll(shared, QDeadlineTimer(timeoutMs)); });
}
