// PrivateFiles: the user's private files of the program (sessions, their
// list, the secret key): folders made 0700 level by level, files replaced
// whole through a temporary file in the same folder, read with a size cap,
// and a lock that serialises writers of one folder across processes.
//
// Relies on POSIX only. Guarantees of WriteFileAtomically, numbered so the
// code can point at them:
//  1. The new text goes to a fresh temporary file (O_EXCL, mode 0600) in the
//     target's folder, whose name never ends in the target's extension.
//  2. The file is fully written and fsync'ed before it is renamed over the
//     target, so a reader sees either the old file whole or the new one whole.
//  3. On any failure before the rename the temporary file is removed and the
//     target is untouched; the failure is thrown as CFileException.
//  4. After the rename the folder is fsync'ed, so the new name survives a crash.
// Every function throws CFileException (platform/CStdioFile.h) with the path
// in its text and the errno. Stateless apart from FolderLock, which is one
// open file description and so excludes other processes and other objects
// alike; it belongs to one thread.
#pragma once

#include "CStdioFile.h"

#include <functional>
#include <string>
#include <string_view>

namespace privatefiles {

// The steps of an atomic write, in order; a fault hook sees each before it
// runs.
enum class WriteStep { Create, Write, Sync, Close, Rename };

// Returns 0 to let the step run, or an errno with which the step then fails.
using FaultHook = std::function<int(WriteStep)>;

// Makes the folder and every missing level above it with mode 0700
// (tl::MakePrivateFolder, which also refuses a folder another user could
// change); throws CFileException naming the level that
// cannot be made or is not a folder.
void MakeFolders(const std::string& folder);

// Replaces folder/name by bytes with mode 0600 (guarantees 1-4).
void WriteFileAtomically(const std::string& folder, const std::string& name, std::string_view bytes,
                         const FaultHook& fault = {});

// The whole file; throws when it cannot be read, is not a regular file or is
// larger than maxBytes.
std::string ReadWholeFile(const std::string& path, size_t maxBytes);
// The same as UTF-16LE units (an odd last byte is dropped).
std::u16string ReadWholeFileUtf16(const std::string& path, size_t maxBytes);

class FolderLock {
public:
    // Waits for the exclusive lock of the folder, kept on the file name in it
    // (made 0600 when missing).
    FolderLock(const std::string& folder, const std::string& name);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace privatefiles
