// AccessCatalogDefinition: the columns, indexes and keys of an Access table
// as the engine's catalog describes them, in the driver's own terms.
//
// The descriptions of this driver read themselves from these definitions
// and build them: reading is what the catalog of an open database gives
// (AccessCatalog.h fills the definitions from it); building produces exactly
// what will be appended to a table of the catalog when the engine creates
// tables. The type, rule, sort and null codes are those of the catalog
// (the OLE DB and catalog enumerations), named below.
//
// Relies only on CString. Plain values; copy freely.
#pragma once

#include "CString.h"

#include <optional>
#include <vector>

// Column type codes of the catalog.
enum AccessTypeCode : int {
    ACCESS_TYPE_EMPTY = 0,
    ACCESS_TYPE_SMALLINT = 2,
    ACCESS_TYPE_INTEGER = 3,
    ACCESS_TYPE_SINGLE = 4,
    ACCESS_TYPE_DOUBLE = 5,
    ACCESS_TYPE_CURRENCY = 6,
    ACCESS_TYPE_DATE = 7,
    ACCESS_TYPE_BSTR = 8,
    ACCESS_TYPE_BOOLEAN = 11,
    ACCESS_TYPE_DECIMAL = 14,
    ACCESS_TYPE_TINYINT = 16,
    ACCESS_TYPE_UNSIGNEDTINYINT = 17,
    ACCESS_TYPE_UNSIGNEDSMALLINT = 18,
    ACCESS_TYPE_UNSIGNEDINT = 19,
    ACCESS_TYPE_BIGINT = 20,
    ACCESS_TYPE_UNSIGNEDBIGINT = 21,
    ACCESS_TYPE_GUID = 72,
    ACCESS_TYPE_BINARY = 128,
    ACCESS_TYPE_CHAR = 129,
    ACCESS_TYPE_WCHAR = 130,
    ACCESS_TYPE_NUMERIC = 131,
    ACCESS_TYPE_DBDATE = 133,
    ACCESS_TYPE_DBTIME = 134,
    ACCESS_TYPE_DBTIMESTAMP = 135,
    ACCESS_TYPE_VARWCHAR = 202,
    ACCESS_TYPE_LONGVARWCHAR = 203,
    ACCESS_TYPE_VARBINARY = 204,
    ACCESS_TYPE_LONGVARBINARY = 205,
};

// Referential rules of a key.
enum AccessRule : int {
    ACCESS_RULE_NONE = 0,
    ACCESS_RULE_CASCADE = 1,
    ACCESS_RULE_SET_NULL = 2,
    ACCESS_RULE_SET_DEFAULT = 3,
};

// Key types.
enum AccessKeyType : int {
    ACCESS_KEY_PRIMARY = 1,
    ACCESS_KEY_FOREIGN = 2,
    ACCESS_KEY_UNIQUE = 3,
};

// Sort order of an index column.
enum AccessSortOrder : int {
    ACCESS_SORT_ASCENDING = 1,
    ACCESS_SORT_DESCENDING = 2,
};

// How an index treats NULL keys.
enum AccessIndexNulls : int {
    ACCESS_NULLS_ALLOW = 0,
    ACCESS_NULLS_DISALLOW = 1,
    ACCESS_NULLS_IGNORE = 2,
};

// One column with the provider properties the driver reads and sets. A
// property left empty is one the build does not set; reading a definition
// takes the provider's value for it (Nullable true, Increment 1).
struct AccessColumnDefinition {
    CString Name;
    int Type = ACCESS_TYPE_EMPTY;
    int DefinedSize = 0;
    int NumericScale = 0; // 0..255
    int Precision = 0;    // a decimal's digits (1..28); 0 elsewhere
    bool Autoincrement = false;
    // The default expression as the catalog stores it; none when absent.
    std::optional<CString> Default;
    std::optional<bool> Nullable;
    std::optional<int> Increment;
    bool AllowZeroLength = false;
    // Computed by Access from an expression; read, never built (the engine
    // makes plain columns).
    bool Calculated = false;
    // An attachment or multi-value column: the catalog shows it as memo, but
    // its contents sit in hidden tables that are not read or written.
    bool Complex = false;
};

// A column of an index or key as it is appended: the name with the type and
// size of the table's column.
struct AccessIndexColumnDefinition {
    CString Name;
    int Type = ACCESS_TYPE_EMPTY;
    int DefinedSize = 0;
    int SortOrder = ACCESS_SORT_ASCENDING;
};

struct AccessIndexDefinition {
    CString Name;
    bool PrimaryKey = false;
    bool Unique = false;
    int IndexNulls = ACCESS_NULLS_ALLOW;
    // Set on the indexes the engine keeps behind enforced relationships.
    bool ForeignKey = false;
    std::vector<AccessIndexColumnDefinition> Columns;
};

struct AccessKeyColumnDefinition {
    CString Name;
    int Type = ACCESS_TYPE_EMPTY;
    int DefinedSize = 0;
    CString RelatedColumn;
};

struct AccessKeyDefinition {
    CString Name;
    int Type = ACCESS_KEY_FOREIGN;
    CString RelatedTable;
    int UpdateRule = ACCESS_RULE_NONE;
    int DeleteRule = ACCESS_RULE_NONE;
    std::vector<AccessKeyColumnDefinition> Columns;
};

struct AccessTableDefinition {
    CString Name;
    std::vector<AccessColumnDefinition> Columns;
    std::vector<AccessIndexDefinition> Indexes;
    std::vector<AccessKeyDefinition> Keys;
};
