// The engine's one failure type and the kinds of failure it reports (the
// bottom of the engine's vocabulary).
// Relies on: the standard library only. Guarantees: every failure the engine
// reports is an Error with an ErrorKind; decoders throw CorruptData, which the
// database's entry points turn into an Error naming the file.
#pragma once

#include <stdexcept>
#include <string>

namespace jet {

// What went wrong, so that callers can react without reading message texts.
enum class ErrorKind {
    FileNotFound,    // the file does not exist
    NotAccessFile,   // no Jet/ACE signature, an unknown version, a folder
    WrongPassword,   // the file has a password (or is encrypted) and the given one differs, or none was given
    Encrypted,       // an .accdb encrypted in a way the engine does not know (named in the message)
    Locked,          // the file exists but cannot be opened (permissions, lock)
    Corrupt,         // malformed, truncated or hostile content; read errors
    Unsupported,     // well-formed input the engine does not handle
    NotFound,        // no such table, column or index
    LinkUnreachable, // a linked table's target database cannot be found
    InvalidArgument, // a call the engine cannot answer as asked (wrong kind of table, bad position)
    Io,              // the system refused a write, sync, truncate or removal (full disk, I/O error)
    Integrity,       // a row change an enforced relationship forbids (an orphan, a referenced row)
};
const char* errorKindName(ErrorKind k);

// The one exception type of the engine.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what, ErrorKind kind = ErrorKind::Corrupt)
        : std::runtime_error(what), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

// Thrown by the decoders for malformed input; the public entry points add the
// file name and rethrow it as jet::Error.
class CorruptData : public Error {
public:
    explicit CorruptData(const std::string& what) : Error(what, ErrorKind::Corrupt) {}
};

[[noreturn]] inline void corrupt(const std::string& what) {
    throw CorruptData(what);
}

} // namespace jet
