// Event on a mutex and condition variable (see Event.h).
#include "Event.h"

#include <chrono>

namespace tl {

// Set returns nothing; a manual-reset event wakes every waiter since it stays set.
void Event::Set() {
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    // Notifying after the lock is released lets a woken waiter take the mutex at once.
    if (m_manual)
        m_cv.notify_all();
    else
        m_cv.notify_one();
}

void Event::Reset() {
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(m_mutex);
    return m_set;
}

bool Event::Wait(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    if (timeoutMs < 0) {
        m_cv.wait(lock, [this] { return m_set; });
    } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; })) {
        return false;
    }
    // Clearing under the same lock means one Set releases one waiter.
    if (!m_manual) m_set = false;
    return true;
}

} // namespace tl
