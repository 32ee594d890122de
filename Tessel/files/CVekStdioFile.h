// CVekStdioFile: the line file of the system's text files (script files, the
// log, session files). Lines are read without their line ends, without any
// carriage return and without white space at either end; lines are written
// with CR LF through the stream's own writer, or as bytes of the system code
// page (UTF-8 here) ended by a line feed.
//
// Relies on the platform's CStdioFile, which the owner opens, positions and
// closes; in binary mode the file holds UTF-16LE units, in text mode UTF-8
// (see platform/CStdioFile.h). Guarantees: a write that fails throws
// CFileException; a byte that is not part of a UTF-8 sequence reads as
// U+FFFD.
#pragma once

#include "CStdioFile.h"

class CVekStdioFile : public CStdioFile {
public:
    // The next line, every CR removed and white space trimmed at both ends;
    // false at the end of the file. A line of blanks is an empty line.
    bool ReadString(CString& line) override;
    // The text and CR LF, through the stream's writer: UTF-16LE units in
    // binary mode; UTF-8 in text mode, where the line end stays one CR LF.
    virtual void WriteLine(CString line);
    // The text and a line feed as bytes of the system code page (a character
    // it cannot hold becomes "?"); text mode stores the line feed as CR LF.
    virtual void WriteLineAnsi(CString line);
};
