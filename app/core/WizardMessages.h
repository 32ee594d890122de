// The wizard's two messages as Qt events, with their fixed values: the end
// of a run (posted to the wizard by whoever ran it, and by the wizard on to
// its parent) and a new session name (posted by the wizard to its parent).
//
// Relies on QtCore only, so a runner without windows can post the end of
// its run. Guarantees: both are delivered queued (QCoreApplication::
// postEvent), so a thread other than the user-interface thread may post
// them and never waits for a window; the values never change.
#pragma once

#include <QEvent>

namespace quillon {

inline constexpr int kWindowMessageBase = 1024; // messages of our own start here

inline constexpr QEvent::Type WM_RUNFINISHED = static_cast<QEvent::Type>(kWindowMessageBase + 1);
inline constexpr QEvent::Type WM_SESSIONRENAMED = static_cast<QEvent::Type>(kWindowMessageBase + 2);

} // namespace quillon
