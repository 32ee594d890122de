// The catalog's structure changes (see AdoCatalog.h): deleting and renaming
// tables, deleting indexes, keys and columns, adding columns, through the engine's structure
// changes (StructureAlter.h), their failures turned into the facade's cases.
// Relies on: StructureAlter.h, AdoConnection.h (the open database, the
// write-failure cases). Guarantees: every failure leaves as AdoError.
#include "ado/AdoCatalog.h"

#include "StructureAlter.h"
#include "common/NameRule.h"

namespace jet::ado {
namespace {

// Runs a change of `table`'s structure; `what` and `name` describe the
// object the change names, for a NotFound of the engine.
template <class Change>
void alter(Connection& connection, const std::string& table, const std::string& what, const std::string& name,
           Change&& change) {
    Database& db = connection.database();
    if (!db.findTable(table)) throw AdoError(ErrorCode::UnknownTable, table);
    try {
        change(db);
    } catch (const Error& e) {
        switch (e.kind()) {
        case ErrorKind::NotFound:
            throw AdoError(ErrorCode::UnknownObject, what, name);
        case ErrorKind::InvalidArgument:
        case ErrorKind::Unsupported:
            throw AdoError(ErrorCode::StructureRefused, table, e.what());
        case ErrorKind::Locked:
            throw AdoError(ErrorCode::LockedFile, db.path(), e.what());
        case ErrorKind::Io:
            throw AdoError(ErrorCode::WriteFailed, db.path(), e.what());
        default:
            throw AdoError(ErrorCode::CorruptFile, db.path(), e.what());
        }
    }
}

} // namespace

void Catalog::dropTable(Connection& connection, const std::string& table) {
    alter(connection, table, "table", table, [&](Database& db) { jet::dropTable(db, table); });
}

void Catalog::renameTable(Connection& connection, const std::string& table, const std::string& newName) {
    alter(connection, table, "table", table, [&](Database& db) { jet::renameTable(db, table, newName); });
}

void Catalog::dropIndex(Connection& connection, const std::string& table, const std::string& index) {
    alter(connection, table, "index", index, [&](Database& db) { jet::dropIndex(db, table, index); });
}

void Catalog::dropKey(Connection& connection, const std::string& table, const std::string& key) {
    alter(connection, table, "key", key, [&](Database& db) {
        // The names are copied: a change reads the catalog again.
        for (const Relationship& rel : db.relationships())
            if (sameName(rel.name, key) && sameName(rel.table, table)) {
                const std::string name = rel.name;
                return jet::dropRelationship(db, name);
            }
        for (const Index& ix : db.tableDef(table).indexes)
            if (ix.primary && sameName(ix.name, key)) {
                const std::string name = ix.name;
                return jet::dropIndex(db, table, name);
            }
        throw Error("table '" + table + "' has no key named '" + key + "'", ErrorKind::NotFound);
    });
}

void Catalog::dropColumn(Connection& connection, const std::string& table, const std::string& column) {
    alter(connection, table, "column", column, [&](Database& db) { jet::dropColumn(db, table, column); });
}

void Catalog::appendColumn(Connection& connection, const std::string& table, const CatalogColumn& column) {
    const Column made = newColumn(column);
    // An autonumber counts from the table's first row, and a fixed-length
    // text changes how every row is laid out: both come with a new table
    // only, never silently made as something else here.
    if (made.autoNumber)
        throw AdoError(ErrorCode::StructureRefused, table,
                       "column '" + column.name + "' numbers itself; such a column is made with its table");
    if (made.fixedLength)
        throw AdoError(ErrorCode::StructureRefused, table,
                       "column '" + column.name +
                           "' is of fixed length; such a column is made with its table");
    AddedColumnSpec added;
    added.name = made.name;
    added.typeCode = made.typeCode;
    added.size = made.type() == ColumnType::Text ? made.size / 2 : made.size;
    added.precision = made.precision;
    added.scale = made.scale;
    added.autoGuid = made.autoGuid;
    if (!column.defaultValue.isNull()) added.defaultValue = column.defaultValue.toString();
    added.required = !column.nullable;
    added.allowZeroLength = column.allowZeroLength;
    alter(connection, table, "column", column.name, [&](Database& db) {
        connection.flush();
        jet::addColumn(db, table, added);
    });
}

} // namespace jet::ado
