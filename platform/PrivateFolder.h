// Folders and files only their owner may read: the settings, session, key,
// log, task and script folders of the program.
//
// Relies on POSIX mkdir/chmod/open/realpath. Guarantees:
//  1. MakePrivateFolder creates every missing level of the path with mode
//     0700 (whatever the umask) and leaves levels that exist as they are; it
//     fails, saying why and naming the path, when a level is not a folder or
//     cannot be made.
//  2. Unless the caller allows a shared folder, it then checks the folder as
//     CheckOwnFolder does, so a folder another user could change is refused
//     before anything is read from or written to it.
//  3. CheckOwnFolder follows the path as given (links included) to the real
//     folder and refuses it when it is not ours or group or others may write
//     to it, and refuses every folder above it that belongs to another user
//     than us or root, or that group or others may write to without the
//     sticky bit (/tmp is sticky: others cannot rename what is ours there).
//     It protects against other users, not against our own account or root.
// Safe from any thread.
#pragma once

#include <string>

namespace tl {

// Whether a folder others may write to is acceptable: only for folders the
// user picks for files that are private by themselves (difference scripts,
// which may go to /tmp/).
enum class SharedFolder { Refused, Allowed };

// True when the folder exists afterwards (and passes CheckOwnFolder unless
// `shared` allows it); otherwise false with the reason in `error` (which
// names the path).
bool MakePrivateFolder(const std::string& path, std::string& error,
                       SharedFolder shared = SharedFolder::Refused);

// True when `path` is a folder no other user can change (see 3 above);
// otherwise false with the reason in `error`.
bool CheckOwnFolder(const std::string& path, std::string& error);

// CheckOwnFolder for a folder that is there; true for a missing one (it holds
// nothing to read, and whoever makes it checks it then).
bool CheckOwnFolderIfThere(const std::string& path, std::string& error);

// True when `folder` passes the rule CheckOwnFolder applies to each folder
// above the one it checks (see 3 above): a folder, links followed, that
// belongs to us or root and that group and others cannot write to unless it
// is sticky, so that what we make in it under a fresh name cannot be taken,
// replaced or moved by another user. Otherwise false with the reason.
bool CheckSafeParentFolder(const std::string& folder, std::string& error);

// Creates an empty file with mode 0600 when the path names none; sets an
// existing file's mode to 0600. False with the reason otherwise.
bool MakePrivateFile(const std::string& path, std::string& error);

} // namespace tl
