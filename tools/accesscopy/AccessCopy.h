// Copying a whole Access database into a new file: its tables with their
// columns, column and table properties, rows and indexes, its links to
// tables of other files (as links), its relationships (enforced or not),
// and its saved queries, into a Jet 4 .mdb or an ACE 12 .accdb chosen by
// the destination's name. What the destination (or this engine's writer)
// cannot hold - attachment and multi-value columns, calculated,
// large-number and extended date/time columns, a link whose catalog flags
// or remote details are of a form not known, an index or relationship the
// copied rows cannot keep, a query whose definition cannot be read - is
// left out and listed with the reason, never dropped silently.
//
// A link is copied as the source keeps it - the linked file's path as
// stored, the table's name there, the connection text, its properties - and
// is never followed: the linked file is not opened, so it may be absent.
// A connection text may hold a password (PWD=...): it is copied as data
// and never put into progress, the summary or an error.
//
// Relies on: the engine's public interface (Database, NewDatabase,
// StructureCreate, QueryDefinition).
// Guarantees: nothing is ever written under the destination's name. The
// copy is built under a temporary name beside it (temporaryNamePattern) and
// takes the destination's name, by a rename that replaces nothing, only
// once it is complete, closed and on disk; so a copy killed outright leaves
// at most a file of the temporary name (and its journal), and a reader of
// the destination never sees half a copy. A file, or a journal left by an
// earlier file, under the destination's name stops the copy before anything
// is made. When the copy fails anywhere, or is stopped, the temporary file
// and its journal are removed and the failure is thrown (CopyStopped,
// jet::Error, or std::runtime_error naming the file). The source is opened
// read-only. Rows keep their values, their autonumbers included. One
// thread.
#pragma once

#include "CopyOptions.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace accesscopy {

// One thing the copy left out: what ("table 'T', column 'C'") and why.
struct SkippedItem {
    std::string what;
    std::string reason;
};

struct CopySummary {
    std::uint64_t tables = 0, rows = 0, indexes = 0, links = 0, relationships = 0, queries = 0;
    std::vector<SkippedItem> skipped;
    // Rows copied as the source holds them though they break their table's
    // Required or Allow Zero Length rule: which row ("table 'T', row ID =
    // 7") and the rule.
    std::vector<SkippedItem> rulesBroken;
    // What the user should know of the copy as a whole (that it is not
    // encrypted though the source is, for one), one sentence each.
    std::vector<std::string> notes;
    // The summary printed at the end: counts, then one line per skipped item,
    // broken rule and note.
    std::string text() const;
};

// Told how the copy goes (a terminal's progress line, a test's counter),
// and asked between rows and steps whether to go on.
class CopyProgress {
public:
    virtual ~CopyProgress() = default;
    // True stops the copy: CopyStopped is thrown, and nothing is left.
    virtual bool stopRequested() { return false; }
    // The copy is complete under its temporary name, which it leaves next.
    virtual void written() {}
    // Table `number` of `tables` (from 1) begins; it holds `rows` rows.
    virtual void tableStarted(const std::string& table, std::size_t number, std::size_t tables,
                              std::uint64_t rows) = 0;
    // `done` rows of the current table are copied (called every few
    // hundred rows and at the table's end).
    virtual void rowsCopied(std::uint64_t done) = 0;
};

// Thrown when CopyProgress::stopRequested said so.
class CopyStopped : public std::runtime_error {
public:
    CopyStopped() : std::runtime_error("the copy was stopped") {}
};

// How the temporary file of a copy into `destination` is named: the name
// without its ending, ".accesscopy-", six random letters and digits (the
// XXXXXX here), and the ending (.mdb or .accdb), in the same folder.
std::string temporaryNamePattern(const std::string& destination);

// Copies options.source into the new file options.destination.
CopySummary copyDatabase(const CopyOptions& options, CopyProgress* progress = nullptr);

} // namespace accesscopy
