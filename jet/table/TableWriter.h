// The row writer of one table: inserts, deletes and updates rows of a Jet 4 /
// ACE table inside the caller's open write transaction, keeping the table
// definition's stored row count and autonumber counter and the table's usage
// maps in step. Rows go to a data page of the table with room (found through
// its free-space map, which lists a page exactly while it has room for
// another row), else to a new page that is added to both of its maps. Memo
// and OLE values stay in the row when Access keeps them there, else go to
// long-value pages (LongValueWriter); a deleted or updated row gives its
// long values back.
// Relies on: PageFile and WriteTransaction, DataPageEditor, UsageMap and
// PageAllocator, encodeRow, LongValueWriter, TableDef, FileLayout.
// Guarantees: the row rules Access enforces (Required, Allow Zero Length,
// text longer than the column, a value that does not fit the column's type)
// are checked before anything is written, each refused with
// ErrorKind::InvalidArgument naming the table and the column. Every index of
// the table is kept in step (TableIndexes): a duplicate unique key is refused
// with nothing written, and a table whose indexes cannot be kept correct is
// refused (ErrorKind::Unsupported) before anything is written. Every change
// goes through the open transaction, so a failure part-way is undone by its
// rollback.
#pragma once

#include "common/Value.h"
#include "storage/PageFile.h"
#include "storage/RowPointer.h"
#include "table/LongValueWriter.h"
#include "table/RoomScan.h"
#include "table/TableDef.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace jet {

class TableIndexes;
class DataPageEditor;

class TableWriter {
public:
    // A writer for the table `def` describes (read from `file`). Refuses a
    // Jet 3 file, a table whose indexes cannot be kept, and a file without an
    // open write transaction. The trees `left` lists are not kept (see
    // TableIndexes).
    TableWriter(PageFile& file, const TableDef& def, const std::vector<std::uint32_t>& left = {});
    // A writer for a change of the table's row layout (a column added or
    // dropped): `def` is the new definition, already written. It keeps no
    // index, as the rows keep their keys and their locations; only
    // rewriteRow may be called.
    struct LayoutChange {};
    TableWriter(PageFile& file, const TableDef& def, LayoutChange);
    ~TableWriter();

    // Adds a row: `values` holds one value per column in position order. A
    // NULL in an auto-increment Long column takes the next counter value; a
    // value given there is stored and the counter moves past it. A NULL in an
    // automatic GUID column gets a new random GUID. Returns where the row is.
    RowLocation insert(std::vector<Value> values, ColumnRules rules = ColumnRules::Checked);
    // Removes the row at `at` (and the moved row an overflow pointer there
    // leads to).
    void remove(RowLocation at);
    // Replaces the row at `at` with `values` (same form as insert; autonumber
    // columns keep what is given). The row keeps its location: when it no
    // longer fits its page it moves to another and its slot holds an overflow
    // pointer to it.
    void update(RowLocation at, std::vector<Value> values);
    // Stores `image`, a row encoded for the definition, as the live row at
    // `at`: in place when it fits, else moved with an overflow pointer left
    // at `at`. Its long values and index entries are left as they are.
    void rewriteRow(RowLocation at, const std::vector<std::uint8_t>& image);

    // The counters as stored in the table definition now (with deferred
    // counters: as they will be stored by writeCounters()).
    std::uint32_t storedRowCount();
    std::uint32_t autoNumberCounter();

    // Deferred counters: the row count and the autonumber counter are kept
    // here and written to the definition page only by writeCounters(),
    // rather than with every row, so that a load does not copy and write
    // that page once a row. The owner of a deferred writer calls
    // writeCounters() before anything else may read the page - a commit, a
    // reader, the checker, a structure change, parking the transaction for
    // another connection to commit - and markSavepoint() /
    // rollbackToSavepoint() with the transaction's own savepoint, so that a
    // failed change takes back what it counted. Only the owning connection
    // changes the table while the writer lives, so the values here are the
    // table's.
    void deferCounters();
    void writeCounters();
    void markSavepoint();
    void rollbackToSavepoint();

private:
    // The row image of `values`. Long values longer than Access keeps in a
    // row, and the longest of the others while the row is too long for a
    // page, go out of the row: written through longValues_ when `write`,
    // else only checked to be writable (a stand-in reference of the same
    // size takes their place), so that a refusal comes before any change.
    // The image is kept in image_ until the next call; `outside` tells
    // whether any long value goes out of the row.
    const std::vector<std::uint8_t>& encode(const std::vector<Value>& values, bool write,
                                            bool* outside = nullptr);
    // Gives back the long values the row stored at `where` leads to.
    void releaseLongValues(RowLocation where);
    // Keeps a data page of the table in its free-space map exactly while it
    // has room for the table's shortest row.
    void settle(const DataPageEditor& page);
    void checkRules(const std::vector<Value>& values, ColumnRules rules = ColumnRules::Checked) const;
    // Fills in automatic values; returns the autonumber counter to store.
    std::optional<std::uint32_t> fillAutomatic(std::vector<Value>& values);
    // Puts `image` on a page of the table with room, else on a new page.
    RowLocation place(const std::vector<std::uint8_t>& image, std::uint16_t flags);
    // Checks that `at` names a live row of this table; the overflow target
    // when the row there is an overflow pointer.
    std::optional<RowLocation> checkLive(RowLocation at);
    // Puts `image` where the row at `at` (moved to `moved`) lives: in place,
    // else on another page with an overflow pointer at `at`.
    void store(RowLocation at, std::optional<RowLocation> moved, const std::vector<std::uint8_t>& image);
    std::uint32_t tdefU32(std::size_t offset);
    // Both counters in one write of the definition page.
    void putCounters(std::uint32_t rows, std::uint32_t autoNumber);
    // Sets the counters: on the page, or only here when they are deferred.
    void setCounters(std::uint32_t rows, std::uint32_t autoNumber);
    void requireIndexes() const;
    [[noreturn]] void fail(const std::string& what, ErrorKind kind) const;

    PageFile& file_;
    const TableDef& def_;
    LongValueWriter longValues_;
    std::size_t shortestRow_ = 0; // bytes of the table's shortest row (every column NULL)
    std::uint32_t hint_ = 0;      // the page the last row went to
    RoomScan scan_;               // where place() looks for room
    struct Counters {
        std::uint32_t rows = 0, autoNumber = 0;
        bool unwritten = false; // differ from the page's (deferred only)
    };
    bool deferred_ = false;
    Counters counters_;    // deferred only: the table's counters
    Counters atSavepoint_; // deferred only: counters_ at the transaction's savepoint
    std::unique_ptr<TableIndexes> indexes_;
    // Memory reused from row to row: the row image and the index keys.
    std::vector<std::uint8_t> image_;
    std::vector<std::optional<Bytes>> keys_;
};

} // namespace jet
