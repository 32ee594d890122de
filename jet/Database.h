// Public interface of the Access file engine: opens Jet 3 / Jet 4 .mdb and
// ACE 12-17 .accdb files (from disk or from a memory buffer) and reads their
// catalog (tables, linked tables, columns, column properties, indexes,
// relationships, saved queries) and their rows through a full-table cursor,
// by row location, by an ordered walk of an index, or by key lookups through
// an index.
//
// Relies on: the catalog (Catalog.h) and the floors below it: table
// definitions and cursors (table/), row locations (storage/), the vocabulary
// (common/). Including this header gives a caller all of them.
// Guarantees:
//  - Every failure - a missing file, a wrong password, an encrypted .accdb, a
//    corrupt, truncated or hostile file - is thrown as jet::Error whose message
//    names the file and what is wrong. No input makes the engine read out of
//    bounds or loop without end (page chains, long-value chains and index
//    page links are walked with step limits). Every Error carries an
//    ErrorKind, so callers tell the cases apart without reading messages.
//  - Memory is bounded by the page cache (OpenOptions::cachePages pages),
//    the pages each connection keeps at hand (PageFile::kPinnedPages, 64)
//    and, in a write transaction, by OpenOptions::spillPages, not by the
//    file size or the transaction's size; a memory-opened database holds
//    its buffer.
//  - Threads: a Database and the cursors made from it are used by one thread
//    at a time. Several Database objects may be open on one file in one
//    process, each used by its own thread (a worker thread each): while one
//    of them is open for writing, every open of that file in the process
//    shares one pager and page cache (opens for reading join it as readers).
//    One writes at a time: a write transaction waits up to
//    OpenOptions::writeWait for another connection's transaction to end, and
//    commits another's idle group (see setGroupCommit) instead of waiting
//    for it. Each connection sees the rows the others committed (its cached
//    table counters are re-read after any commit), never their uncommitted
//    changes; a cursor walking during another's commit may see pages from
//    before and after it, unless the walk holds a ReadView, which other
//    connections' commits wait for.
//  - Processes: any number of them may open a file together, for reading or
//    writing (each holds the file's shared lock). The first change a
//    connection makes takes the exclusive lock for its process's pager and
//    keeps it until the file is closed: it waits up to
//    OpenOptions::writeWait for the other holders of the shared lock to
//    close (other programs, and opens of this one made before the first
//    open for writing, which keep a lock of their own), then fails with
//    ErrorKind::Locked; while it is held, opens elsewhere fail (Locked). So
//    no process ever reads a page another is changing, and a file read by
//    several programs is never written under them.
//  - Cursors keep their Database alive only by reference: destroy cursors
//    before the Database.
#pragma once

#include "Catalog.h"
#include "common/ColumnType.h"
#include "common/Error.h"
#include "common/Format.h"
#include "common/Value.h"
#include "storage/RowPointer.h"
#include "table/Cursor.h"
#include "table/KeyLookup.h"
#include "table/TableDef.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

struct OpenOptions {
    // Read-only opens share the file with other readers; an open for writing
    // holds it alone (an exclusive advisory lock), and a file already in use
    // either way is reported as ErrorKind::Locked.
    bool readOnly = true;
    std::string password;         // database password (Jet 3 / Jet 4)
    std::size_t cachePages = 256; // page cache capacity, in pages (min 8)
    // The capacity the cache grows to once the file is first written, when
    // larger: a file opened for writing that is only read (a transfer's
    // source) keeps the small cache. Taken by the first open of a file in
    // the process.
    std::size_t writeCachePages = 0;
    // Changed pages a write transaction keeps in memory (in the cache, and
    // as many again below it) before it writes them into the file ahead of
    // its commit, protected by the journal: bounds the memory of a large
    // transaction. Taken by the first open of a file in the process.
    std::size_t spillPages = 4096;
    // How long a write waits for another connection's write transaction on
    // the same file before it is refused as ErrorKind::Locked. A bounded wait
    // suits worker threads that each write a little at a time: none fails
    // because another is mid-commit, and none hangs behind one that stopped.
    std::chrono::milliseconds writeWait{10000};
    int maxLinkDepth = 4; // linked tables pointing to linked tables
    // Further folders in which a linked table's target is looked for by file name,
    // after its stored path and the linking file's own folder.
    std::vector<std::string> linkSearchDirs;
};

class DatabaseImpl;
class PageCache;

class Database {
public:
    static std::unique_ptr<Database> open(const std::string& path, const OpenOptions& options = {});
    // Opens a database held in memory; `name` stands in for the path in messages.
    // Linked tables of such a database are not followed (opening them throws).
    static std::unique_ptr<Database> openMemory(std::vector<std::uint8_t> bytes,
                                                const OpenOptions& options = {},
                                                std::string name = "<memory>");
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& path() const;
    Format format() const;
    int pageSize() const;
    std::uint32_t pageCount() const;
    std::uint16_t codePage() const;
    std::uint32_t sortOrder() const;
    bool pagesEncoded() const; // RC4-encoded (Jet) or encrypted (ACE) pages
    // How the pages are stored, for people: "" when as read, else e.g.
    // "RC4-encoded pages" or "AES-256 agile encryption (SHA512)".
    std::string pageEncoding() const;
    // Whether rows can be written: opened for writing (Jet 4 or ACE).
    bool writable() const;

    // All catalog tables in catalog order (MSysObjects order): user, system and linked.
    // A change of the structure (by this connection, or committed by another
    // of the process) reads the catalog again: the list, the pointers
    // findTable gave and the table definitions given out before stay
    // readable, as they were, until the Database is destroyed; the calls
    // after it give the new ones.
    const std::vector<TableInfo>& tables() const;
    // Case-insensitive lookup; nullptr when absent.
    const TableInfo* findTable(std::string_view name) const;
    // Names of user and linked tables, in catalog order.
    std::vector<std::string> userTableNames() const;

    // Definition of a table; for linked tables, the target's definition (its name
    // is the link's name). Throws when the table is unknown or a link's target is
    // unreachable.
    const TableDef& tableDef(std::string_view table);
    // Exact number of live rows (counted by scanning the data pages; the
    // count is kept while no transaction of any connection ended and this
    // one wrote nothing since, so a pass over an unchanged table counts once).
    std::uint64_t rowCount(std::string_view table);
    // Full-table cursor over live rows in storage order.
    std::unique_ptr<TableCursor> openCursor(std::string_view table);

    const std::vector<Relationship>& relationships();
    const std::vector<SavedQuery>& queries();
    // Database-level properties (MSysObjects "MSysDb" / property blob), may be empty.
    const std::vector<Property>& databaseProperties();

    // The row stored at `location` (values in position order, as the cursor gives
    // them). Throws ErrorKind::NotFound when no live row of the table is there.
    std::vector<Value> readRow(std::string_view table, RowLocation location);

    // The rows whose columns equal the given values. Uses the index whose
    // leading columns are all among the keys (the longest such prefix) and
    // checks every row it finds against all keys, so it never returns a row
    // that does not match. When no index fits, or a key cannot be encoded
    // exactly as the index stores it (text with characters whose index codes
    // the engine does not know, Decimal, ...), the table is scanned instead and
    // KeyLookup::scanReason says why. Values are compared as numbers across
    // number types, text in the column's General order (case-insensitive).
    // A caller with a scan of its own to fall back on passes scanIfNoIndex
    // false: then no index means no rows, only the reason.
    KeyLookup findRows(std::string_view table, const std::vector<KeyValue>& keys, bool scanIfNoIndex = true);
    // The same, with the values of every row found through an index in
    // `values` (one entry per row of the answer, as readRow gives them);
    // empty after a scan. The entries it holds on the way in are written
    // over rather than made anew (a row's vector and its text keep their
    // room), so a caller looking up row after row hands the last answer's
    // rows back to spare their memory.
    KeyLookup findRows(std::string_view table, const std::vector<KeyValue>& keys, bool scanIfNoIndex,
                       std::vector<std::vector<Value>>& values);
    // The same, with the answer in `answer` (its memory reused).
    void findRows(std::string_view table, const std::vector<KeyValue>& keys, bool scanIfNoIndex,
                  std::vector<std::vector<Value>>& values, KeyLookup& answer);
    // A number that changes with every row change, transaction end and
    // structure change of this connection (not with other connections'
    // commits): rows read while it stays the same are still as this
    // connection would read them again.
    std::uint64_t changeCount() const;

    // A consistent read. While a view lives, the commits of the other
    // connections of this process to the file wait for it (each up to its
    // OpenOptions::writeWait, then failing with ErrorKind::Locked), so what
    // this connection reads meanwhile, over any number of calls and
    // cursors, is one committed state; its own writes go on. Other programs
    // cannot change the file while any connection of this one has it open
    // (the file's lock). Hold a view for one read, not between reads, and
    // let it go before the Database.
    class ReadView {
    public:
        ReadView(ReadView&& other) noexcept;
        ReadView& operator=(ReadView&&) = delete;
        ~ReadView();

    private:
        friend class Database;
        ReadView(std::shared_ptr<PageCache> cache, const void* owner);
        std::shared_ptr<PageCache> cache_;
        const void* owner_;
    };
    ReadView readView();

    // Walks a logical index's entries in its own order (its leaf pages from
    // first to last). Throws ErrorKind::NotFound for an unknown index.
    std::unique_ptr<IndexCursor> openIndex(std::string_view table, std::string_view index);

    // For linked tables: the resolved target file path (throws when unreachable).
    std::string linkTargetPath(std::string_view table);

    // ---- Writing (a database opened with readOnly = false; Jet 4 and ACE) --
    // Row changes of a table of this file (linked tables are not written
    // through): values one per column in position order, as readRow gives
    // them; rows by location. Rules (Required, Allow Zero Length, length,
    // type) are checked before anything is written and refused with
    // ErrorKind::InvalidArgument naming the table and column. Each change is
    // all or nothing: one that fails leaves the transaction as it was before
    // it, and the transaction stays open. An insert returns where the row is;
    // readRow there gives its values as stored (a new autonumber included).
    // Enforced relationships are kept (FORMAT.md, "Writing: referential
    // integrity"): a row whose key matches no referenced row, or a
    // referenced row deleted or re-keyed where the relationship does not
    // cascade, is refused with ErrorKind::Integrity naming the relationship
    // and both tables; cascades are carried out as part of the same change.
    // An insert with ColumnRules::AsStored writes a row that breaks Required
    // or Allow Zero Length as it is (a copy of a row another file holds so;
    // TableDef::brokenRule tells which rule).
    RowLocation insertRow(std::string_view table, std::vector<Value> values,
                          ColumnRules rules = ColumnRules::Checked);
    void updateRow(std::string_view table, RowLocation at, std::vector<Value> values);
    void deleteRow(std::string_view table, RowLocation at);

    // Explicit transactions: the changes between beginTransaction and commit
    // take effect together or not at all (a crash at any point leaves the
    // file before or after them). begin commits an open group first; it waits
    // for another connection's transaction (OpenOptions::writeWait). A second
    // begin on the same connection is refused (ErrorKind::Locked). A
    // transaction still open when the Database is destroyed is rolled back.
    void beginTransaction();
    void commit();
    void rollback();
    bool inTransaction() const;

    // Changes made outside an explicit transaction: with the default (one
    // row) each commits on its own. With a group of `rows` > 1 they gather
    // in one transaction, committed once it holds `rows` changes, once it
    // has changed `pages` pages of the file or more (0: no such bound; what
    // a commit costs is its changed pages, and a bound well under the spill
    // bound keeps a group from writing into the file before its commit),
    // when a change finds it older than `age`, at flush(), at beginTransaction, and
    // when the Database is destroyed (whose failure is lost there: call
    // flush() first to see it). Each commit holds whole changes only. A
    // change that fails leaves the group as it was before it, and the group
    // is committed at once, so the changes before the failing one are kept;
    // then the failure is thrown. Between calls the group is idle: another
    // connection that wants to write commits it rather than wait (a failure
    // of that commit is thrown to this connection at its next change or
    // flush).
    void setGroupCommit(std::size_t rows, std::chrono::milliseconds age, std::size_t pages = 0);
    // The clock a group's age is measured by: the steady clock, unless a
    // test puts its own in place (for every connection of the process) to
    // make groups old at their normal age without waiting. nullptr puts the
    // steady clock back. Returns the clock that was in place (nullptr for
    // the steady clock). Safe from any thread.
    using GroupClock = std::chrono::steady_clock::time_point (*)();
    static GroupClock replaceGroupClock(GroupClock clock);
    // Commits the open group, if any.
    void flush();
    // Changes this connection made outside an explicit transaction that it
    // reported done but has not committed yet (those of its open group): a
    // failed commit would take them back. 0 once they are committed.
    std::size_t pendingChanges() const;
    // Changes this connection made outside an explicit transaction that are
    // committed, counted since it opened; they are committed in the order
    // they were made. A change that leaves committedChanges() +
    // pendingChanges() = n right after it is committed once
    // committedChanges() reaches n. A group another connection committed
    // counts here from this connection's next change or flush, as it leaves
    // pendingChanges() then.
    std::uint64_t committedChanges() const;

private:
    friend class DatabaseImpl; // reaches impl_ of linked databases
    explicit Database(std::unique_ptr<DatabaseImpl> impl);
    std::unique_ptr<DatabaseImpl> impl_;
};

} // namespace jet
