// ThreadStart: the one place where the core library starts a thread, so a
// thread that cannot be started is handled alike everywhere (and can be
// provoked by a test through TesselSeams.h).
#pragma once

#include "Event.h"

#include <functional>

namespace tessel_detail {

// Starts the routine on thread; false (and thread untouched) when no thread
// could be had.
bool StartThread(tl::Thread& thread, std::function<void()> routine);

} // namespace tessel_detail
