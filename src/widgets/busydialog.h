#pragma once

#include <QDialog>

namespace widgets {

// A window that runs blocking exchanges (probe, push, agent settings, statistics). An exchange
// waits for its reply while processing window events, so the close box, Escape or a Close button
// reaches the window while its own code is still on the stack; closing then would destroy the
// window under the running exchange. So while busy a close is refused and remembered, and the
// window carries it out once the exchange has returned.
class BusyDialog : public QDialog
{
    Q_OBJECT
public:
    using QDialog::QDialog;

    bool isBusy() const { return m_busy; }
    // A close was asked for while busy and has not been carried out yet.
    bool closeRequested() const { return m_closeRequested; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

    void beginBusy() { m_busy = true; }
    void endBusy() { m_busy = false; }
    // After endBusy(): closes the window (as a reject) if that was asked for meanwhile.
    bool closeIfRequested();

private:
    bool m_busy = false;
    bool m_closeRequested = false;
};

} // namespace widgets
