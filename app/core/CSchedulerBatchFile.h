// CSchedulerBatchFile: the command file of a scheduled task - a small
// POSIX shell script, <data>/tasks/<task>.sh, that runs the console helper
// on one stored session:
//
//   #!/bin/sh
//   # File: Quillon_Cons
//   # Session: <session>
//   # -------------------------------------------------------
//   exec '<helper>' '/Session:<session>'
//
// UTF-8, mode 0700, replaced whole. Both arguments stand in single quotes,
// each ' written '\'', so the shell passes them byte for byte and the helper
// gets exactly one argument whatever the name holds. A session name the
// program's command line would refuse (empty, a control character, a double
// quote, a path separator, not UTF-8) is refused here too: a line break
// would end the comment line and could start a command. Stateless apart
// from the values Set keeps; any thread.
#pragma once

#include "CString.h"

#include <string>

// The text as the shell reads it: in single quotes, each ' written '\''.
std::string ShellQuote(const std::string& text);

// Why `path` cannot name a program in a script line (not absolute, so it
// would depend on cron's PATH; a control character, which would end the
// line), or empty.
std::string CheckCommandPath(const std::string& path);

class CSchedulerBatchFile {
public:
    // runningFile: the command file's path; session: the stored session it
    // runs; helper: the console helper's absolute path.
    void Set(const std::string& runningFile, const CString& session, const std::string& helper);

    // The script; empty with the reason in why when it cannot be written.
    std::string Text(std::string& why) const;
    // Writes the file (its folder made 0700); false with the reason. Nothing
    // is left half-written: the old file stays until the new one is whole.
    bool Write(std::string& why) const;

    // <dataFolder>tasks/<task>.sh; dataFolder ends with '/'.
    static std::string PathFor(const std::string& dataFolder, const std::string& taskName);

private:
    std::string m_runningFile;
    std::string m_session;
    std::string m_helper;
};
