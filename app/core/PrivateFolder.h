// Folders and files only their owner may read: the settings, session and log
// folders of the program.
//
// Relies on POSIX mkdir/chmod/open. Guarantees: MakePrivateFolder creates
// every missing level of the path with mode 0700 (whatever the umask) and
// leaves levels that exist as they are; it fails, saying why and naming the
// path, when a level is not a folder or cannot be made. Safe from any thread.
#pragma once

#include <string>

namespace quillon {

// True when the folder exists afterwards; otherwise false with the reason in
// `error` (which names the path).
bool MakePrivateFolder(const std::string& path, std::string& error);

// Creates an empty file with mode 0600 when the path names none; sets an
// existing file's mode to 0600. False with the reason otherwise.
bool MakePrivateFile(const std::string& path, std::string& error);

} // namespace quillon
