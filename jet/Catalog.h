// The database catalog as the engine reads it from the system tables: tables
// and links (MSysObjects), relationships (MSysRelationships) and saved
// queries (MSysQueries). Relies on: the vocabulary (common/). Plain data.
#pragma once

#include "common/Value.h"
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jet {

enum class TableKind {
    User,       // ordinary table
    System,     // MSys* and other system-flagged tables
    Linked,     // link to a table in another Access (or ISAM) file
    LinkedOdbc, // ODBC link / pass-through
};
const char* tableKindName(TableKind k);

struct TableInfo {
    std::string name;
    TableKind kind = TableKind::User;
    std::int32_t objectId = 0;  // MSysObjects Id
    std::uint32_t flags = 0;    // MSysObjects Flags
    std::uint32_t tdefPage = 0; // first table definition page (local tables)
    // Linked tables:
    std::string linkDatabase; // MSysObjects Database: path of the target file as stored
    std::string linkTable;    // MSysObjects ForeignName: the table's name in the target
    std::string connect;      // MSysObjects Connect
};

struct RelationshipColumn {
    std::string column;           // in the foreign (referencing) table
    std::string referencedColumn; // in the primary (referenced) table
};

struct Relationship {
    std::string name;
    std::string table;                       // referencing table (MSysRelationships szObject)
    std::string referencedTable;             // referenced table (szReferencedObject)
    std::vector<RelationshipColumn> columns; // in icolumn order
    std::uint32_t flags = 0;                 // grbit
    bool oneToOne = false;                   // 0x00000001
    bool enforced = true;                    // !(0x00000002)
    bool cascadeUpdates = false;             // 0x00000100
    bool cascadeDeletes = false;             // 0x00001000
    bool cascadeNull = false;                // 0x00002000
    bool leftJoin = false;                   // 0x01000000
    bool rightJoin = false;                  // 0x02000000
};

// One row of MSysQueries, as stored.
struct QueryRow {
    std::optional<std::int64_t> attribute;
    std::optional<std::string> expression;
    std::optional<std::int64_t> flag;
    std::optional<std::string> name1;
    std::optional<std::string> name2;
    std::optional<std::int64_t> order; // stored as binary; read as little-endian integer
    std::optional<Guid> objectGuid;
    Bytes lvExtra;
};

struct SavedQuery {
    std::string name;
    std::int32_t objectId = 0;
    std::uint32_t flags = 0; // MSysObjects Flags: the query kind
    // "Select", "Union", "PassThrough", "DataDefinition", "Crosstab", "MakeTable",
    // "Append", "Update", "Delete", or "Unknown"
    std::string kindName() const;
    std::vector<QueryRow> rows;
};

} // namespace jet
