// CWaitDlg: the "Wait a moment..." dialog (template 2700) shown modally while
// a worker answers a slow request; the worker ends it with Close.
//
// Relies on CVekDialog and the platform's WaitDialog, whose latch it keeps:
// Close is safe from any thread and never blocks (it only sets the latch,
// which the dialog's own thread watches while it shows), a close before the
// dialog runs makes DoModal return at once, and a close left over from an
// earlier request (before Rearm) ends nothing. Neither Esc, Enter nor the window's close request ends it:
// only the worker's Close does, so the caller never goes on while its worker still runs. The dialog must
// outlive the worker's Close.
#pragma once

#include "CVekDialog.h"
#include "WaitDialog.h"

class CWaitDlg : public CVekDialog, public tl::WaitDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2700;

    explicit CWaitDlg(QWidget* parent = nullptr);

    // The latched modal run of the wait dialog: 0 when closed before it ran,
    // 1 when closed while it ran, negative when it could not show.
    int DoModal() override;

protected:
    int RunModal() override;
    bool PreTranslateMessage(QKeyEvent* event) override;
    void OnCancel() override;

private:
    // How often the dialog looks at the latch while it shows.
    static constexpr int kWatchIntervalMs = 20;
};
