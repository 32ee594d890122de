// Creating structure in an existing Jet 4 / ACE database: a new table with
// its columns, column properties and indexes; a new index on a table that
// has rows; a relationship between two tables - enforced, with the
// foreign-key indexes on both sides, or not - with its MSysRelationships
// rows and catalog entry; a link to a table of another file; a saved
// query from its stored rows; the properties of the database and of its
// documents.
// Relies on: StructureCommon (the transaction, catalog rows, definition
// pages, usage-map rows), NewDatabase (the definition image of a new table),
// the table-definition writer, IndexTree (building a tree from the rows),
// PropertyBlobWriter, TableWriter for the system tables' rows.
// Guarantees: each call is one change, all or nothing (runStructureChange):
// anything refused - a name in use, a type or size the format cannot hold,
// a unique index or relationship the rows already there break, a key whose
// index codes are not known - is refused with a jet::Error (InvalidArgument
// for what the caller asked wrong, Unsupported for what the engine cannot
// write correctly) and the file is left byte for byte as it was. After a
// change the connection's table list and definitions show it at once,
// other connections of the process after the commit.
#pragma once

#include "Database.h"
#include "NewDatabase.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

// A column of a table to create: the column (name, typeCode, size in bytes
// for Text and Binary - 0 gives 255 characters / bytes -, precision and
// scale for Decimal, fixedLength, autoNumber, autoGuid, hyperlink), and the
// properties it is made with.
struct ColumnSpec {
    Column column;
    std::optional<std::string> defaultValue; // an expression, stored verbatim
    bool required = false;
    bool allowZeroLength = false; // Text and Memo
    std::optional<std::string> description;
    // When not empty: the column's whole property list, stored as given
    // (name, type code, DDL flag, raw bytes or value), as a copy of another
    // column keeps it; the four fields above are then left unset.
    std::vector<Property> properties;
};

// An index to create; columns named, each ascending or descending. A
// primary key is unique and required.
struct IndexSpec {
    std::string name;
    struct Key {
        std::string column;
        bool ascending = true;
    };
    std::vector<Key> columns;
    bool primary = false;
    bool unique = false;
    bool ignoreNulls = false;
    bool required = false;
};

// A relationship. Enforced: rows of `table` (the referencing side) whose
// key columns are all set must have a row of `referencedTable` with the
// same values in the columns of one of its unique indexes; both tables are
// this file's, and foreign-key indexes keep the rule. Not enforced: only the
// relationship's rows (MSysRelationships, and its catalog entry) say the
// tables are related, as Access keeps them; no index is made, the rows
// already there are not checked and no row change is ever refused for it.
// Either side may then be a linked table, whose columns are stored as named
// (the link is never followed to check them); cascades need enforcement.
struct RelationshipSpec {
    std::string name; // empty: the referenced table's name, then the table's (as Access names them)
    std::string table;
    std::string referencedTable;
    std::vector<RelationshipColumn> columns; // column: of `table`; referencedColumn: of referencedTable
    bool cascadeUpdates = false;
    bool cascadeDeletes = false;
    bool cascadeNull = false; // deletes set the referencing columns to NULL (not with cascadeDeletes)
    bool enforced = true;
    // The join a query designer offers for the pair: all rows of the
    // referenced table (left) or of the referencing one (right); neither: inner.
    bool leftJoin = false;
    bool rightJoin = false;
    // The date its catalog entry is made with (days since 1899-12-30, as
    // Date/Time values are stored); none: now.
    std::optional<double> created = std::nullopt;
};

struct TableSpec {
    std::string name;
    std::vector<ColumnSpec> columns;
    std::vector<IndexSpec> indexes;
    // Relationships in which the new table is the referencing side, made
    // with it in the same change.
    std::vector<RelationshipSpec> keys;
    // Properties of the table itself (its property blob's table block).
    std::vector<Property> properties;
};

// A saved query as stored: its kind (the catalog row's Flags) and its rows
// of MSysQueries, each given by column name (ObjectId is the new query's,
// set by the engine; names the table lacks are refused). The rows are
// keyed by ObjectId, Attribute and Order, so each needs its Order.
struct QuerySpec {
    std::string name;
    std::uint32_t flags = 0;
    std::vector<std::vector<std::pair<std::string, Value>>> rows;
};

// A link to a table another file keeps, as a catalog entry of this file
// only: a linked Access table (kind Linked: `database` the path of its file
// as stored, `foreignName` its name there; `connect` the connection text
// when the file needs one, such as its password) or an ODBC link (kind
// LinkedOdbc: `connect` the connection text, `foreignName` the source's
// table). The link is never followed: nothing checks that its target is
// there. `flags` are the catalog row's (only the bits linkFlagsUnknown
// accepts); the properties are those Access keeps with a link in this file
// (its own, and by column name those set on its columns here).
struct NewLinkedTable {
    std::string name;
    TableKind kind = TableKind::Linked;
    std::string database;
    std::string connect; // may hold a password: never put into a message
    std::string foreignName;
    std::uint32_t flags = 0;
    std::vector<Property> properties;
    std::vector<std::pair<std::string, std::vector<Property>>> columnProperties;
};

// The bits of `flags` that a link's catalog row may carry here (hidden,
// exclusive, password saved in the connection text, the marks of Access and
// ODBC links), or 0 when all are such: a link with any other bit is refused,
// its meaning being unknown.
std::uint32_t linkFlagsUnknown(std::uint32_t flags);

// The properties a link keeps in this file, read from its catalog row
// without following it: its own, and per column those set on the link.
struct LinkProperties {
    std::vector<Property> properties;
    std::vector<std::pair<std::string, std::vector<Property>>> columnProperties;
};
LinkProperties linkedTableProperties(Database& db, std::string_view link);

// Creates a table, with its indexes and keys, in one change. In a file
// marked unpublished (below), made in a change of its own (not inside an
// explicit transaction), its indexes that no insert's check reads (neither
// primary, unique nor required) are left empty while rows arrive; every
// connection of the process keeps them so and searches around them, and
// buildDeferredIndexes fills them.
void createTable(Database& db, const TableSpec& table);

// A file this process made under a name of its own, not yet the user's: its
// new tables' plain indexes may be built after their rows (DeferredIndexes.h).
// The caller builds them (buildDeferredIndexes) before the file gets the
// user's name, and gives the file up when that fails.
void markUnpublished(const std::string& path);
// The file is no longer marked; indexes already left stay left until built.
void forgetUnpublished(const std::string& path);
// Builds every index left in the file `db` is open on, each table's in one
// transaction, entries added in key order from the rows (as createIndex);
// throws (the index not built, still left) when one cannot be built.
void buildDeferredIndexes(Database& db);
// Whether the file at `path` has indexes left to build.
bool hasDeferredIndexes(const std::string& path);
// Forgets the file's mark and the indexes left in it: called before the file
// is removed (its identity may be given to another file).
void dropDeferredIndexes(const std::string& path);
// Adds an index to a table, built from the rows it has.
void createIndex(Database& db, std::string_view table, const IndexSpec& index);
// Adds a relationship; an enforced one is checked against the rows both
// tables have.
void createRelationship(Database& db, const RelationshipSpec& relationship);
// Adds a link (its catalog row and the grants a table gets).
void createLinkedTable(Database& db, const NewLinkedTable& link);
// Adds a saved query (its catalog row, rows and the grants a table gets).
void createQuery(Database& db, const QuerySpec& query);

// The properties of an object under the Databases container: "MSysDb" (the
// database's own, as Database::databaseProperties reads them) or one of the
// database's documents ("SummaryInfo", "UserDefined"); empty when the
// object is absent or holds none.
std::vector<Property> databaseObjectProperties(Database& db, const std::string& object);
// Stores `properties` as all the properties of such an object (name, type
// code, DDL flag, raw bytes or value), replacing what it held. A document
// the file lacks is made, numbered as queries are.
void setDatabaseObjectProperties(Database& db, const std::string& object,
                                 const std::vector<Property>& properties);

} // namespace jet
