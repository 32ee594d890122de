// Type tables: lookups, the lists a user is offered (order, duplicates,
// dividing marks, each engine's conversion rule), the version rules and the
// two SQL Server flags that the server itself dictates.
#include "TypeMappingTestFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace typemaptest;

namespace {

using NameList = std::vector<std::string>;

// Turns each char16_t name of a type list into UTF-8 through CString. The lists then compare as
// std::string vectors and print readably on failure.
NameList ToNames(const CTesselFieldTypeMapping::TypeList& list) {
    NameList names;
    for (const char16_t* name : list)
        names.push_back(CString(name).ToUtf8());
    return names;
}

// The same conversion for names held as CString, as in the complete map.
NameList ToNames(const std::vector<CString>& list) {
    NameList names;
    for (const CString& name : list)
        names.push_back(name.ToUtf8());
    return names;
}

// Counts exact, case-sensitive matches.
int Count(const NameList& names, const std::string& name) {
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

// The SQL Server string rows in table order, without their trailing separator.
// kServerNumbersWithMarks holds the number rows with all four of their separators, the last one
// included. kServerBinaries holds the binary rows. Lists are compared in order, so each must
// follow the table's row order.
const NameList kServerStrings = {"UNIQUEIDENTIFIER", "CHAR",          "NCHAR", "VARCHAR", "VARCHAR(MAX)",
                              "NVARCHAR",         "NVARCHAR(MAX)", "NTEXT", "TEXT"};
const NameList kServerNumbersWithMarks = {"TINYINT",   "SMALLINT",  "INT",        "BIGINT",    "BIT",
                                       "SEPARATOR", "FLOAT",     "REAL",       "SEPARATOR", "DECIMAL",
                                       "NUMERIC",   "SEPARATOR", "SMALLMONEY", "MONEY",     "SEPARATOR"};
const NameList kServerBinaries = {"BINARY",      "VARBINARY", "VARBINARY(MAX)",
                               "SQL_VARIANT", "IMAGE",     "VARCHAR(MAX)"};

// Joins the lists in the given order and keeps duplicates.
NameList Concat(std::initializer_list<NameList> parts) {
    NameList all;
    for (const NameList& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// GetTypeFromMap returns the first row whose name matches without regard to case. A name held by
// two rows resolves to the earlier one, and each case checks the group of that row.
TEST(FieldTypeMappingLookup, FirstRowByNameIgnoringCase) {
    CTesselFieldTypeMappingMSSQL server;
    CTesselFieldTypeMappingMySQL mysql;
    CTesselFieldTypeMappingPostgreSQL postgres;
    // A null found means the lookup must return nullptr. The why text labels any failure.
    struct Case {
        const CTesselFieldTypeMapping* map;
        const char16_t* type;
        const char16_t* found; // nullptr: no row
        int group;
        const char* why;
    } cases[] = {
        {&server, u"nvarchar", u"NVARCHAR", 2, "names compare without case"},
        {&server, u"VARCHAR(MAX)", u"VARCHAR(MAX)", 2, "the string row stands first"},
        {&server, u"GEOMETRY", nullptr, 0, "a type of no row"},
        {&server, u"SEPARATOR", nullptr, 0, "dividing rows are not types"},
        {&server, u"", nullptr, 0, "empty name"},
        {&mysql, u"BIT", u"BIT", 4, "the boolean row stands first"},
        {&mysql, u"varchar", u"VARCHAR", 2, "the string row stands first"},
        {&postgres, u"\"unknown\"", u"\"UNKNOWN\"", 2, "quoted name"},
    };
    for (const Case& c : cases) {
        const _FIELDTYPESMAP* row = c.map->GetTypeFromMap(c.type);
        if (!c.found) {
            EXPECT_EQ(row, nullptr) << c.why;
            continue;
        }
        // ASSERT ends the test on a null row before the row is dereferenced.
        ASSERT_NE(row, nullptr) << c.why;
        EXPECT_EQ(CString(row->TypeName), c.found) << c.why;
        EXPECT_EQ(row->Group, c.group) << c.why;
    }
}

TEST(FieldTypeMappingLookup, CompleteMapKeepsDuplicatesAndDropsMarks) {
    const NameList server = ToNames(CTesselFieldTypeMappingMSSQL().GetCompleteMap());
    // 33 is the 39 SQL Server rows minus their six separators. VARCHAR(MAX) stays twice, once for
    // each group, and the order runs from the table's first row to its last.
    EXPECT_EQ(server.size(), 33u);
    EXPECT_EQ(Count(server, "SEPARATOR"), 0);
    EXPECT_EQ(Count(server, "VARCHAR(MAX)"), 2);
    EXPECT_EQ(server.front(), "UNIQUEIDENTIFIER");
    EXPECT_EQ(server.back(), "VARCHAR(MAX)");

    const NameList mysql = ToNames(CTesselFieldTypeMappingMySQL().GetCompleteMap());
    // Every MySQL name appears once, except the five names that have rows in two groups.
    for (const std::string& name : mysql) {
        const bool twice = name == "BIT" || name == "BLOB" || name == "MEDIUMBLOB" || name == "LONGBLOB" ||
                           name == "VARCHAR";
        EXPECT_EQ(Count(mysql, name), twice ? 2 : 1) << name;
    }

    // Every name of a list points into the table's own constant rows.
    CTesselFieldTypeMappingMSSQL table;
    // EXPECT_EQ compares pointers here, not text. Each listed name must be the very TypeName
    // pointer of the row found by that name.
    for (const char16_t* name : table.LoadSafeMap(u"INT"))
        EXPECT_EQ(table.GetTypeFromMap(name)->TypeName, name);
}

// By name, LoadSafeMap offers the name's first group with the name itself included. LoadMap offers
// every group holding the name and leaves the name out. Engine rules then remove single types, and
// an unknown name gives an empty list.
TEST(FieldTypeMappingLists, ByTypeName) {
    CTesselFieldTypeMappingMSSQL server;
    CTesselFieldTypeMappingOracle oracle;
    CTesselFieldTypeMappingDB2 db2;
    CTesselFieldTypeMappingFirebird firebird;
    CTesselFieldTypeMappingMySQL mysql;
    using Lister = std::function<CTesselFieldTypeMapping::TypeList()>;
    struct Case {
        const char* what;
        Lister list;
        NameList expected;
    } cases[] = {
        {"safe list by a name of two groups: its first group, itself included",
         [&] { return server.LoadSafeMap(CString(u"VARCHAR(MAX)")); }, kServerStrings},
        {"full list by a name of two groups: both groups, itself left out",
         [&] { return server.LoadMap(CString(u"varchar(max)")); },
         Concat(
             {{"UNIQUEIDENTIFIER", "CHAR", "NCHAR", "VARCHAR", "NVARCHAR", "NVARCHAR(MAX)", "NTEXT", "TEXT"},
              {"BINARY", "VARBINARY", "VARBINARY(MAX)", "SQL_VARIANT", "IMAGE"}})},
        {"DATETIME may not become TIMESTAMP or SMALLDATETIME",
         [&] { return server.LoadSafeMap(CString(u"DATETIME")); },
         {"DATETIME", "DATE", "TIME", "DATETIME2", "DATETIME2(3)"}},
        {"SQL_VARIANT may not become IMAGE",
         [&] { return server.LoadMap(CString(u"SQL_VARIANT")); },
         {"BINARY", "VARBINARY", "VARBINARY(MAX)", "VARCHAR(MAX)"}},
        {"a type of no row", [&] { return server.LoadSafeMap(CString(u"GEOMETRY")); }, {}},
        {"a type of no row", [&] { return server.LoadMap(CString(u"GEOMETRY")); }, {}},
        {"an interval stays what it is",
         [&] { return oracle.LoadSafeMap(CString(u"INTERVAL YEAR TO MONTH")); },
         {"INTERVAL YEAR TO MONTH"}},
        {"the rule compares with case: small letters are no interval",
         [&] { return oracle.LoadSafeMap(CString(u"interval year to month")); },
         {"DATE", "TIMESTAMP", "TIMESTAMP WITH LOCAL TIME ZONE", "TIMESTAMP WITH TIME ZONE"}},
        {"only a BFILE may become a BFILE",
         [&] { return oracle.LoadSafeMap(CString(u"RAW")); },
         {"RAW", "LONG RAW", "BLOB"}},
        {"ROWID and UROWID do not become each other",
         [&] { return oracle.LoadMap(CString(u"ROWID")); },
         {"CHAR", "NCHAR", "VARCHAR2", "NVARCHAR2", "LONG", "CLOB", "NCLOB"}},
        {"ROWID and UROWID do not become each other",
         [&] { return oracle.LoadMap(CString(u"UROWID")); },
         {"CHAR", "NCHAR", "VARCHAR2", "NVARCHAR2", "LONG", "CLOB", "NCLOB"}},
        {"a date becomes nothing", [&] { return db2.LoadSafeMap(CString(u"DATE")); }, {}},
        {"nothing becomes a CLOB", [&] { return db2.LoadMap(CString(u"BLOB")); }, {"VARCHAR"}},
        {"a BLOB becomes nothing", [&] { return firebird.LoadMap(CString(u"BLOB")); }, {}},
        {"a TIME becomes no DATE or YEAR",
         [&] { return mysql.LoadSafeMap(CString(u"TIME")); },
         {"TIME", "DATETIME", "TIMESTAMP", "TIME(3)", "DATETIME(3)", "TIMESTAMP(3)", "TIME(6)", "DATETIME(6)",
          "TIMESTAMP(6)"}},
        {"nothing becomes a BOOL", [&] { return mysql.LoadSafeMap(CString(u"BIT")); }, {"BIT"}},
        {"a DATE becomes a YEAR",
         [&] { return mysql.LoadMap(CString(u"DATE")); },
         {"YEAR", "TIME", "DATETIME", "TIMESTAMP", "TIME(3)", "DATETIME(3)", "TIMESTAMP(3)", "TIME(6)",
          "DATETIME(6)", "TIMESTAMP(6)"}},
    };
    // Each lister runs only here, against the tables declared above.
    for (const Case& c : cases)
        EXPECT_EQ(ToNames(c.list()), c.expected) << c.what;
}

// With a field, the list depends on the type and kind given to Describe. The separators of the
// offered groups stay in place, so their number and position are part of each expectation.
TEST(FieldTypeMappingLists, ForAField) {
    CTesselFieldTypeMappingMSSQL server;
    CTesselFieldTypeMappingAccessDAO access;
    CTesselFieldTypeMappingPostgreSQL postgres;
    CTesselFieldTypeMappingSQLite sqlite;
    // sourceType and kind go to Describe. safe chooses LoadSafeMap over LoadMap.
    struct Case {
        const char* what;
        CTesselFieldTypeMapping* map;
        bool safe;
        const char16_t* sourceType;
        int kind;
        NameList expected;
    } cases[] = {
        {"numbers go anywhere but dates, with the marks of those groups", &server, false, u"INT", 3,
         Concat({kServerStrings, {"SEPARATOR"}, kServerNumbersWithMarks, kServerBinaries})},
        {"own group only, with its marks", &server, true, u"INT", 3, kServerNumbersWithMarks},
        {"binary data only into binary types", &server, false, u"IMAGE", 1, kServerBinaries},
        {"the rule lets GEOMETRY become nothing", &server, false, u"GEOMETRY", 1, {}},
        {"dates: strings, booleans and dates; no numeric row or mark",
         &access,
         false,
         u"DATETIME",
         5,
         {"CHAR", "TEXT", "MEMO", "GUID", "SEPARATOR", "BIT", "TIME", "TIMESTAMP", "DATETIME"}},
        {"no binary type is ever offered", &access, false, u"LONGBINARY", 1, {}},
        {"dates keep every string mark, no numeric one",
         &postgres,
         false,
         u"DATE",
         5,
         {"CHAR", "VARCHAR",   "BPCHAR",    "TEXT",      "CITEXT",    "JSON",    "JSONB", "CIDR",
          "INET", "MACADDR",   "REFCURSOR", "SEPARATOR", "SEPARATOR", "ABSTIME", "DATE",  "TIMESTAMP",
          "TIME", "SEPARATOR", "BYTEA",     "TEXT",      "SEPARATOR", "BOOLEAN"}},
        {"every row of the admitted groups, marks included",
         &sqlite,
         true,
         u"INTEGER",
         3,
         {"SMALLINT", "INT", "INTEGER", "FLOAT", "REAL", "NUMERIC", "SEPARATOR"}},
    };
    for (const Case& c : cases) {
        // Each case builds a fresh field for its own table.
        auto field = CreateTestFieldFor(*c.map);
        field->Describe(c.sourceType, c.kind);
        const NameList got = ToNames(c.safe ? c.map->LoadSafeMap(field.get()) : c.map->LoadMap(field.get()));
        EXPECT_EQ(got, c.expected) << c.what;
    }

    // A null field is offered nothing.
    EXPECT_TRUE(server.LoadMap(static_cast<CTLFieldInfo*>(nullptr)).empty());
    EXPECT_TRUE(server.LoadSafeMap(static_cast<CTLFieldInfo*>(nullptr)).empty());
}

// Every type of the table is paired with each kind from 1 to 5 and asked for lists in all four
// ways. None of those lists may offer a hidden name.
TEST(FieldTypeMappingLists, RulesThatHideTypesFromEveryList) {
    CTesselFieldTypeMappingFoxPro foxpro;
    CTesselFieldTypeMappingDB2 db2;
    CTesselFieldTypeMappingFirebird firebird;
    struct Case {
        CTesselFieldTypeMapping* map;
        NameList hidden;
    } cases[] = {
        {&foxpro, {"G", "W", "Q", "L", "M"}},
        {&db2, {"CLOB"}},
    };
    for (const Case& c : cases) {
        for (const CString& type : c.map->GetCompleteMap()) {
            // Kinds 1 to 5 cover the group numbers used in these tables.
            for (int kind = 1; kind <= 5; ++kind) {
                auto field = CreateTestFieldFor(*c.map);
                field->Describe(type, kind);
                for (const NameList& list :
                     {ToNames(c.map->LoadMap(type)), ToNames(c.map->LoadSafeMap(type)),
                      ToNames(c.map->LoadMap(field.get())), ToNames(c.map->LoadSafeMap(field.get()))})
                    for (const std::string& name : c.hidden)
                        EXPECT_EQ(Count(list, name), 0) << name << " offered for " << type.ToUtf8();
            }
        }
    }
    // The hidden types are still types of the table.
    EXPECT_EQ(Count(ToNames(db2.GetCompleteMap()), "CLOB"), 1);

    // Firebird's rule depends on the field. A BLOB field of kind 1 is offered nothing, yet BLOB is
    // offered once to an INT field described with kind 2.
    auto blob = CreateTestFieldFor(firebird);
    blob->Describe(u"BLOB", 1);
    EXPECT_TRUE(firebird.LoadMap(blob.get()).empty());
    auto number = CreateTestFieldFor(firebird);
    number->Describe(u"INT", 2);
    EXPECT_EQ(Count(ToNames(firebird.LoadMap(number.get())), "BLOB"), 1);
}

// A version text that contains "2000" anywhere drops the VARBINARY(MAX) row, so 39 rows become 38
// and the lookup of that name fails.
TEST(FieldTypeMappingVersions, SqlServer2000HasNoVarbinaryMax) {
    struct Case {
        const char16_t* version;
        bool hasVarbinaryMax;
    } cases[] = {
        {u"", true},
        {u"15.0.4153.1", true},
        {u"Microsoft SQL Server 2019", true},
        {u"2000", false},
        {u"Microsoft SQL Server 2000 - 8.00.2039", false},
        {u"10.50.12000", false}, // inside a build number counts too
    };
    for (const Case& c : cases) {
        CTesselFieldTypeMappingMSSQL table(c.version);
        EXPECT_EQ(table.GetRows().size(), c.hasVarbinaryMax ? 39u : 38u) << CString(c.version).ToUtf8();
        EXPECT_EQ(table.GetTypeFromMap(u"VARBINARY(MAX)") != nullptr, c.hasVarbinaryMax);
    }
    // The rows are built once: a later version text changes nothing.
    CTesselFieldTypeMappingMSSQL later;
    // Setting a 2000 version text after construction keeps all 39 rows, even when CreateMap is
    // called again.
    later.SetDBMSVersion(u"Microsoft SQL Server 2000");
    EXPECT_EQ(later.GetRows().size(), 39u);
    later.CreateMap();
    EXPECT_EQ(later.GetRows().size(), 39u);
    // The reverse also holds: a table built for 2000 still lacks the row after its version text is
    // cleared.
    CTesselFieldTypeMappingMSSQL earlier(u"2000");
    earlier.SetDBMSVersion(u"");
    EXPECT_EQ(earlier.GetTypeFromMap(u"VARBINARY(MAX)"), nullptr);
}

// The string VARCHAR's maximum is 15000 for versions after 5.0.3 and 255 otherwise. "5.0.30"
// counts as later because it extends "5.0.3". "10.4.12" counts as earlier because '1' sorts before
// '5'.
TEST(FieldTypeMappingVersions, MySqlVarcharMaximumAfter503) {
    struct Case {
        const char16_t* version;
        int maxLength;
    } cases[] = {
        {u"5.1.73", 15000}, {u"5.0.30", 15000}, {u"8.0.21", 15000},
        {u"5.0.3", 255},    {u"4.1.22", 255},   {u"10.4.12", 255}, // compared as text, not as a version
        {u"", 255},
    };
    for (const Case& c : cases) {
        CTesselFieldTypeMappingMySQL table(c.version);
        EXPECT_EQ(table.GetTypeFromMap(u"VARCHAR")->MaxLength, c.maxLength) << CString(c.version).ToUtf8();
        // The binary VARCHAR does not depend on the version.
        int binaryMax = 0;
        // Every row is scanned because GetTypeFromMap returns only the first VARCHAR, which is the
        // string one.
        for (const _FIELDTYPESMAP& row : table.GetRows())
            if (CString(row.TypeName) == u"VARCHAR" && row.Group == DATATYPE_BINARY)
                binaryMax = row.MaxLength;
        EXPECT_EQ(binaryMax, 15000);
    }
    // A version set after construction does not change the maximum chosen at construction.
    CTesselFieldTypeMappingMySQL old(u"4.1.22");
    old.SetDBMSVersion(u"8.0.21");
    EXPECT_EQ(old.GetTypeFromMap(u"VARCHAR")->MaxLength, 255);
}

// Checks the two cells that the server dictates, and the effect of the BIT cell on a type change.
TEST(FieldTypeMappingServerFlags, BitIsNoIdentityAndTextNoIndexKey) {
    CTesselFieldTypeMappingMSSQL table;
    EXPECT_EQ(table.GetTypeFromMap(u"BIT")->AutoIncrement, 0);
    EXPECT_EQ(table.GetTypeFromMap(u"TEXT")->Indexable, 0);

    // An identity field changed to BIT loses its identity, and the change
    // says so.
    auto field = NewServerField();
    field->Describe(u"TINYINT", 3, -1, 1);
    table.SetOriginalFieldInfo(field.get());
    // CreateType must return the same field it changed. Its AutoIncrement then drops to 0 because
    // BIT has no auto-increment in this table.
    ASSERT_EQ(table.CreateType(field->GetID(), u"BIT"), field.get());
    EXPECT_EQ(field->AutoIncrement, 0);
    // The result of GetErrors is not used. The lost identity is read from the field's GetCorrect
    // afterwards.
    table.GetErrors();
    EXPECT_EQ(field->GetCorrect(), TYPEERR_AUTOINCREMENT_LOST);
}

// CreateTestField serves DB_ACCESS, DB_MSSQL and DB_AZURE with fields of the same DB type, and
// only the Access field is an AccessFieldBase. DB_NONE and the value 5 give nullptr.
TEST(FieldTypeMappingCreator, ServesTheThreeEngineKinds) {
    for (DBTypes kind : {DB_ACCESS, DB_MSSQL, DB_AZURE}) {
        auto field = CreateTestField(kind);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->GetDBType(), kind);
        EXPECT_EQ(dynamic_cast<AccessFieldBase*>(field.get()) != nullptr, kind == DB_ACCESS);
    }
    EXPECT_EQ(CreateTestField(DB_NONE), nullptr);
    EXPECT_EQ(CreateTestField(static_cast<DBTypes>(5)), nullptr);
}

} // namespace
