// ProcessPrivacy: what a process that holds secrets (passwords, the session
// key) does so that they stay in its own memory, and the clearing of a
// secret's buffer once it is no longer needed.
//
// KeepOutOfCoreDumps sets the core-file limit to 0 (soft and hard, so no
// later code of the process can raise it) and marks the process not
// dumpable: the kernel then writes no core for it, and other processes of
// the same user can neither attach to it with ptrace nor read its memory
// through /proc. Children inherit the limit; the dumpable mark is reset by
// execve of another program, which calls this itself when it holds secrets.
// What it does not cover: root, the kernel, swap (memory is not locked), and
// a process started after execve of a set-user-id program.
//
// ClearSecret overwrites a text's whole buffer (its capacity, not only its
// length) with zeros in a way the compiler keeps, then empties it. Copies
// made before (by value, by reallocation as the text grew) are not reached.
#pragma once

#include "CString.h"

#include <string>
#include <vector>

namespace tl {

// True when both the limit and the mark took.
bool KeepOutOfCoreDumps();

void ClearSecret(std::string& text);
void ClearSecret(std::u16string& text);
void ClearSecret(CString& text);
void ClearSecret(std::vector<unsigned char>& bytes);
// The bytes of a buffer.
void ClearSecret(void* data, size_t size);

// Clears a secret when the scope ends, however it ends.
template <class Secret> class ClearAtEnd {
public:
    explicit ClearAtEnd(Secret& secret) : m_secret(secret) {}
    ~ClearAtEnd() { ClearSecret(m_secret); }
    ClearAtEnd(const ClearAtEnd&) = delete;
    ClearAtEnd& operator=(const ClearAtEnd&) = delete;

private:
    Secret& m_secret;
};

} // namespace tl
