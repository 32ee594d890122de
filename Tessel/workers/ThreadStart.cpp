// Starting threads, with the test seam for starts that fail (see
// ThreadStart.h and TesselSeams.h).
#include "ThreadStart.h"
#include "TesselSeams.h"

#include <atomic>
#include <system_error>

namespace {

std::atomic<int> g_failingStarts{0};

bool TakeFailingStart() {
    int left = g_failingStarts.load();
    while (left > 0)
        if (g_failingStarts.compare_exchange_weak(left, left - 1)) return true;
    return false;
}

} // namespace

namespace tessel_detail {

bool StartThread(tl::Thread& thread, std::function<void()> routine) {
    if (TakeFailingStart()) return false;
    try {
        thread = tl::Thread(std::move(routine));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

} // namespace tessel_detail

namespace tessel_seams {

void FailThreadStarts(int count) {
    g_failingStarts.store(count > 0 ? count : 0);
}

} // namespace tessel_seams
