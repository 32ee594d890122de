// SessionName: the one rule for what may name a stored session. The name is
// a file name ("<name>.sav"), a line of the sessions list, the argument of
// "/Session:" (also in a scheduled task's command file) and a text the
// windows show, so every one of those uses this rule and no other: the
// session store before it writes, the command line before it looks a
// session up, the Execution step before it saves, the task editor before it
// writes a command file.
//
// Refused, each with its own fault:
//  - an empty name;
//  - text that is not Unicode (a lone surrogate; bytes that are not UTF-8
//    where the name comes as bytes);
//  - "." and "..";
//  - one of the nine characters | " \ : / * ? < > (path separators, the
//    quote that encloses a name on the command line, and the characters a
//    session name has never held, so that names stay file names elsewhere
//    too);
//  - a control character: C0 (line breaks and tabs included), DEL and C1,
//    which would split the list file or act on a terminal;
//  - more than 200 bytes of UTF-8, so that the session file and the
//    temporary file it is replaced through fit a file name.
// Everything else is a name: spaces, brackets, letters of any script, and
// U+FEFF or any other non-control character anywhere in it. Pure; safe from
// any thread.
#pragma once

#include "CString.h"

#include <string>

namespace quillon {

enum class SessionNameFault {
    None,
    Empty,
    NotText,
    DotName,
    FileNameCharacter,
    ControlCharacter,
    TooLong,
};

// The nine characters no session name holds.
inline constexpr char16_t kSessionNameForbidden[] = u"|\"\\:/*?<>";

// What is wrong with `name`, or None.
SessionNameFault SessionNameFaultOf(const CString& name);

// Why `name` cannot name a session (one line), or empty when it can.
std::string SessionNameRefusal(const CString& name);

// The same for a name given as bytes (a command-line argument): bytes that
// are not UTF-8 are refused first.
std::string CheckSessionName(const std::string& utf8);

} // namespace quillon
