// A table's definition as the engine reads it from its definition pages:
// columns (with their properties), logical indexes over physical ones, and the
// table's own properties. Relies on: the vocabulary (common/). Guarantees:
// plain data; name lookups follow the engine's name rule (NameRule.h).
#pragma once

#include "common/ColumnType.h"
#include "common/TextCollation.h"
#include "common/Value.h"
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jet {

// One property from the column or table property blob.
struct Property {
    std::string name;
    std::uint8_t dataType = 0; // the column type code the value is stored as
    std::uint8_t ddlFlag = 0;
    Bytes raw;   // the stored value bytes
    Value value; // decoded (text, number, boolean, ...), NULL when undecodable
};

struct Column {
    Column() = default;
    // A column as a new table declares it: its name, type and stored size in
    // bytes (0 for Memo/OLE and the fixed-size types).
    Column(std::string columnName, ColumnType columnType, int bytes = 0)
        : name(std::move(columnName)), typeCode(static_cast<std::uint8_t>(columnType)), size(bytes) {}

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
    int relatedIndex = -1;        // logical index number in the other table
    std::uint8_t relatedSide = 0; // 1 on the referenced table's index, 2 on the referencing table's
    std::uint32_t relatedTdefPage = 0;
    bool cascadeUpdates = false;
    bool cascadeDeletes = false;
    bool cascadeNull = false;
    std::uint32_t usageMap = 0; // row pointer (as stored) of the physical index's usage map
};

// Where a long-value column (Memo, OLE) keeps the pages of its values that
// do not stay in the row (Jet 4 / ACE): the usage maps of the pages it owns
// and of those with room, as stored row pointers.
struct LongValueMaps {
    int columnNumber = 0;
    std::uint32_t ownedPages = 0;
    std::uint32_t freePages = 0;
};

// Whether a row written is held to its table's column rules (Required,
// Allow Zero Length): Checked refuses a row that breaks one; AsStored writes
// it as it is, for a row copied from a file that holds it so (its values'
// types and lengths are checked all the same).
enum class ColumnRules { Checked, AsStored };

struct TableDef {
    std::string name;
    std::uint32_t tdefPage = 0;
    std::uint8_t tableType = 0;       // 0x4e user, 0x53 system
    std::uint32_t storedRowCount = 0; // row count stored in the table definition
    std::uint32_t nextAutoNumber = 0;
    int maxColumns = 0;
    int variableColumns = 0;
    std::vector<Column> columns;                                  // in position order
    std::vector<Index> indexes;                                   // logical indexes in stored order
    std::vector<Property> properties;                             // table-level properties
    std::vector<LongValueMaps> longValueMaps;                     // per long-value column (Jet 4 / ACE)
    const LongValueMaps* longValueMapsOf(int columnNumber) const; // nullptr when the table has none
    const Column* column(std::string_view name) const;            // case-insensitive
    // The first column rule (Required, Allow Zero Length) a row of this
    // table with `values` (one per column, in position order) breaks, as a
    // refusal names it: "column 'C': a value is required (the column is
    // Required)"; nullopt when it keeps them all.
    std::optional<std::string> brokenRule(const std::vector<Value>& values) const;
    // Where the definition and the table's maps lie (row pointers as stored).
    std::vector<std::uint32_t> definitionPages; // the chain of definition pages, first to last
    std::uint32_t usedPagesMap = 0;             // the pages the table owns
    std::uint32_t freeSpaceMap = 0;             // the table's pages with free space
    // Set by the reader that read the definition, different for every
    // definition read in the process: one read again after a structure
    // change is told apart from the one before, even at the same address.
    std::uint64_t serial = 0;
};

} // namespace jet
