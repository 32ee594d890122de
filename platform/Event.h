// Event and Thread: the waitable event of the worker threads and a thread
// that is always joined.
//
// Relies on std::mutex, std::condition_variable and std::thread.
// Guarantees: Event is safe to use from any number of threads; an auto-reset
// event releases one waiter per Set, a manual-reset event stays signalled
// until Reset. A Thread joins its function before it is destroyed.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tl {

class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false)
        : m_manual(manualReset), m_set(initiallySet) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits until the event is set or timeoutMs milliseconds have passed (a
    // negative timeout waits without limit). True when the event was set; an
    // auto-reset event is then reset by this wait.
    bool Wait(int timeoutMs = -1);
    // The state without waiting and without resetting.
    bool IsSet() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    const bool m_manual;
    bool m_set;
};

// A thread that runs one function and is joined on destruction (or by Join).
class Thread {
public:
    Thread() = default;
    explicit Thread(std::function<void()> fn) : m_thread(std::move(fn)) {}
    Thread(Thread&&) noexcept = default;
    Thread& operator=(Thread&& other) noexcept {
        if (this != &other) {
            Join();
            m_thread = std::move(other.m_thread);
        }
        return *this;
    }
    ~Thread() { Join(); }

    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }
    bool Joinable() const { return m_thread.joinable(); }

private:
    std::thread m_thread;
};

} // namespace tl
