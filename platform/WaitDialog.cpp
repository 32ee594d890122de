// WaitDialog: the latched close (see WaitDialog.h).
#include "WaitDialog.h"

namespace tl {

int WaitDialog::DoModal() {
    // A close latched before the run returns 0 without calling RunModal.
    if (IsCloseRequested()) return 0;
    return RunModal();
}

void WaitDialog::Close() {
    {
        std::lock_guard lock(m_lock);
        m_closeRequested = true;
    }
    // Both steps run after the lock is released, so OnCloseRequested never holds m_lock.
    m_closed.notify_all();
    OnCloseRequested();
}

void WaitDialog::Rearm() {
    std::lock_guard lock(m_lock);
    m_closeRequested = false;
}

bool WaitDialog::IsCloseRequested() const {
    std::lock_guard lock(m_lock);
    return m_closeRequested;
}

void WaitDialog::WaitForClose() const {
    std::unique_lock lock(m_lock);
    // The predicate also covers a close that came before the wait began, and spurious wake-ups.
    m_closed.wait(lock, [this] { return m_closeRequested; });
}

} // namespace tl
