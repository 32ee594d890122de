// AdoCatalog: the structure of an open Access database as the Access driver
// reads it - tables with their columns, column properties, indexes and keys,
// and the saved queries as views and procedures with their commands.
//
// Column type codes (those of the OLE DB type enumeration):
//   Yes/No 11, Byte 17, Integer 2, Long 3, BigInt 20, Single 4, Double 5,
//   Currency 6, Decimal 131, Date/Time 7, GUID 72, Text 202,
//   Memo and Hyperlink 203, Binary 204, OLE Object 205.
//   Our choices for the types the list above lacks, so that such tables can
//   still be read and converted:
//   - Extended date/time: 202 (text), DefinedSize 27; its values are the text
//     "YYYY-MM-DD HH:MM:SS.fffffff" (fraction trimmed), which orders like the
//     instants it names.
//   - Attachment and multi-value: 203 (memo); their values read as NULL (the
//     data sits in hidden tables the facade does not read yet).
// Column properties, by the names the driver asks for:
//   "Autoincrement" Bool, "Default" BStr (the stored expression, verbatim;
//   Null when none), "Nullable" Bool (not Required), "Increment" I4 (1),
//   "Jet OLEDB:Allow Zero Length" Bool. Any other name gives Empty.
// Indexes: every logical index of the table, including the indexes Access
// keeps behind enforced relationships (their foreignKey flag is set) - the
// catalog shows those too, and so will tables we write. IndexNulls is 1
// (disallow) for required or primary-key indexes, 2 (ignore) for
// ignore-nulls indexes, else 0 (allow). SortOrder is 1 ascending, 2 descending.
// Keys: the primary key (type 1) and one foreign key (type 2) per enforced
// relationship in which the table is the referencing side; RelatedTable is the
// referenced table; rules 0 none, 1 cascade, 2 set null.
// Table types: "TABLE", "LINK" (Access file link), "PASS-THROUGH" (ODBC link),
// "SYSTEM TABLE", and "VIEW" for saved views (which appear in the table list
// too, without columns).
// Views are saved select queries without parameters; every other saved
// query is a procedure (QueryDefinition::isView).
//
// Relies on: Database.h, QueryDefinition.h, AdoConnection.h, AdoVariant.h.
// Guarantees: the catalog is read once when made (a snapshot); failures are
// AdoError. A linked table whose target is unreachable is listed with no
// columns and its error text in `error`, not dropped silently.
#pragma once

#include "ado/AdoConnection.h"
#include "ado/AdoVariant.h"
#include "sql/QueryDefinition.h"

#include <memory>
#include <string>
#include <vector>

namespace jet::ado {

int columnTypeCode(const Column& column);
// The DefinedSize a field of the column reports (characters for text).
long fieldDefinedSize(const Column& column);

struct CatalogColumn {
    std::string name;
    int type = 0;
    long definedSize = 0;
    int numericScale = 0;
    int precision = 0;
    bool autoIncrement = false;
    Variant defaultValue; // BStr or Null
    bool nullable = true;
    int increment = 1;
    bool allowZeroLength = false;
    // Access computes the column's values from an expression (ACE 14 and
    // later); read only: a column made through the catalog is a plain one.
    bool calculated = false;
    // The properties by name as listed above (case-insensitive).
    Variant property(const std::string& name) const;
};

struct CatalogIndexColumn {
    std::string name;
    int sortOrder = 1;
};

struct CatalogIndex {
    std::string name;
    bool primaryKey = false;
    bool unique = false;
    int indexNulls = 0;
    bool foreignKey = false;
    std::vector<CatalogIndexColumn> columns;
};

struct CatalogKeyColumn {
    std::string name;
    std::string relatedColumn;
};

struct CatalogKey {
    std::string name;
    int type = 2; // 1 primary, 2 foreign
    std::string relatedTable;
    int updateRule = 0;
    int deleteRule = 0;
    std::vector<CatalogKeyColumn> columns;
};

struct CatalogTable {
    std::string name;
    std::string type;
    std::vector<CatalogColumn> columns;
    std::vector<CatalogIndex> indexes;
    std::vector<CatalogKey> keys;
    std::string error; // why columns are missing (unreachable link)
};

// A command text with its parameter count.
struct Command {
    std::string commandText;
    int parameterCount = 0;
};

struct CatalogQuery {
    std::string name;
    Command command;
    QueryKind kind = QueryKind::Select;
    std::string error; // the definition could not be rendered; commandText is empty
};

// The engine column a catalog column asks to be made as (name, type code,
// DefinedSize, Precision, NumericScale, Autoincrement), ready for
// layoutNewColumns. Type codes made:
//   202 text: DefinedSize characters, 0 or none giving 255; 129 fixed-length
//   text of DefinedSize characters (the same default); 203 memo; 17 byte;
//   2 integer; 3 long (Autoincrement makes it an autonumber); 4 single;
//   5 double; 6 currency; 7 date/time; 11 Yes/No; 72 GUID (Autoincrement: a
//   new GUID per row); 128 and 204 binary of DefinedSize bytes (0: 255);
//   205 OLE object; 131 decimal of Precision (0: 18) and NumericScale.
// Refused with AdoError(InvalidColumn) naming the column: any other type
// code, a text longer than 255 characters, a binary longer than 510 bytes,
// a decimal precision above 28 or a scale above its precision,
// Autoincrement on a type that cannot number itself.
Column newColumn(const CatalogColumn& column);

class Catalog {
public:
    // Reads the structure of the open connection's database.
    explicit Catalog(Connection& connection);

    const std::vector<CatalogTable>& tables() const { return tables_; }
    const std::vector<CatalogQuery>& views() const { return views_; }
    const std::vector<CatalogQuery>& procedures() const { return procedures_; }
    // Case-insensitive; nullptr when absent.
    const CatalogTable* table(const std::string& name) const;

    // Creates a new, empty database file named by the connection text's
    // Data Source (Jet 4 for .mdb, ACE 12 for .accdb, whichever served
    // provider is named), with the text's Jet OLEDB:Database Password when
    // it has one. An existing file is never written over. Failures:
    // UnknownProvider, BadConnectionText (no Data Source), CannotCreate.
    static void create(const std::string& connectionText);

    // Structure changes of the connection's database (AdoCatalogAlter.cpp),
    // each atomic: a failure leaves the database as it was. A Catalog read
    // before a change does not show it; read a new one. Failures:
    // UnknownTable for a table that is not there; UnknownObject for an
    // index, key or column that is not there; StructureRefused for a change
    // the database's rules forbid or this engine does not make (an index,
    // column or key a relationship needs, a system table, a name in use or
    // not allowed), naming the table; ObjectClosed, LockedFile, WriteFailed
    // and CorruptFile as for rows.
    //
    // Deletes a table with its relationships (Tables.Delete).
    static void dropTable(Connection& connection, const std::string& table);
    // Gives a table a new name (a table's Name set).
    static void renameTable(Connection& connection, const std::string& table, const std::string& newName);
    // Deletes an index of a table (Indexes.Delete).
    static void dropIndex(Connection& connection, const std::string& table, const std::string& index);
    // Deletes a key of a table (Keys.Delete): a foreign key is the
    // relationship in which the table is the referencing side; the primary
    // key is the table's primary-key index.
    static void dropKey(Connection& connection, const std::string& table, const std::string& key);
    // Deletes a column of a table (Columns.Delete).
    static void dropColumn(Connection& connection, const std::string& table, const std::string& column);
    // Adds a column after the table's last one (Columns.Append), made as
    // newColumn makes it, with its Default, Nullable (false: Required) and
    // Allow Zero Length. Rows already there hold NULL in it (No for Yes/No).
    // Refused (StructureRefused): an autonumber or fixed-length text column
    // (made with a new table only), a Required or GUID-autonumber column in a
    // table with rows, a name in use; InvalidColumn as for newColumn.
    static void appendColumn(Connection& connection, const std::string& table, const CatalogColumn& column);
    // Structure appended to the open connection's database, each call one
    // change, all or nothing (a refusal changes nothing; the connection's
    // saved rows are committed first). A catalog read before does not show
    // the change: read a new one.
    //
    // appendTable: the columns as newColumn makes them, with their Default,
    // Nullable (false: Required) and Allow Zero Length; the indexes
    // (PrimaryKey, Unique, IndexNulls 1 required / 2 ignore, column
    // SortOrder 2 descending; indexes marked foreignKey are left out, since
    // the keys make them); the keys: type 1 makes the primary key when no
    // index is one (named by the key), type 3 a unique index, type 2 an
    // enforced relationship to RelatedTable (rules 0 none, 1 cascade, 2 set
    // NULL - delete rule only; anything else is refused).
    // appendIndex / appendKey: the same for one index or key of an
    // existing table, built over and checked against its rows.
    // Failures: UnknownTable, InvalidColumn, StructureRefused, NotUpdatable
    // (a read-only connection), WriteFailed, LockedFile, CorruptFile.
    static void appendTable(Connection& connection, const CatalogTable& table);
    static void appendIndex(Connection& connection, const std::string& table, const CatalogIndex& index);
    static void appendKey(Connection& connection, const std::string& table, const CatalogKey& key);

private:
    std::vector<CatalogTable> tables_;
    std::vector<CatalogQuery> views_;
    std::vector<CatalogQuery> procedures_;
};

} // namespace jet::ado
