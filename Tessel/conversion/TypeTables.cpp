// TypeTables: the type tables of the nine destination engines as constant
// data, each engine's rule on which type may become which, and the way each
// applies a chosen type.
//
// Relies on CTesselFieldTypeMapping for everything else. Each table lists its
// rows in the order users are offered them; "SEPARATOR" rows divide runs of
// related types and carry only their group. A row that depends on the
// destination's version says so in its entry and is settled once, when the
// mapping is built.
#include "CTesselFieldTypeMapping.h"

#include <initializer_list>

using tl::IsOneOf;

namespace {

// Packs the eight columns into the entry's first member. The other members keep their defaults,
// which only the entries written out by hand with a VersionDependence change.
constexpr TypeTableEntry Row(const char16_t* name, int group, int capacity, int defaultLength, int minLength,
                             int maxLength, int autoIncrement, int indexable) {
    return {{name, group, capacity, defaultLength, minLength, maxLength, autoIncrement, indexable}};
}

// A row without a length, indexable, without auto-increment unless asked.
constexpr TypeTableEntry Plain(const char16_t* name, int group, int capacity, int autoIncrement = 0) {
    // Default, minimum and maximum length are all -1, as for every row without a length.
    return Row(name, group, capacity, -1, -1, -1, autoIncrement, 1);
}

// For long text and large-object types: no length, no auto-increment and never an index column.
constexpr TypeTableEntry NotIndexable(const char16_t* name, int group, int capacity) {
    return Row(name, group, capacity, -1, -1, -1, 0, 0);
}

// Carries kTypeSeparator as its name and only its group; capacity and both flags are 0.
constexpr TypeTableEntry Separator(int group) {
    return Row(kTypeSeparator, group, 0, -1, -1, -1, 0, 0);
}

// Short aliases for the group constants, so each row fits the column layout of the tables below.
constexpr int kBinary = DATATYPE_BINARY;
constexpr int kString = DATATYPE_STRING;
constexpr int kNumeric = DATATYPE_NUMERIC;
constexpr int kBoolean = DATATYPE_BOOLEAN;
constexpr int kDateTime = DATATYPE_DATETIME;

// clang-format off
constexpr TypeTableEntry kMSSQLTable[] = {
    //   name                 group      cap default min    max  auto index
    Row(u"UNIQUEIDENTIFIER",  kString,    1,  38,    1,    38,   0,   1),
    Row(u"CHAR",              kString,    1,  800,   1,    8000, 0,   1),
    Row(u"NCHAR",             kString,    1,  800,   1,    4000, 0,   1),
    Row(u"VARCHAR",           kString,    1,  800,   1,    8000, 0,   1),
    Row(u"VARCHAR(MAX)",      kString,    2,  -1,    -1,   -1,   0,   0),
    Row(u"NVARCHAR",          kString,    1,  800,   1,    4000, 0,   1),
    Row(u"NVARCHAR(MAX)",     kString,    2,  -1,    -1,   -1,   0,   0),
    Row(u"NTEXT",             kString,    2,  -1,    -1,   -1,   0,   0),
    // The server takes no TEXT column as an index key.
    Row(u"TEXT",              kString,    2,  -1,    -1,   -1,   0,   0),
    Separator(kString),
    Row(u"TINYINT",           kNumeric,   1,  -1,    -1,   -1,   1,   1),
    Row(u"SMALLINT",          kNumeric,   2,  -1,    -1,   -1,   1,   1),
    Row(u"INT",               kNumeric,   4,  -1,    -1,   -1,   1,   1),
    Row(u"BIGINT",            kNumeric,   8,  -1,    -1,   -1,   1,   1),
    // The server builds no identity column of type BIT.
    Row(u"BIT",               kNumeric,   1,  -1,    -1,   -1,   0,   1),
    Separator(kNumeric),
    Row(u"FLOAT",             kNumeric,   8,  53,    1,    53,   0,   1),
    Row(u"REAL",              kNumeric,   4,  -1,    -1,   -1,   0,   1),
    Separator(kNumeric),
    Row(u"DECIMAL",           kNumeric,   9,  18,    -1,   -1,   1,   1),
    Row(u"NUMERIC",           kNumeric,   17, 18,    -1,   -1,   1,   1),
    Separator(kNumeric),
    Row(u"SMALLMONEY",        kNumeric,   4,  -1,    -1,   -1,   0,   1),
    Row(u"MONEY",             kNumeric,   8,  -1,    -1,   -1,   0,   1),
    Separator(kNumeric),
    Row(u"SMALLDATETIME",     kDateTime,  4,  -1,    -1,   -1,   0,   1),
    Row(u"TIMESTAMP",         kDateTime,  8,  -1,    -1,   -1,   0,   1),
    Row(u"DATETIME",          kDateTime,  8,  -1,    -1,   -1,   0,   1),
    Row(u"DATE",              kDateTime,  8,  -1,    -1,   -1,   0,   1),
    Row(u"TIME",              kDateTime,  8,  -1,    -1,   -1,   0,   1),
    Row(u"DATETIME2",         kDateTime,  8,  -1,    -1,   -1,   0,   1),
    Row(u"DATETIME2(3)",      kDateTime,  8,  -1,    -1,   -1,   0,   1),
    Separator(kDateTime),
    Row(u"BINARY",            kBinary,    9,  -1,    -1,   -1,   0,   1),
    Row(u"VARBINARY",         kBinary,    9,  -1,    -1,   -1,   0,   1),
    // SQL Server 2000 has no VARBINARY(MAX).
    {{u"VARBINARY(MAX)",      kBinary,    11, -1,    -1,   -1,   0,   0}, VersionDependence::AbsentWhenVersionHas2000},
    Row(u"SQL_VARIANT",       kBinary,    10, -1,    -1,   -1,   0,   1),
    Row(u"IMAGE",             kBinary,    11, -1,    -1,   -1,   0,   0),
    Row(u"VARCHAR(MAX)",      kBinary,    11, -1,    -1,   -1,   0,   0),
};

// Only COUNTER auto-increments. TEXT has a minimum length of 1 but no default or maximum. MEMO and
// all five binary rows are not indexable. DECIMAL takes its length as precision, 18 by default
// within 1 to 28.
constexpr TypeTableEntry kAccessTable[] = {
    //   name                 group      cap default min    max  auto index
    Row(u"CHAR",              kString,    1,  255,   1,    255,  0,   1),
    Row(u"TEXT",              kString,    1,  -1,    1,    -1,   0,   1),
    Row(u"MEMO",              kString,    2,  -1,    -1,   -1,   0,   0),
    Row(u"GUID",              kString,    16, -1,    -1,   -1,   0,   1),
    Separator(kString),
    Row(u"BIT",               kBoolean,   1,  -1,    -1,   -1,   0,   1),
    Separator(kNumeric),
    Row(u"COUNTER",           kNumeric,   4,  -1,    -1,   -1,   1,   1),
    Row(u"BYTE",              kNumeric,   1,  -1,    -1,   -1,   0,   1),
    Row(u"SHORT",             kNumeric,   2,  -1,    -1,   -1,   0,   1),
    Row(u"LONG",              kNumeric,   4,  -1,    -1,   -1,   0,   1),
    Row(u"INTEGER",           kNumeric,   4,  -1,    -1,   -1,   0,   1),
    Row(u"SINGLE",            kNumeric,   4,  -1,    -1,   -1,   0,   1),
    Row(u"DOUBLE",            kNumeric,   8,  20,    1,    30,   0,   1),
    Row(u"CURRENCY",          kNumeric,   8,  -1,    -1,   -1,   0,   1),
    // Exact, of up to 28 digits: its length is the precision.
    Row(u"DECIMAL",           kNumeric,   17, 18,    1,    28,   0,   1),
    Separator(kNumeric),
    Row(u"TIME",              kDateTime,  1,  -1,    -1,   -1,   0,   1),
    Row(u"TIMESTAMP",         kDateTime,  1,  -1,    -1,   -1,   0,   1),
    Row(u"DATETIME",          kDateTime,  1,  -1,    -1,   -1,   0,   1),
    // Belongs to the numeric group: lists for dates do not show it.
    Separator(kNumeric),
    Row(u"BINARY",            kBinary,    1,  -1,    -1,   -1,   0,   0),
    Row(u"VARBINARY",         kBinary,    1,  -1,    -1,   -1,   0,   0),
    Row(u"BLOB",              kBinary,    1,  -1,    -1,   -1,   0,   0),
    Row(u"LONGBLOB",          kBinary,    2,  -1,    -1,   -1,   0,   0),
    Row(u"LONGBINARY",        kBinary,    3,  -1,    -1,   -1,   0,   0),
};

// Rows without a column comment follow the same column order as the tables above. BIT, BLOB,
// MEDIUMBLOB, LONGBLOB and VARCHAR each appear once per group they are listed in. Every integer
// row and both BIT rows auto-increment. The string VARCHAR row carries 255 as its older maximum
// beside the current 15000.
constexpr TypeTableEntry kMySQLTable[] = {
    Plain(u"BOOL", kBoolean, 1),
    Row(u"BIT", kBoolean, 2, 1, 1, 64, 1, 1),

    Row(u"CHAR", kString, 1, 255, 1, 255, 0, 1),
    // Servers up to 5.0.3 hold at most 255 characters in a VARCHAR.
    {{u"VARCHAR", kString, 1, 255, 1, 15000, 0, 1}, VersionDependence::OlderMaxLengthUpTo503, 255},
    NotIndexable(u"TINYBLOB", kString, 1),
    NotIndexable(u"TINYTEXT", kString, 1),
    NotIndexable(u"BLOB", kString, 2),
    NotIndexable(u"TEXT", kString, 2),
    NotIndexable(u"MEDIUMBLOB", kString, 3),
    NotIndexable(u"MEDIUMTEXT", kString, 3),
    NotIndexable(u"LONGBLOB", kString, 4),
    NotIndexable(u"LONGTEXT", kString, 4),
    Separator(kString),

    Plain(u"TINYINT", kNumeric, 1, 1),
    Row(u"BIT", kNumeric, 2, 1, 1, 64, 1, 1),
    Plain(u"SMALLINT", kNumeric, 2, 1),
    Plain(u"MEDIUMINT", kNumeric, 3, 1),
    Plain(u"INT", kNumeric, 4, 1),
    Plain(u"BIGINT", kNumeric, 8, 1),
    Row(u"FLOAT", kNumeric, 4, 10, -1, -1, 0, 1),
    Row(u"DOUBLE", kNumeric, 8, 10, -1, -1, 0, 1),
    Row(u"DECIMAL", kNumeric, 8, 10, -1, -1, 0, 1),
    Separator(kNumeric),

    Plain(u"YEAR", kDateTime, 1),
    Plain(u"DATE", kDateTime, 3),
    Plain(u"TIME", kDateTime, 3),
    Plain(u"DATETIME", kDateTime, 8),
    Plain(u"TIMESTAMP", kDateTime, 5),
    Plain(u"TIME(3)", kDateTime, 3),
    Plain(u"DATETIME(3)", kDateTime, 8),
    Plain(u"TIMESTAMP(3)", kDateTime, 5),
    Plain(u"TIME(6)", kDateTime, 3),
    Plain(u"DATETIME(6)", kDateTime, 8),
    Plain(u"TIMESTAMP(6)", kDateTime, 5),

    NotIndexable(u"MEDIUMBLOB", kBinary, 3),
    NotIndexable(u"LONGBLOB", kBinary, 4),
    NotIndexable(u"BLOB", kBinary, 3),
    Row(u"VARCHAR", kBinary, 1, 255, 1, 15000, 0, 1),
};

// No separators: each group follows the one before it directly. No row auto-increments. TIMESTAMP
// and INTERVAL lengths run from 0 to 9, with defaults of 6 and 2. TIMESTAMP WITH TIME ZONE is the
// one date row that is not indexable.
constexpr TypeTableEntry kOracleTable[] = {
    Plain(u"ROWID", kString, 1),
    Row(u"CHAR", kString, 2, 1, 1, 2000, 0, 1),
    Row(u"NCHAR", kString, 2, 1, 1, 2000, 0, 1),
    Plain(u"UROWID", kString, 3),
    Row(u"VARCHAR2", kString, 3, 1, 1, 4000, 0, 1),
    Row(u"NVARCHAR2", kString, 3, 1, 1, 4000, 0, 1),
    NotIndexable(u"LONG", kString, 4),
    NotIndexable(u"CLOB", kString, 5),
    NotIndexable(u"NCLOB", kString, 5),

    Row(u"NUMBER", kNumeric, 1, 1, 1, 38, 0, 1),
    Row(u"FLOAT", kNumeric, 1, 1, 1, 126, 0, 1),
    Plain(u"BINARY_FLOAT", kNumeric, 1),
    Plain(u"BINARY_DOUBLE", kNumeric, 1),

    Plain(u"DATE", kDateTime, 1),
    Row(u"TIMESTAMP", kDateTime, 1, 6, 0, 9, 0, 1),
    Row(u"TIMESTAMP WITH LOCAL TIME ZONE", kDateTime, 1, 6, 0, 9, 0, 1),
    Row(u"TIMESTAMP WITH TIME ZONE", kDateTime, 2, 6, 0, 9, 0, 0),
    Row(u"INTERVAL YEAR TO MONTH", kDateTime, 1, 2, 0, 9, 0, 1),
    Row(u"INTERVAL DAY TO SECOND", kDateTime, 1, 2, 0, 9, 0, 1),

    Row(u"RAW", kBinary, 1, 1, 1, 2000, 0, 1),
    NotIndexable(u"LONG RAW", kBinary, 2),
    NotIndexable(u"BLOB", kBinary, 3),
    NotIndexable(u"BFILE", kBinary, 3),
};

// No separators. Only SMALLINT, INTEGER and BIGINT auto-increment. VARCHAR is listed both as
// string and as binary with the same lengths. CLOB sits in the binary group with a default and
// maximum of 200000000 and a minimum of 0. TIMESTAMP's length is held between 6 and 9.
constexpr TypeTableEntry kDB2Table[] = {
    Row(u"CHAR", kString, 1, 1, 1, 254, 0, 1),
    Row(u"VARCHAR", kString, 2, 1, 1, 32000, 0, 1),
    Row(u"GRAPHIC", kString, 2, 2, 2, 127, 0, 1),
    Row(u"VARGRAPHIC", kString, 2, 2, 2, 32000, 0, 1),

    Row(u"SMALLINT", kNumeric, 2, 1, 1, 2, 1, 1),
    Row(u"INTEGER", kNumeric, 4, 1, 1, -1, 1, 1),
    Plain(u"REAL", kNumeric, 4),
    Row(u"FLOAT", kNumeric, 4, 1, 1, 53, 0, 1),
    Row(u"DECFLOAT", kNumeric, 4, 34, 16, 34, 0, 1),
    Row(u"DOUBLE", kNumeric, 8, 1, 1, -1, 0, 1),
    Row(u"DECIMAL", kNumeric, 8, 1, 1, 31, 0, 1),
    Row(u"NUMERIC", kNumeric, 8, 1, 1, 31, 0, 1),
    Row(u"BIGINT", kNumeric, 8, 1, 1, -1, 1, 1),

    Row(u"DATE", kDateTime, 4, 1, 1, -1, 0, 1),
    Row(u"TIME", kDateTime, 3, 1, 1, -1, 0, 1),
    Row(u"TIMESTAMP", kDateTime, 10, 6, 6, 9, 0, 1),

    Row(u"BLOB", kBinary, 3, 1, 1, 200000000, 0, 0),
    Row(u"CLOB", kBinary, 3, 200000000, 0, 200000000, 0, 0),
    Row(u"VARCHAR", kBinary, 2, 1, 1, 32000, 0, 1),
};

// The names are the one-letter field type codes of the FoxPro table format.
constexpr TypeTableEntry kFoxProTable[] = {
    Row(u"C", kString, 1, 254, 1, 254, 0, 1),
    Row(u"V", kString, 1, 255, 1, 255, 0, 1),

    Separator(kNumeric),
    Plain(u"B", kNumeric, 8),
    Row(u"F", kNumeric, 8, 5, 1, 20, 0, 1),
    Row(u"N", kNumeric, 8, 5, 1, 20, 0, 1),
    Plain(u"I", kNumeric, 4, 1),
    Plain(u"Y", kNumeric, 8),
    Separator(kNumeric),

    Plain(u"D", kDateTime, 8),
    Plain(u"T", kDateTime, 8),
    Separator(kNumeric),

    NotIndexable(u"G", kBinary, 4),
    NotIndexable(u"M", kBinary, 4),
    NotIndexable(u"W", kBinary, 4),
    NotIndexable(u"Q", kBinary, 1),
    Separator(kNumeric),

    NotIndexable(u"L", kBoolean, 1),
};

// SERIAL and BIGSERIAL are the only rows that auto-increment. TEXT, BIT and BOOLEAN each appear in
// two groups. Many rows listed here are refused as targets by this engine's HaveConvert below, so
// they serve fields that already have such a type.
constexpr TypeTableEntry kPostgreSQLTable[] = {
    Row(u"CHAR", kString, 1, 50, 1, 255, 0, 1),
    Row(u"VARCHAR", kString, 1, 50, 1, 255, 0, 1),
    Row(u"BPCHAR", kString, 1, 50, 1, 255, 0, 1),
    Plain(u"TEXT", kString, 4),
    Plain(u"CITEXT", kString, 4),
    Plain(u"JSON", kString, 4),
    Plain(u"JSONB", kString, 4),
    Plain(u"RELTIME", kString, 4),
    Plain(u"TINTERVAL", kString, 50),
    Plain(u"INTERVAL", kString, 12),
    Row(u"BIT", kString, 50, 10, 1, 100, 0, 1),
    Plain(u"VARBIT", kString, 50),
    NotIndexable(u"CIRCLE", kString, 24),
    Plain(u"CIDR", kString, 24),
    NotIndexable(u"PATH", kString, 50),
    NotIndexable(u"POLYGON", kString, 50),
    Plain(u"INET", kString, 24),
    Plain(u"MACADDR", kString, 6),
    Plain(u"REGPROC", kString, 50),
    Plain(u"REGTYPE", kString, 50),
    Plain(u"REGCLASS", kString, 50),
    NotIndexable(u"REFCURSOR", kString, 50),
    Plain(u"REGPROCEDURE", kString, 50),
    Plain(u"REGOPER", kString, 50),
    Plain(u"REGOPERATOR", kString, 50),
    NotIndexable(u"ACLITEM", kString, 50),
    NotIndexable(u"SMGR", kString, 50),
    NotIndexable(u"\"UNKNOWN\"", kString, 50),
    NotIndexable(u"ARRAY", kString, 50),
    NotIndexable(u"USER-DEFINED", kString, 50),
    Separator(kString),

    Plain(u"BIGINT", kNumeric, 8),
    Plain(u"INTEGER", kNumeric, 4),
    Plain(u"SMALLINT", kNumeric, 2),
    Plain(u"TINYINT", kNumeric, 1),
    Separator(kNumeric),
    Row(u"NUMERIC", kNumeric, 50, 10, 1, 1000, 0, 1),
    Plain(u"REAL", kNumeric, 4),
    Plain(u"DOUBLE PRECISION", kNumeric, 8),
    Plain(u"MONEY", kNumeric, 4),
    Separator(kNumeric),
    Plain(u"SERIAL", kNumeric, 4, 1),
    Plain(u"BIGSERIAL", kNumeric, 8, 1),
    Plain(u"OID", kNumeric, 4),
    Plain(u"TID", kNumeric, 4),
    Plain(u"XID", kNumeric, 4),
    NotIndexable(u"CID", kNumeric, 4),
    Plain(u"BIT", kNumeric, 2),
    Plain(u"BOOLEAN", kNumeric, 1),
    Separator(kString),

    Plain(u"ABSTIME", kDateTime, 50),
    Plain(u"DATE", kDateTime, 4),
    Plain(u"TIMESTAMP", kDateTime, 8),
    Plain(u"TIME", kDateTime, 8),
    Plain(u"TIMETZ", kDateTime, 12),
    Separator(kString),

    Plain(u"BYTEA", kBinary, 4),
    NotIndexable(u"TEXT", kBinary, 11),
    Separator(kString),

    Plain(u"BOOLEAN", kBoolean, 1),
};

// The three integer rows auto-increment. FLOAT, REAL and NUMERIC take a length from 1 to 4000 with
// a default of 1. BOOLEAN and BIT form a boolean group of their own.
constexpr TypeTableEntry kSQLiteTable[] = {
    Row(u"CHAR", kString, 1, 800, 1, 8000, 0, 1),
    Row(u"VARCHAR", kString, 1, 800, 1, 8000, 0, 1),
    Row(u"NVARCHAR", kString, 1, 800, 1, 4000, 0, 1),
    Plain(u"TEXT", kString, 2),
    Separator(kString),

    Plain(u"SMALLINT", kNumeric, 2, 1),
    Plain(u"INT", kNumeric, 4, 1),
    Plain(u"INTEGER", kNumeric, 4, 1),
    Row(u"FLOAT", kNumeric, 8, 1, 1, 4000, 0, 1),
    Row(u"REAL", kNumeric, 8, 1, 1, 4000, 0, 1),
    Row(u"NUMERIC", kNumeric, 17, 1, 1, 4000, 0, 1),
    Separator(kNumeric),

    Plain(u"BOOLEAN", kBoolean, 17),
    Plain(u"BIT", kBoolean, 17),
    Separator(kBoolean),

    Plain(u"DATETIME", kDateTime, 8),
    Plain(u"DATE", kDateTime, 8),
    Plain(u"TIME", kDateTime, 4),
    Plain(u"TIMESTAMP", kDateTime, 8),
    Separator(kDateTime),

    Plain(u"BLOB", kBinary, 9),
    Plain(u"CLOB", kBinary, 9),
};

// DECIMAL is the one row with a length that also auto-increments, with lengths 1 to 18 and a
// default of 5. FLOAT is the one row that is not indexable.
constexpr TypeTableEntry kFirebirdTable[] = {
    Row(u"CHAR", kString, 1, 800, 1, 8000, 0, 1),
    Row(u"VARCHAR", kString, 1, 800, 1, 8000, 0, 1),
    Separator(kString),

    Plain(u"SMALLINT", kNumeric, 2, 1),
    Plain(u"INT", kNumeric, 4, 1),
    Plain(u"BIGINT", kNumeric, 4, 1),
    Row(u"DECIMAL", kNumeric, 4, 5, 1, 18, 1, 1),
    Row(u"FLOAT", kNumeric, 8, 10, 1, 10, 0, 0),
    Row(u"NUMERIC", kNumeric, 17, 1, 1, 4000, 0, 1),
    Separator(kNumeric),

    Plain(u"DATE", kDateTime, 8),
    Plain(u"TIME", kDateTime, 4),
    Plain(u"TIMESTAMP", kDateTime, 8),
    Separator(kDateTime),

    Plain(u"BLOB", kBinary, 9),
};
// clang-format on

} // namespace

// ---- MySQL

CTesselFieldTypeMappingMySQL::CTesselFieldTypeMappingMySQL(const CString& version) {
    // The version is stored before CreateMap, since the VARCHAR row's older maximum is settled
    // while the map is built.
    Version = version;
    CreateMap();
}

void CTesselFieldTypeMappingMySQL::CreateMap() {
    // The whole table is taken in its listed order, separators included.
    AddRows(kMySQLTable);
}

CTLFieldInfo* CTesselFieldTypeMappingMySQL::CreateType(const CString& objectID, const CString& type) {
    // The same lenient apply behaviour as FoxPro; the other mappings here, apart from Access and
    // PostgreSQL, use ByGivenType.
    return ApplyType(objectID, type, ApplyBehaviour::ByGivenTypeLenient);
}

int CTesselFieldTypeMappingMySQL::HaveConvert(const CString& from, const CString& to) const {
    // Returns 1 when the type may become the other and 0 when not; any pair not named is allowed.
    // A target of BOOL or VARBINARY is refused whatever the source.
    if (IsOneOf(to, {u"BOOL", u"VARBINARY"})) return 0;
    // Example: TIME to DATE gives 0 and TIME to YEAR gives 0, but DATE to TIME gives 1.
    if (IsOneOf(from, {u"TIME"}) && IsOneOf(to, {u"DATE", u"YEAR"})) return 0;
    return 1;
}

// ---- Oracle: its rule compares names exactly, letter case included.

CTesselFieldTypeMappingOracle::CTesselFieldTypeMappingOracle() {
    CreateMap();
}

void CTesselFieldTypeMappingOracle::CreateMap() {
    AddRows(kOracleTable);
}

CTLFieldInfo* CTesselFieldTypeMappingOracle::CreateType(const CString& objectID, const CString& type) {
    return ApplyType(objectID, type, ApplyBehaviour::ByGivenType);
}

int CTesselFieldTypeMappingOracle::HaveConvert(const CString& from, const CString& to) const {
    // The names are built as CStrings once per call and compared with ==.
    const CString bfile(u"BFILE"), rowid(u"ROWID"), urowid(u"UROWID");
    const CString yearToMonth(u"INTERVAL YEAR TO MONTH"), dayToSecond(u"INTERVAL DAY TO SECOND");
    // BFILE can only be reached from BFILE; any other source is refused.
    if (to == bfile && !(from == bfile)) return 0;
    // ROWID and UROWID refuse each other in both directions, though either may become a non-rowid
    // type.
    if (from == urowid && to == rowid) return 0;
    if (from == rowid && to == urowid) return 0;
    // Each interval type converts only to itself. Example: INTERVAL YEAR TO MONTH to NUMBER gives
    // true != false, so 0; the same type on both sides gives true == true and passes.
    if ((from == yearToMonth) != (to == yearToMonth)) return 0;
    if ((from == dayToSecond) != (to == dayToSecond)) return 0;
    return 1;
}

// ---- DB2

CTesselFieldTypeMappingDB2::CTesselFieldTypeMappingDB2() {
    CreateMap();
}

void CTesselFieldTypeMappingDB2::CreateMap() {
    AddRows(kDB2Table);
}

CTLFieldInfo* CTesselFieldTypeMappingDB2::CreateType(const CString& objectID, const CString& type) {
    return ApplyType(objectID, type, ApplyBehaviour::ByGivenType);
}

int CTesselFieldTypeMappingDB2::HaveConvert(const CString& from, const CString& to) const {
    // A date or time source converts to nothing, not even another date type, and CLOB is never a
    // target.
    if (IsOneOf(from, {u"TIMESTAMP", u"DATE", u"TIME"})) return 0;
    if (IsOneOf(to, {u"CLOB"})) return 0;
    return 1;
}

// ---- MS Access

CTesselFieldTypeMappingAccessDAO::CTesselFieldTypeMappingAccessDAO() {
    CreateMap();
}

void CTesselFieldTypeMappingAccessDAO::CreateMap() {
    AddRows(kAccessTable);
}

CTLFieldInfo* CTesselFieldTypeMappingAccessDAO::CreateType(const CString& objectID, const CString& type) {
    // Access is the only mapping here using ApplyBehaviour::Access.
    return ApplyType(objectID, type, ApplyBehaviour::Access);
}

// Only a DECIMAL has a scale; every other type ignores it.
void CTesselFieldTypeMappingAccessDAO::UpdateScale(const CString& scale) {
    // The override adds nothing; it passes the scale straight to the base class.
    CTesselFieldTypeMapping::UpdateScale(scale);
}

// The binary rows serve lookups of fields that already have such a type;
// none is ever offered.
int CTesselFieldTypeMappingAccessDAO::HaveConvert(const CString&, const CString& to) const {
    // The five names are exactly the table's binary group. Every other target is allowed, whatever
    // the source.
    return IsOneOf(to, {u"BINARY", u"VARBINARY", u"BLOB", u"LONGBLOB", u"LONGBINARY"}) ? 0 : 1;
}

// ---- MS SQL Server and Azure SQL

CTesselFieldTypeMappingMSSQL::CTesselFieldTypeMappingMSSQL(const CString& version) {
    // Set before CreateMap, since the VARBINARY(MAX) row depends on the version.
    Version = version;
    CreateMap();
}

void CTesselFieldTypeMappingMSSQL::CreateMap() {
    AddRows(kMSSQLTable);
}

CTLFieldInfo* CTesselFieldTypeMappingMSSQL::CreateType(const CString& objectID, const CString& type) {
    return ApplyType(objectID, type, ApplyBehaviour::ByGivenType);
}

int CTesselFieldTypeMappingMSSQL::HaveConvert(const CString& from, const CString& to) const {
    // SQL_VARIANT may not become IMAGE.
    if (IsOneOf(from, {u"SQL_VARIANT"}) && IsOneOf(to, {u"IMAGE"})) return 0;
    // Example: DATETIME to DATETIME2 gives 1, but DATETIME to TIMESTAMP or SMALLDATETIME gives 0.
    if (IsOneOf(from, {u"DATETIME"}) && IsOneOf(to, {u"TIMESTAMP", u"SMALLDATETIME"})) return 0;
    // GEOMETRY has no row in this table, and a field of that type may become nothing.
    if (IsOneOf(from, {u"GEOMETRY"})) return 0;
    return 1;
}

// ---- FoxPro

CTesselFieldTypeMappingFoxPro::CTesselFieldTypeMappingFoxPro() {
    CreateMap();
}

void CTesselFieldTypeMappingFoxPro::CreateMap() {
    AddRows(kFoxProTable);
}

CTLFieldInfo* CTesselFieldTypeMappingFoxPro::CreateType(const CString& objectID, const CString& type) {
    // The same lenient behaviour as MySQL.
    return ApplyType(objectID, type, ApplyBehaviour::ByGivenTypeLenient);
}

int CTesselFieldTypeMappingFoxPro::HaveConvert(const CString&, const CString& to) const {
    // The five refused codes are the four binary rows and L; a field may still become C, V, B, F,
    // N, I, Y, D or T.
    return IsOneOf(to, {u"G", u"W", u"Q", u"L", u"M"}) ? 0 : 1;
}

// ---- PostgreSQL: no row depends on the version text, which is only kept.

CTesselFieldTypeMappingPostgreSQL::CTesselFieldTypeMappingPostgreSQL(const CString& version) {
    // Stored only; CreateMap reads nothing from it.
    Version = version;
    CreateMap();
}

void CTesselFieldTypeMappingPostgreSQL::CreateMap() {
    AddRows(kPostgreSQLTable);
}

CTLFieldInfo* CTesselFieldTypeMappingPostgreSQL::CreateType(const CString& objectID, const CString& type) {
    // ByFieldType is used by no other mapping in this file.
    return ApplyType(objectID, type, ApplyBehaviour::ByFieldType);
}

int CTesselFieldTypeMappingPostgreSQL::HaveConvert(const CString& from, const CString& to) const {
    // Only the target is checked here. Example: INTEGER to OID gives 0, while OID to INTEGER gives
    // 1.
    if (IsOneOf(to, {u"CID",          u"OID",          u"TID",     u"XID",      u"ACLITEM", u"\"UNKNOWN\"",
                     u"ARRAY",        u"BIT",          u"CIRCLE",  u"REGCLASS", u"REGOPER", u"REGOPERATOR",
                     u"REGPROC",      u"REGPROCEDURE", u"REGTYPE", u"RELTIME",  u"SMGR",    u"TINTERVAL",
                     u"USER-DEFINED", u"VARBIT",       u"TIMETZ",  u"INTERVAL", u"PATH",    u"POLYGON"}))
        return 0;
    // GEOMETRY has no row in this table, and a field of that type may become nothing.
    if (IsOneOf(from, {u"GEOMETRY"})) return 0;
    return 1;
}

// ---- SQLite: every type may become every other.

CTesselFieldTypeMappingSQLite::CTesselFieldTypeMappingSQLite() {
    CreateMap();
}

void CTesselFieldTypeMappingSQLite::CreateMap() {
    AddRows(kSQLiteTable);
}

CTLFieldInfo* CTesselFieldTypeMappingSQLite::CreateType(const CString& objectID, const CString& type) {
    return ApplyType(objectID, type, ApplyBehaviour::ByGivenType);
}

// Every pair is allowed, including a type to itself.
int CTesselFieldTypeMappingSQLite::HaveConvert(const CString&, const CString&) const {
    return 1;
}

// ---- Firebird

CTesselFieldTypeMappingFirebird::CTesselFieldTypeMappingFirebird() {
    CreateMap();
}

void CTesselFieldTypeMappingFirebird::CreateMap() {
    AddRows(kFirebirdTable);
}

CTLFieldInfo* CTesselFieldTypeMappingFirebird::CreateType(const CString& objectID, const CString& type) {
    return ApplyType(objectID, type, ApplyBehaviour::ByGivenType);
}

int CTesselFieldTypeMappingFirebird::HaveConvert(const CString& from, const CString&) const {
    // Only the source is checked: a BLOB field converts to no type, while any other type may
    // become BLOB.
    return IsOneOf(from, {u"BLOB"}) ? 0 : 1;
}
