// What every change of a database's structure (creating, altering and
// dropping tables, indexes and relationships) shares: the transaction each
// change runs in, the catalog rows (MSysObjects) and other system-table rows
// it writes, the rewriting of a table's definition pages, new usage-map
// rows, and making the connection's cached catalog (and other connections')
// see the result.
// Relies on: DatabaseImpl (the connection, its catalog and transaction),
// TableWriter (rows of the system tables, so their indexes stay in step),
// the table-definition writer, UsageMap / PageAllocator, DataPageEditor.
// Guarantees: runStructureChange makes a change all or nothing: it runs in a
// write transaction of its own (or a savepoint of the caller's explicit
// transaction), committed when the change returns and rolled back (the
// file as it was, byte for byte) when it throws. Either way the
// connection's catalog and table definitions are read again, and other
// connections to the file in this process read theirs again at their next
// call after the commit. Helpers here only write inside that transaction.
#pragma once

#include "DatabaseImpl.h"
#include "storage/RowPointer.h"
#include "table/TableDefWriter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

class TableWriter;

// Runs `change` as one write transaction of its own on the connection (an
// idle group of row changes is committed first), or inside a savepoint of
// the connection's explicit transaction, whose commit or rollback then
// decides. Read-only opens are refused as row changes are.
void runStructureChange(DatabaseImpl& db, const std::function<void()>& change);

// The date and time now, as Date/Time values are stored (days since
// 1899-12-30, local fractions as UTC).
double storedDateNow();
// Fixes the date storedDateNow gives, for tests that compare whole files
// made in separate runs; nullopt gives the clock back.
void fixStoredDateNow(std::optional<double> days);

// The row writer of a table of this file inside the open transaction (the
// connection's own, shared with its row changes).
TableWriter& tableWriter(DatabaseImpl& db, std::string_view table);

// A row of `def` with the named columns set (case-insensitive; names the
// table lacks are left out) and the others NULL, so that system-table rows
// never depend on the order of their columns.
std::vector<Value> rowWith(const TableDef& def,
                           const std::vector<std::pair<std::string_view, Value>>& values);

// ---- MSysObjects ---------------------------------------------------------------
// A catalog row as written: `id` for a table is its definition page.
struct CatalogObject {
    std::int32_t id = 0;
    std::int32_t parentId = 0;
    std::string name;
    int type = 0;
    std::uint32_t flags = 0;
    double created = 0; // DateCreate and DateUpdate
    Bytes owner;        // the Owner security id; empty: NULL
    Bytes lvProp;       // the property blob; empty: NULL
    // A link's target (empty: NULL): the file, the connection text, the
    // table's name there.
    std::string database, connect, foreignName;
};

// Adds the catalog row of a new object; the connection's catalog sees it at
// the next reloadCatalog (runStructureChange does that at its end).
RowLocation insertCatalogObject(DatabaseImpl& db, const CatalogObject& object);
// Where the catalog row of object `id` is; nullopt when there is none.
std::optional<RowLocation> findCatalogObject(DatabaseImpl& db, std::int32_t id);
// The security id Access writes as the Owner of the objects it makes.
const Bytes& defaultOwnerSid();

// ---- Table definitions ------------------------------------------------------------
// The definition `def` (as read) as the writer takes it: every physical
// index with its tree and map, the long-value maps, the relationship sides.
TableDefImage storedTableDefImage(const TableDef& def);

// Writes `image` as the definition held on `pages` (the table's chain, the
// first page first; empty for a new table): pages are added from the
// allocator or given back as the encoded length needs. Returns the chain;
// its first page, which never changes, is the table's id.
std::vector<std::uint32_t> writeTableDef(PageFile& file, const TableDefImage& image,
                                         std::vector<std::uint32_t> pages);

// ---- Usage maps ---------------------------------------------------------------------
// A new, empty inline usage map row, put on a page that holds usage-map rows
// and has room, else on a new data page of no table (as Access keeps them).
// `near` names an existing map row whose page is tried first.
RowPointer newUsageMapRow(PageFile& file, RowPointer near = RowPointer(0));
// The bytes of an empty inline map row (window from page 0).
std::vector<std::uint8_t> emptyInlineMapRow();

} // namespace jet
