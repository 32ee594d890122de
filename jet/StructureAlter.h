// Structure changes to existing tables of a Jet 4 / ACE file: dropping a
// table (with its relationships), renaming one, dropping an index or a
// relationship, and adding or dropping a column of a table that holds rows.
//
// Relies on: the write transaction of Database (DatabaseImpl), TableWriter
// for the rows of the system tables, the table-definition layout
// (FileLayout, FORMAT.md "Changing table definitions"), UsageMap and
// PageAllocator for the pages given back.
// Threads: as Database, one thread per connection.
// Guarantees:
//  - Each call is one atomic change: it runs in its own write transaction,
//    or inside a savepoint of the caller's explicit transaction; a failure
//    at any point leaves the file (and the transaction) as before the call.
//  - What cannot be done correctly is refused before anything is written,
//    with jet::Error: ErrorKind::NotFound for an unknown table, index,
//    relationship or column, InvalidArgument for a change the catalog's
//    rules forbid (an index or column a relationship needs, a name in use),
//    Unsupported for what this engine does not change (linked tables, system
//    tables, attachment and multi-value columns, rows of types whose layout
//    it does not write).
//  - After a change the Database's catalog is read again: table
//    definitions, cursors and index walkers obtained before it are out of
//    date (kept alive until the Database closes, but not to be used for
//    writing). Other connections to the same file read their catalog again
//    at their first call after the change is committed.
#pragma once

#include "Database.h"

#include <optional>
#include <string>
#include <string_view>

namespace jet {

// Removes a local table: its catalog row and permission rows, every
// relationship it takes part in (their rows, and the foreign-key indexes the
// relationships keep on the other tables), and every page it owned (its
// definition, rows, indexes, long values and the usage-map pages of those),
// which go back to the file's free pages.
void dropTable(Database& db, std::string_view table);

// Gives a table (local or linked) a new name: its catalog row, the
// relationships naming it, and the name block of its properties.
void renameTable(Database& db, std::string_view table, const std::string& newName);

// Removes an index of a table (its tree's pages go back to the free pages
// when no other index of the table shares the tree). An index that a
// relationship needs is refused.
void dropIndex(Database& db, std::string_view table, std::string_view index);

// Removes a relationship: its rows, its catalog entry and, when it is
// enforced, the foreign-key indexes it keeps on both tables.
void dropRelationship(Database& db, std::string_view relationship);

// A column to add to a table with rows: its name, type code and size as
// layoutNewColumns reads them (Text size in characters here), and the
// properties it is made with.
struct AddedColumnSpec {
    std::string name;
    std::uint8_t typeCode = 0;
    int size = 0; // Text: characters (0: 255); Binary: bytes
    int precision = 0;
    int scale = 0;
    bool autoGuid = false;
    bool hyperlink = false;
    std::optional<std::string> defaultValue;
    bool required = false;
    bool allowZeroLength = false;
    std::optional<std::string> description;
};

// Adds a column after the table's last one. Existing rows hold NULL in it
// (No for a Yes/No column); they are rewritten into the new row layout, their
// long values and index entries kept. An autonumber column cannot be added
// to a table that holds rows, nor a Required one (its rows would break the
// rule at once).
void addColumn(Database& db, std::string_view table, const AddedColumnSpec& column);

// Removes a column that no index and no relationship uses: the rows are
// rewritten without it (its long values given back), the remaining columns
// renumbered in order and the indexes renumbered with them, and its
// properties removed.
void dropColumn(Database& db, std::string_view table, std::string_view column);

} // namespace jet
