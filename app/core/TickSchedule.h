// TickSchedule: the one block of the user's crontab that starts the
// program's tick every minute and at start-up:
//
//   # BEGIN Quillon scheduled tasks (managed by Quillon: edits here are replaced)
//   * * * * * '<program>' /Tick
//   @reboot '<program>' /Tick:Startup
//   # END Quillon scheduled tasks
//
// Relies on the `crontab` command found on PATH (cron's own; a test puts a
// fake one first). Guarantees: the user's own lines stay as they are, in
// their order; installing twice leaves one block and writes nothing the
// second time; removing a block that is not there writes nothing. A crontab
// that cannot be read (any failure but "no crontab for ...") is never
// written, so a failure cannot wipe the user's lines; neither is one whose
// block has a begin marker without its end. Any thread; nothing kept.
#pragma once

#include <string>

namespace tickschedule {

inline constexpr char kBeginMarker[] =
    "# BEGIN Quillon scheduled tasks (managed by Quillon: edits here are replaced)";
inline constexpr char kEndMarker[] = "# END Quillon scheduled tasks";

// The block for the program at `program` (an absolute path); empty with the
// reason when the path cannot stand in a crontab line.
std::string ManagedBlock(const std::string& program, std::string& why);

// The crontab text with every managed block taken out and `block` (when not
// empty) put at its end. False with the reason when a begin marker has no
// end marker.
bool WithBlock(const std::string& crontab, const std::string& block, std::string& result, std::string& why);

// Puts the block for `program` into the user's crontab, or takes it out.
// False with the reason; the crontab is then unchanged.
bool InstallTick(const std::string& program, std::string& why);
bool RemoveTick(std::string& why);

} // namespace tickschedule
