// WaitDialog: the dialog a caller shows while a worker thread answers a slow
// request. The caller's thread runs it modally; the worker ends it with
// Close.
//
// Relies on std::mutex. Guarantees:
//  1. Close is safe from any thread, never blocks and is latched: a close
//     that comes before the dialog runs makes DoModal return at once.
//  2. Rearm clears the latch; each request re-arms its dialog before it
//     starts its worker, so a close of an earlier request cannot end this one.
//  3. DoModal returns when the dialog is closed, or at once when it cannot
//     show (RunModal says so by returning a negative value); it never waits
//     for a close that nobody sends, because the closing side never waits for
//     a window to exist.
// A windowed implementation shows itself in RunModal, then checks
// IsCloseRequested (a close may have come before its window existed) and
// otherwise runs its loop until OnCloseRequested, called on the closing
// thread, has handed the close to that loop.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tl {

class WaitDialog {
public:
    virtual ~WaitDialog() = default;

    // 0 when closed before it could run, RunModal's result otherwise (a
    // negative value: it could not show).
    virtual int DoModal();
    void Close();
    void Rearm();
    bool IsCloseRequested() const;

protected:
    WaitDialog() = default;
    WaitDialog(const WaitDialog&) = delete;
    WaitDialog& operator=(const WaitDialog&) = delete;

    // Shows the dialog and returns when it is closed (1), or at once with a
    // negative value when it cannot show.
    virtual int RunModal() = 0;
    // Called on the closing thread after the latch is set, without a lock.
    virtual void OnCloseRequested() {}

    // For implementations without a window loop: waits until Close.
    void WaitForClose() const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_closed;
    bool m_closeRequested = false;
};

// A wait dialog without a window: its modal run waits for the close. Serves
// headless runs, where nothing can be shown but the caller still waits.
class BlockingWaitDialog : public WaitDialog {
protected:
    int RunModal() override {
        WaitForClose();
        return 1;
    }
};

} // namespace tl
