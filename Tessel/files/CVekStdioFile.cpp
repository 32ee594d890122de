// The line file (see CVekStdioFile.h).
#include "CVekStdioFile.h"

bool CVekStdioFile::ReadString(CString& line) {
    if (!CStdioFile::ReadString(line)) return false;
    line.Remove(u'\r');
    line.Trim();
    return true;
}

void CVekStdioFile::WriteLine(CString line) {
    line += u"\r\n";
    WriteString(line);
}

void CVekStdioFile::WriteLineAnsi(CString line) {
    line += u'\n';
    // UTF-8 is the system code page here; it holds every character except a
    // lone surrogate, which the conversion writes as "?".
    const std::string bytes = line.ToUtf8();
    Write(bytes.data(), bytes.size());
}
