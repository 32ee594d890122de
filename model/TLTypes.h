// TLTypes: the enumerations and constants shared by the metadata model, the
// drivers, the core library and the programs.
//
// Relies on Charset.h for CharsetIds. Every enumeration is a plain
// (unscoped) enum with an int base, because the values travel as integers
// (session files, driver interfaces, exit codes) and are compared with stored
// integers; any int may be cast to them, and code must treat values it does
// not know as the enumeration's documented fallback rather than as
// impossible.
#pragma once

// The kind of database engine. The enumeration is open: other engines have
// values that this system does not build, and the class factory answers every
// value other than the three named engines with a null pointer.
enum DBTypes : int {
    DB_NONE = 0, // the model's own classes, which belong to no engine
    DB_ACCESS = 2,
    DB_MSSQL = 8,
    DB_AZURE = 20,
};

// The role of a database in a run.
enum DBRoles : int {
    ROLE_SOURCE = 1,
    ROLE_DESTINATION = 2,
};

// The outcome of a run and of each of its steps.
enum OperationResult : int {
    RESULT_COMPLETED = 0,
    RESULT_FAILED = 1,
    RESULT_COMPLETED_WITH_ERRORS = 2,
    RESULT_ABORTED = 3,
};

// The kind of a recorded change.
enum TLRecordStates : int {
    RECORD_INSERT = 1,
    RECORD_UPDATE = 2,
    RECORD_DELETE = 3,
};

// The kind of a value or of a column type. As a value's type tag, -1 means none.
enum DataTypes : int {
    DATATYPE_NONE = -1,
    DATATYPE_BINARY = 1,
    DATATYPE_STRING = 2,
    DATATYPE_NUMERIC = 3,
    DATATYPE_BOOLEAN = 4,
    DATATYPE_DATETIME = 5,
};

// CharsetIds, the character set of a value's text, is declared with the
// conversions that give its ids their meaning.
#include "Charset.h"

// The naming mode of a model object. Any other value behaves like
// NAMING_AS_STORED.
enum NamingCase : short {
    NAMING_AS_STORED = 0,
    NAMING_UPPER = 1,
    NAMING_LOWER = 2,
    NAMING_SNAKE = 3, // destination name rewritten from CamelCase to snake_case
};

// Validation codes of model objects: 0 no problem, 1..100 errors, 101 and
// above warnings.
enum TLTypeErrors : int {
    TYPEERR_NONE = 0,
    TYPEERR_QUERY_SOURCE_MISSING = 1,
    TYPEERR_GARBAGE_SYMBOL = 3,
    TYPEERR_INDEX_FIELD_NOT_SELECTED = 4,
    TYPEERR_FOREIGN_FIELD_NOT_SELECTED = 5,
    TYPEERR_CYCLIC_FOREIGN_KEYS = 6,
    TYPEERR_NAME_TOO_LONG = 7,
    TYPEERR_FOREIGN_KEY_SELF_REFERENCE = 9,
    TYPEERR_FOREIGN_PAIR_TYPES_DIFFER = 52,
    TYPEERR_FIRST_WARNING = 101,
    TYPEERR_AUTOINCREMENT_IN_MODIFIED_TABLE = 104,
    TYPEERR_SMALLER = 107,
    TYPEERR_AUTOINCREMENT_LOST = 108,
    TYPEERR_OTHER_KIND = 112,
    TYPEERR_OTHER_KIND_AUTOINCREMENT_LOST = 113,
    TYPEERR_OTHER_KIND_SMALLER = 114,
    TYPEERR_NOT_NULL_WITHOUT_DEFAULT = 115,
    TYPEERR_ROW_TOO_LARGE = 116,
};

inline bool IsTypeError(int code) {
    return code >= 1 && code < TYPEERR_FIRST_WARNING;
}
inline bool IsTypeWarning(int code) {
    return code >= TYPEERR_FIRST_WARNING;
}

// The comparison of a row-filter condition. Against a NULL value,
// FILTER_EQUAL means IS NULL and every other code IS NOT NULL.
enum TLFilterOperation : int {
    FILTER_EQUAL = 0,
    FILTER_NOT_EQUAL = 1,
    FILTER_LESS = 2,
    FILTER_LESS_EQUAL = 3,
    FILTER_GREATER = 4,
    FILTER_GREATER_EQUAL = 5,
};

// How a condition joins the one before it: FILTER_AND, any other value OR.
enum TLFilterCombinator : int {
    FILTER_AND = 0,
    FILTER_OR = 1,
};

// The update or delete action of a foreign key.
enum ForeignActions : int {
    FOREIGN_NONE = 0,
    FOREIGN_CASCADE = 2,
    FOREIGN_SET_NULL = 3,
    FOREIGN_SET_DEFAULT = 4,
};

// The kind of change text a recordset writes for the script files.
enum QUERY_TYPE : int {
    QUERY_INSERT = 0,
    QUERY_UPDATE = 1,
    QUERY_DELETE = 2,
    QUERY_REVERSE_UPDATE = 3, // restores the old values
};
