// A new file that the tools (accesscopy, transfer) write under a temporary
// name beside its destination and give the destination's name only once it
// is whole, so that the name only ever names a whole file.
//
// Relies on POSIX (lstat, renameat2 or link, fsync of the folder).
// Guarantees:
//  1. MakeUnderFreeName tries names of the pattern one at a time, passing
//     over one that is taken (the file or its journal there, or made by
//     another between the look and the making); nothing of anyone else's is
//     touched as long as `make` creates its file exclusively.
//  2. PublishFile gives the temporary file the destination's name in one
//     rename that replaces nothing, refusing while the file's journal is
//     still there or when the name or a journal beside it (which would be
//     played back into the file at its first open) is taken, and then syncs
//     the folder. A folder that cannot be synced fails the publish: the
//     name is taken back (the file returns to its temporary name, or is
//     removed when it cannot), so a name that may not last is never left.
//  3. On any failure of PublishFile the file is under its temporary name if
//     it is anywhere (EntryExists tells).
#pragma once

#include <functional>
#include <string>

namespace tools {

// The journal beside a database file: "<path>-journal".
std::string JournalOf(const std::string& path);

// True when anything is at the path, a link that leads nowhere included.
bool EntryExists(const std::string& path);

// "<stem>.<tool>-XXXXXX<ext>" beside `destination` (its extension, when the
// name has one, kept last so the file opens as its kind).
std::string TemporaryNamePattern(const std::string& destination, const std::string& tool);

enum class MadeUnder { Made, Refused, NoFreeName };

// Makes a file under a free name of `pattern` (its "XXXXXX" replaced by
// random letters): `make` is called with each free name and returns true
// when it made the file there. Made with the name in `name`; Refused when
// `make` failed while the name stayed free (a reason of its own, which it
// reports); NoFreeName after 100 names taken. `make` may throw; the
// exception passes through.
MadeUnder MakeUnderFreeName(const std::string& pattern, const std::function<bool(const std::string&)>& make,
                            std::string& name);

// Syncs an open folder: 0 on success, else -1 with errno set (fsync's
// contract). A test seam; by default fsync itself.
using FolderSync = std::function<int(int fd)>;

// Gives the whole file at `temporary` the name `path` (see 2 and 3 above).
// False with the reason in `why`.
bool PublishFile(const std::string& temporary, const std::string& path, std::string& why,
                 const FolderSync& sync = {});

} // namespace tools
