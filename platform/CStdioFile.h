// CStdioFile: a small buffered file read and written as text lines.
//
// Relies on the C library's FILE streams and POSIX open. Two modes, chosen
// when the file is opened:
//  - typeText (the default): the file holds UTF-8, the system code page here.
//    Reading turns each CR LF into a line end; each byte that is not part of
//    a UTF-8 sequence reads as U+FFFD. Writing stores every line end as CR LF exactly
//    once: a LF gets a CR before it unless a CR was the byte written just
//    before (so a text that already ends in CR LF is not given a second CR).
//  - typeBinary: the file holds UTF-16LE code units, read and written
//    unchanged; ReadString splits at the unit 0x000A and keeps any CR.
// Write writes bytes unchanged in binary mode and with the line-end rule
// above in text mode.
//
// Guarantees: a failed write, flush, seek or close throws CFileException
// (data may sit in the buffer until Flush, Close or a large write, so the
// failure may surface there); Open reports a file it cannot open by false.
// The destructor closes an open file and swallows a failure there, so a
// caller that must know calls Close. One thread at a time; to switch between
// reading and writing, Seek first.
#pragma once

#include "CString.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

class CFileException : public std::runtime_error {
public:
    CFileException(const std::string& what, int error) : std::runtime_error(what), m_error(error) {}
    // The errno value of the failure.
    int GetError() const { return m_error; }

private:
    int m_error;
};

class CStdioFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,     // create the file; truncate it unless modeNoTruncate
        modeNoTruncate = 0x2000, // with modeCreate: keep an existing file's contents
        typeText = 0x4000,
        typeBinary = 0x8000,
        // A file of the user alone, also in a folder others may write to
        // (/tmp): made 0600 whatever the umask, never opened through a link,
        // refused unless it is a plain file of ours with no other name; an
        // existing one open to others is closed to them.
        modePrivate = 0x10000,
    };
    enum SeekPosition { begin = SEEK_SET, current = SEEK_CUR, end = SEEK_END };

    CStdioFile() = default;
    CStdioFile(const CStdioFile&) = delete;
    CStdioFile& operator=(const CStdioFile&) = delete;
    virtual ~CStdioFile();

    // Opens the file (a path in UTF-16); false when it cannot be opened or
    // another file is still open.
    bool Open(const CString& path, unsigned flags);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    bool IsBinary() const { return m_binary; }

    // The new position from the start of the file, in bytes.
    std::int64_t Seek(std::int64_t offset, SeekPosition from);
    std::int64_t SeekToEnd() { return Seek(0, end); }
    void Flush();

    // The next line without its line end; false at the end of the file (a
    // last line without an end still counts as a line).
    virtual bool ReadString(CString& line);
    virtual void WriteString(const CString& text);
    virtual void Write(const void* data, size_t size);

private:
    void RequireOpen(const char* operation) const;
    void WriteBytes(const char* data, size_t size);
    [[noreturn]] void Fail(const char* operation, int error) const;

    std::FILE* m_file = nullptr;
    std::string m_path;
    bool m_binary = false;
    bool m_lastWrittenCR = false;
};
