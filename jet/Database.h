// Public interface of the Access file engine: opens Jet 3 / Jet 4 .mdb and
// ACE 12-17 .accdb files (from disk or from a memory buffer) and reads their
// catalog (tables, linked tables, columns, column properties, indexes,
// relationships, saved queries) and their rows through a full-table cursor,
// by row location, by an ordered walk of an index, or by key lookups through
// an index.
//
// Relies on: the standard library only.
// Guarantees:
//  - Every failure - a missing file, a wrong password, an encrypted .accdb, a
//    corrupt, truncated or hostile file - is thrown as jet::Error whose message
//    names the file and what is wrong. No input makes the engine read out of
//    bounds or loop without end (page chains, long-value chains and index
//    page links are walked with step limits). Every Error carries an
//    ErrorKind, so callers tell the cases apart without reading messages.
//  - Memory is bounded by the page cache (OpenOptions::cachePages pages),
//    not by the file size; a memory-opened database holds its buffer.
//  - Threads: a Database and the cursors made from it are used by one thread
//    at a time. Different Database objects are independent.
//  - Cursors keep their Database alive only by reference: destroy cursors
//    before the Database.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/TextCollation.h"

namespace jet {

// What went wrong, so that callers can react without reading message texts.
enum class ErrorKind {
    FileNotFound,    // the file does not exist
    NotAccessFile,   // no Jet/ACE signature, an unknown version, a folder
    WrongPassword,   // a database password is stored and the given one differs (or none was given)
    Encrypted,       // an .accdb encrypted with Office encryption
    Locked,          // the file exists but cannot be opened (permissions, lock)
    Corrupt,         // malformed, truncated or hostile content; read errors
    Unsupported,     // well-formed input the engine does not handle
    NotFound,        // no such table, column or index
    LinkUnreachable, // a linked table's target database cannot be found
    InvalidArgument, // a call the engine cannot answer as asked (wrong kind of table, bad position)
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

// File format generation, from the version byte of the header page.
enum class Format {
    Jet3,  // Access 97, 2K pages, single-byte text
    Jet4,  // Access 2000-2003 .mdb, 4K pages, UCS-2 text
    Ace12, // Access 2007 .accdb
    Ace14, // Access 2010
    Ace15, // Access 2013
    Ace16, // Access 2016
    Ace17, // Access 2019 and later
};
const char* formatName(Format f);

// Column type codes exactly as stored in the table definition.
enum class ColumnType : std::uint8_t {
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03, // 16-bit
    Long = 0x04,    // 32-bit
    Currency = 0x05,
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0A,
    OLE = 0x0B,
    Memo = 0x0C,
    GUID = 0x0F,
    Decimal = 0x10,
    Attachment = 0x11, // reserved code; real attachments are Complex columns (see Column::complexKind)
    Complex = 0x12,
    BigInt = 0x13,
    DateTimeExtended = 0x14,
};
// "Boolean", "Byte", ..., "Complex", or "Unknown(0xNN)" for codes we do not know.
std::string columnTypeName(std::uint8_t typeCode);

// ---- values -------------------------------------------------------------

struct Currency {
    std::int64_t scaled = 0;      // value * 10^4
    std::string toString() const; // plain decimal, trailing zeros trimmed ("12.5", "0", "-3.1234")
};

struct Decimal {
    bool negative = false;
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    std::uint64_t high = 0;       // upper 64 bits of the 128-bit unscaled magnitude
    std::uint64_t low = 0;        // lower 64 bits
    std::string toString() const; // exact plain decimal ("-12.340" keeps the scale's digits)
};

// Classic Date/Time: days since 1899-12-30 with the time as the fraction
// (the sign applies to the day part only, as the file stores it).
struct DateTime {
    double days = 0;
    // "YYYY-MM-DD HH:MM:SS", seconds rounded to the nearest second.
    std::string toString() const;
};

// Extended Date/Time (ACE 16+): stored as text; kept verbatim and decoded.
struct DateTimeExtended {
    std::string raw;            // the stored text (ASCII)
    std::int64_t days = 0;      // days since 0001-01-01
    std::int64_t seconds = 0;   // seconds into the day
    std::uint32_t fraction = 0; // 100 ns units (7 digits)
    int precision = 7;          // fractional digits the value was stored with
    // "YYYY-MM-DD HH:MM:SS", followed by ".fffffff" (trailing zeros trimmed) when fraction != 0.
    std::string toString() const;
};

struct Guid {
    std::array<std::uint8_t, 16> bytes{}; // as stored (Data1..3 little-endian)
    std::string toString() const;         // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
};

// Placeholder for an attachment or multi-value column: the values live in a
// hidden child table; the row holds the key that links to it.
struct ComplexRef {
    std::int32_t id = 0;
    bool attachment = false;
};

using Bytes = std::vector<std::uint8_t>;

struct Value {
    // monostate = NULL. float holds Single, double holds Double.
    std::variant<std::monostate, bool, std::int64_t, float, double, Currency, Decimal, DateTime,
                 DateTimeExtended, std::u16string, Bytes, Guid, ComplexRef>
        data;

    bool isNull() const { return data.index() == 0; }
    // The value as CSV cell text (the accessdump convention, see FORMAT.md).
    std::string toText() const;
};

std::string toUtf8(const std::u16string& s);
std::u16string fromUtf8(std::string_view s);

// ---- catalog --------------------------------------------------------------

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

// One property from the column or table property blob.
struct Property {
    std::string name;
    std::uint8_t dataType = 0; // the column type code the value is stored as
    std::uint8_t ddlFlag = 0;
    Bytes raw;   // the stored value bytes
    Value value; // decoded (text, number, boolean, ...), NULL when undecodable
};

struct Column {
    std::string name;
    std::uint8_t typeCode = 0; // the stored code; ColumnType when known
    ColumnType type() const { return static_cast<ColumnType>(typeCode); }
    int position = 0;       // 0-based position in the table (display order)
    int columnNumber = 0;   // stable column id; also the bit in a row's null mask
    int varIndex = 0;       // slot in a row's variable offset table (variable columns)
    int fixedOffset = 0;    // offset of the value in a row's fixed part (fixed columns)
    int size = 0;           // stored length in bytes (0 for Memo/OLE)
    int precision = 0;      // Decimal only
    int scale = 0;          // Decimal only
    std::uint8_t flags = 0; // raw column flag byte
    std::uint8_t extraFlags = 0;
    bool fixedLength = false;
    bool nullableFlag = false; // flag 0x02 of the table definition (read as "updatable" / "can be null"); not
                               // the Required property - use required() for NULL rules
    bool autoNumber = false;   // auto-increment Long
    bool autoGuid = false;     // GUID set automatically
    bool hyperlink = false;
    bool compressedUnicode = false;
    bool calculated = false;           // ACE 14+ calculated column: values carry a 20-byte wrapper
    std::uint16_t sortOrder = 0;       // text collation id (Text/Memo); 1033 = General
    std::uint8_t sortOrderVersion = 0; // Jet 4/ACE: 0 = General (legacy), 1 = the General order of ACE 14+
    TextOrder textOrder = TextOrder::GeneralLegacy; // the order of the column's text (and of its indexes)
    std::uint16_t codePage = 0;                     // Jet 3 text
    // Complex (attachment / multi-value) columns:
    std::int32_t complexId = 0;
    bool isAttachment = false;
    // Properties from the column's property blob, in stored order.
    std::vector<Property> properties;
    const Property* property(std::string_view name) const; // case-insensitive; nullptr when absent
    // Convenience readings of well-known properties.
    std::optional<std::string> defaultValue() const; // "DefaultValue" expression text, verbatim
    bool required() const;                           // "Required"
    bool allowZeroLength() const;                    // "AllowZeroLength"
    std::optional<std::string> description() const;  // "Description"
    // Max characters for Text (size / 2 in Jet 4+, size in Jet 3); size otherwise.
    int charLength = 0;
};

struct IndexColumn {
    int columnNumber = 0;
    std::string name;
    bool ascending = true;
    std::uint8_t flags = 0; // stored order byte: 0x01 ascending
};

// A logical index (what the user sees); several can share a physical index.
struct Index {
    std::string name;
    int number = 0;        // logical index number
    int physicalIndex = 0; // physical index backing it
    std::vector<IndexColumn> columns;
    std::uint8_t physicalFlags = 0; // 0x01 unique, 0x02 ignore nulls, 0x08 required
    std::uint32_t rootPage = 0;     // first page of the physical index's tree (0: none)
    std::uint8_t indexType = 0;     // 1 primary key, 2 foreign key, 0 other
    bool primary = false;
    bool unique = false;
    bool ignoreNulls = false;
    bool required = false;
    bool foreignKey = false;
    // Foreign-key indexes:
    int relatedIndex = -1; // logical index number in the other table
    std::uint32_t relatedTdefPage = 0;
    bool cascadeUpdates = false;
    bool cascadeDeletes = false;
    bool cascadeNull = false;
};

struct TableDef {
    std::string name;
    std::uint32_t tdefPage = 0;
    std::uint8_t tableType = 0;       // 0x4e user, 0x53 system
    std::uint32_t storedRowCount = 0; // row count stored in the table definition
    std::uint32_t nextAutoNumber = 0;
    int maxColumns = 0;
    int variableColumns = 0;
    std::vector<Column> columns;                       // in position order
    std::vector<Index> indexes;                        // logical indexes in stored order
    std::vector<Property> properties;                  // table-level properties
    const Column* column(std::string_view name) const; // case-insensitive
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

// ---- database -------------------------------------------------------------

struct OpenOptions {
    // Read-only opens share the file with other readers; an open for writing
    // holds it alone (an exclusive advisory lock), and a file already in use
    // either way is reported as ErrorKind::Locked.
    bool readOnly = true;
    std::string password;         // database password (Jet 3 / Jet 4)
    std::size_t cachePages = 256; // page cache capacity, in pages (min 8)
    int maxLinkDepth = 4;         // linked tables pointing to linked tables
    // Further folders in which a linked table's target is looked for by file name,
    // after its stored path and the linking file's own folder.
    std::vector<std::string> linkSearchDirs;
};

// Where a row lives: its data page and row slot. A row that outgrew its page
// keeps the location of its first slot (which then holds a pointer to where
// the row went); that is also what the table's indexes point at.
struct RowLocation {
    std::uint32_t page = 0;
    std::uint32_t row = 0;
    auto operator<=>(const RowLocation&) const = default;
};

// One column value of a key lookup. NULL matches NULL.
struct KeyValue {
    std::string column;
    Value value;
};

// The answer of Database::findRows.
struct KeyLookup {
    std::vector<RowLocation> rows; // index order when an index was used, storage order after a scan
    std::string index;             // the logical index used; empty when the table was scanned
    std::string scanReason;        // why no index was used (empty when one was)
    bool usedIndex() const { return !index.empty(); }
};

class TableCursor;
class IndexCursor;
class DatabaseImpl;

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
    bool pagesEncoded() const; // RC4-encoded pages (Jet)

    // All catalog tables in catalog order (MSysObjects order): user, system and linked.
    const std::vector<TableInfo>& tables() const;
    // Case-insensitive lookup; nullptr when absent.
    const TableInfo* findTable(std::string_view name) const;
    // Names of user and linked tables, in catalog order.
    std::vector<std::string> userTableNames() const;

    // Definition of a table; for linked tables, the target's definition (its name
    // is the link's name). Throws when the table is unknown or a link's target is
    // unreachable.
    const TableDef& tableDef(std::string_view table);
    // Exact number of live rows (counted by scanning the data pages).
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

    // Walks a logical index's entries in its own order (its leaf pages from
    // first to last). Throws ErrorKind::NotFound for an unknown index.
    std::unique_ptr<IndexCursor> openIndex(std::string_view table, std::string_view index);

    // For linked tables: the resolved target file path (throws when unreachable).
    std::string linkTargetPath(std::string_view table);

    DatabaseImpl& impl() { return *impl_; }

private:
    explicit Database(std::unique_ptr<DatabaseImpl> impl);
    std::unique_ptr<DatabaseImpl> impl_;
};

class TableCursor {
public:
    virtual ~TableCursor() = default;
    // Advance to the next live row; false at the end.
    virtual bool next() = 0;
    // Value of column i (position order, see TableDef::columns) of the current row.
    virtual const Value& value(std::size_t i) const = 0;
    virtual std::size_t columnCount() const = 0;
    virtual const TableDef& definition() const = 0;
    // Where the current row lives (see RowLocation).
    virtual RowLocation location() const = 0;
};

class IndexCursor {
public:
    virtual ~IndexCursor() = default;
    // Advance to the next entry; false at the end.
    virtual bool next() = 0;
    // The row the current entry points at.
    virtual RowLocation location() const = 0;
    // The current entry's key bytes as the index stores them.
    virtual const Bytes& key() const = 0;
};

// Opens a database from bytes and walks everything the engine can decode:
// catalog, every table definition, every row of every table, every index
// (its leaves in order, each entry's row read back), relationships, queries
// and properties. Throws jet::Error on bad input. Bounded work per
// byte of input; meant for fuzzing.
void parseBytes(const std::uint8_t* data, std::size_t size);

} // namespace jet
