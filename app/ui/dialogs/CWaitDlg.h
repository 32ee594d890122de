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
// A caller that can give its worker up (it leaves the worker's result to
// the worker) may offer a Cancel button with AllowCancel: a click then
// calls the caller back on the dialog's thread, and the caller closes the
// dialog itself. Only the caller's own Close ends the wait then too.
#pragma once

#include "CVekDialog.h"
#include "WaitDialog.h"

#include <functional>

class CWaitDlg : public CVekDialog, public tl::WaitDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2700;

    explicit CWaitDlg(QWidget* parent = nullptr);

    // The latched modal run of the wait dialog: 0 when closed before it ran,
    // 1 when closed while it ran, negative when it could not show.
    int DoModal() override;
    // Shows the template's Cancel button (id 2; a template without one
    // offers none); a click calls onCancel. Called before DoModal.
    void AllowCancel(std::function<void()> onCancel);

protected:
    bool OnInitDialog() override;
    int RunModal() override;
    bool PreTranslateMessage(QKeyEvent* event) override;
    void OnCancel() override;

private:
    // How often the dialog looks at the latch while it shows.
    static constexpr int kWatchIntervalMs = 20;
    // Height of the dialog with its Cancel button shown, in dialog units.
    static constexpr int kHeightWithCancel = 58;

    std::function<void()> m_onCancel;
};
