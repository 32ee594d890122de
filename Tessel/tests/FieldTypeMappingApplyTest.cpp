// Type tables: applying a chosen type to a field in each engine's way, the
// snapshot a field is compared with, the ratings of a change, and setting
// length and scale afterwards.
#include "TypeMappingTestFields.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace typemaptest;

namespace {

// Tests the per-engine type tables. SetOriginalFieldInfo records a snapshot of a field's state and
// makes that field the working field. CreateType then applies a chosen type to the working field,
// restoring nullability and, on some tables, identity from the snapshot. GetErrors, UpdateLength
// and UpdateScale rate the change by writing a TLTypeErrors code that GetCorrect reads back. Calls
// must come in that order; kEngines lets one test loop run over every table.
struct Engine {
    const char* name;
    std::function<std::unique_ptr<CTesselFieldTypeMapping>()> make;
    bool lenient;       // an unknown type is still applied
    bool allowsEmptyID; // goes on with the snapshot it has
    bool access;        // works on Access fields only
};

const Engine kEngines[] = {
    {"MySQL", [] { return std::make_unique<CTesselFieldTypeMappingMySQL>(); }, true, false, false},
    {"Oracle", [] { return std::make_unique<CTesselFieldTypeMappingOracle>(); }, false, false, false},
    {"DB2", [] { return std::make_unique<CTesselFieldTypeMappingDB2>(); }, false, false, false},
    {"Access", [] { return std::make_unique<CTesselFieldTypeMappingAccessDAO>(); }, false, false, true},
    {"SQL Server", [] { return std::make_unique<CTesselFieldTypeMappingMSSQL>(); }, false, false, false},
    {"FoxPro", [] { return std::make_unique<CTesselFieldTypeMappingFoxPro>(); }, true, false, false},
    {"PostgreSQL", [] { return std::make_unique<CTesselFieldTypeMappingPostgreSQL>(); }, true, true, false},
    {"SQLite", [] { return std::make_unique<CTesselFieldTypeMappingSQLite>(); }, false, false, false},
    {"Firebird", [] { return std::make_unique<CTesselFieldTypeMappingFirebird>(); }, false, false, false},
};

// Builds a field that already holds the given type. Access tables get an Access field because they
// refuse fields of other engines; every other engine gets the field CreateTestFieldFor builds for
// that table.
std::unique_ptr<CTLFieldInfo> FieldFor(const Engine& engine, const CTesselFieldTypeMapping& map,
                                       const CString& type) {
    if (engine.access) {
        auto field = NewAccessField();
        field->Describe(type, DATATYPE_STRING);
        return field;
    }
    auto field = CreateTestFieldFor(map);
    field->Describe(type, DATATYPE_STRING);
    return field;
}

TEST(FieldTypeMappingApply, NothingIsAppliedWithoutWhatItNeeds) {
    for (const Engine& engine : kEngines) {
        SCOPED_TRACE(engine.name);
        auto map = engine.make();
        // The first entry of the complete map is a type the table has a row for, so a refusal
        // later in this loop comes from the ID, the snapshot or the field, not from the type.
        const CString type = map->GetCompleteMap().front();
        auto field = FieldFor(engine, *map, type);
        const CString id = field->GetID();

        // No snapshot yet: nothing to take nullability from.
        EXPECT_EQ(map->CreateType(id, type), nullptr);
        map->SetOriginalFieldInfo(field.get());
        EXPECT_EQ(map->CreateType(u"{00000000-0000-0000-0000-000000000000}", type), nullptr);

        // With a current snapshot only one engine goes on without an ID or a type.
        ASSERT_EQ(map->CreateType(id, type), field.get());
        // In kEngines only PostgreSQL sets allowsEmptyID, so it alone returns the field for an
        // empty ID or type; every other engine returns nullptr.
        const CTLFieldInfo* expected = engine.allowsEmptyID ? field.get() : nullptr;
        EXPECT_EQ(map->CreateType(u"", type), expected);
        EXPECT_EQ(map->CreateType(id, u""), expected);

        // A type of no row: set, then applied or refused by engine.
        CTLFieldInfo* result = map->CreateType(id, u"NO_SUCH_TYPE");
        EXPECT_EQ(result, engine.lenient ? field.get() : nullptr);
        EXPECT_EQ(field->GetSQLType(), u"NO_SUCH_TYPE");

        // Without a working field nothing is applied, and nothing rates.
        map->SetOriginalFieldInfo(nullptr);
        EXPECT_EQ(map->CreateType(id, type), nullptr);
        field->SetCorrect(TYPEERR_SMALLER);
        map->GetErrors();
        map->UpdateLength(u"5");
        map->UpdateScale(u"5");
        EXPECT_EQ(field->GetCorrect(), TYPEERR_SMALLER);
    }
}

// On SQL Server a recognised type replaces length, scale and identity from its row and takes
// nullability from the snapshot. An unknown type changes only SQLType.
TEST(FieldTypeMappingApply, GivenTypeSetsLengthScaleIdentityAndNullability) {
    struct Case {
        const char16_t* type;
        bool applied;
        int length, scale, autoIncrement;
        const char* why;
    } cases[] = {
        {u"BIGINT", true, -1, 0, 1, "no length; the row allows identity"},
        {u"FLOAT", true, 12, 4, 0, "takes a length, kept; the row allows no identity"},
        {u"DECIMAL", true, 12, 4, 1, "takes a length, kept"},
        {u"DATETIME", true, -1, 0, 0, "no length, no identity"},
        {u"NO_SUCH_TYPE", false, 12, 4, 1, "a type of no row changes only the type"},
    };
    for (const Case& c : cases) {
        CTesselFieldTypeMappingMSSQL map;
        auto field = NewServerField();
        // Length 12 with identity 1 and nullability 0. The snapshot below captures these values,
        // so setting Nullable to 1 afterwards shows whether CreateType restores it.
        field->Describe(u"NUMERIC", DATATYPE_NUMERIC, 12, 1, 0);
        field->SQLScale = 4;
        field->TakesScale = 1;
        map.SetOriginalFieldInfo(field.get());
        field->Nullable = 1;

        // For example, BIGINT takes no length, so length becomes -1, scale 0, and identity stays
        // 1. FLOAT takes a length, so 12 and 4 are kept, but its row drops identity to 0.
        CTLFieldInfo* result = map.CreateType(field->GetID(), c.type);
        EXPECT_EQ(result, c.applied ? field.get() : nullptr) << c.why;
        EXPECT_EQ(field->SQLType, c.type) << c.why;
        EXPECT_EQ(field->SQLLength, c.length) << c.why;
        EXPECT_EQ(field->SQLScale, c.scale) << c.why;
        EXPECT_EQ(field->AutoIncrement, c.autoIncrement) << c.why;
        EXPECT_EQ(field->Nullable, c.applied ? 0 : 1) << c.why << ": nullability from the snapshot";
    }

    // Identity comes back from the snapshot after a type that dropped it.
    CTesselFieldTypeMappingMSSQL map;
    // The snapshot holds identity 1. REAL clears it, and switching back to INT restores it from
    // the snapshot rather than from the field's current 0.
    auto field = NewServerField(DB_AZURE);
    field->Describe(u"INT", DATATYPE_NUMERIC, -1, 1);
    map.SetOriginalFieldInfo(field.get());
    map.CreateType(field->GetID(), u"REAL");
    EXPECT_EQ(field->AutoIncrement, 0);
    map.CreateType(field->GetID(), u"INT");
    EXPECT_EQ(field->AutoIncrement, 1);
}

// MySQL and FoxPro return the field even for unknown types. MySQL never restores identity from the
// snapshot, only nullability.
TEST(FieldTypeMappingApply, LenientTablesKeepIdentityAndGoOnWithUnknownTypes) {
    struct Case {
        const char16_t* type;
        int length;
    } cases[] = {{u"BIGINT", 0}, {u"DECIMAL", 11}, {u"NO_SUCH_TYPE", 11}};
    for (const Case& c : cases) {
        CTesselFieldTypeMappingMySQL map(u"8.0.21");
        auto field = CreateTestFieldFor(map);
        // The snapshot holds identity 1 and nullability 0. Changing both right after registration
        // tells apart which one CreateType restores.
        field->Describe(u"INT", DATATYPE_NUMERIC, 11, 1, 0);
        field->TakesScale = 1;
        field->SQLScale = 2;
        map.SetOriginalFieldInfo(field.get());
        field->AutoIncrement = 0;
        field->Nullable = 1;

        // BIGINT takes no length, so length is 0 and scale is cleared to 0. DECIMAL and the
        // unknown type keep length 11 and scale 2, and all three cases still return the field.
        ASSERT_EQ(map.CreateType(field->GetID(), c.type), field.get());
        EXPECT_EQ(field->SQLLength, c.length);
        EXPECT_EQ(field->SQLScale, c.length == 0 ? 0 : 2);
        EXPECT_EQ(field->AutoIncrement, 0) << "identity is not taken from the snapshot";
        EXPECT_EQ(field->Nullable, 0);
    }

    CTesselFieldTypeMappingFoxPro foxpro;
    auto field = CreateTestFieldFor(foxpro);
    field->Describe(u"N", DATATYPE_NUMERIC, 8);
    foxpro.SetOriginalFieldInfo(field.get());
    ASSERT_EQ(foxpro.CreateType(field->GetID(), u"I"), field.get());
    EXPECT_EQ(field->SQLLength, 0);
}

TEST(FieldTypeMappingApply, PostgreSqlLooksUpTheTypeTheFieldReports) {
    // The driver reports "int4" as "INTEGER": only the table that asks the
    // field finds the row.
    CTesselFieldTypeMappingPostgreSQL postgres;
    auto pgField = CreateTestFieldFor(postgres);
    pgField->Describe(u"NUMERIC", DATATYPE_NUMERIC, 10);
    pgField->Aliases = {{u"int4", u"INTEGER"}};
    postgres.SetOriginalFieldInfo(pgField.get());
    // PostgreSQL resolves the requested name through the field's Aliases. It stores the reported
    // name, INTEGER, and uses that row, which takes no length, so length is 0.
    ASSERT_EQ(postgres.CreateType(pgField->GetID(), u"int4"), pgField.get());
    EXPECT_EQ(pgField->SQLType, u"INTEGER");
    EXPECT_EQ(pgField->SQLLength, 0);

    CTesselFieldTypeMappingMySQL mysql;
    auto myField = CreateTestFieldFor(mysql);
    myField->Describe(u"DECIMAL", DATATYPE_NUMERIC, 10);
    myField->Aliases = {{u"int4", u"INT"}};
    mysql.SetOriginalFieldInfo(myField.get());
    // MySQL ignores the alias: "int4" finds no row on its table, so lenient handling keeps length
    // 10.
    ASSERT_EQ(mysql.CreateType(myField->GetID(), u"int4"), myField.get());
    EXPECT_EQ(myField->SQLLength, 10);

    // Without an ID it goes on with the snapshot it chose before.
    pgField->Nullable = 0;
    // With an empty ID, PostgreSQL reuses the snapshot registered above. Nullable flips from 0
    // back to the snapshot's 1.
    ASSERT_EQ(postgres.CreateType(u"", u"BIGINT"), pgField.get());
    EXPECT_EQ(pgField->Nullable, 1);
}

// Access restores unsignedness and nullability from the snapshot and clears AllowZeroLength, but
// leaves scale alone. A refused type leaves all three flags as the field had them.
TEST(FieldTypeMappingApply, AccessTextLengthZeroLengthSignAndNullability) {
    struct Case {
        const char16_t* type;
        bool applied;
        int length;
    } cases[] = {
        {u"TEXT", true, 0},  // a text of no set length: the engine's default size
        {u"MEMO", true, 0},  //
        {u"CHAR", true, 10}, // takes a length: kept until UpdateLength
        {u"DOUBLE", true, 10}, {u"NO_SUCH_TYPE", false, 10},
    };
    for (const Case& c : cases) {
        CTesselFieldTypeMappingAccessDAO map;
        auto field = NewAccessField();
        field->Describe(u"LONG", DATATYPE_NUMERIC, 10, 0, 0);
        field->IsUnsigned = 1;
        field->TakesScale = 1;
        field->SQLScale = 3;
        // The snapshot is taken while IsUnsigned is 1. Setting it to 0 afterwards shows that a
        // successful CreateType restores it.
        map.SetOriginalFieldInfo(field.get());
        field->IsUnsigned = 0;
        field->Nullable = 1;

        // TEXT and MEMO end with length 0; CHAR and DOUBLE keep 10. Scale stays 3 in every case,
        // even for the refused type.
        CTLFieldInfo* result = map.CreateType(field->GetID(), c.type);
        EXPECT_EQ(result, c.applied ? field.get() : nullptr);
        EXPECT_EQ(field->SQLType, c.type);
        EXPECT_EQ(field->SQLLength, c.length);
        EXPECT_EQ(field->SQLScale, 3);
        EXPECT_EQ(field->AllowZeroLength, c.applied ? 0 : 1);
        EXPECT_EQ(field->IsUnsigned, c.applied ? 1 : 0);
        EXPECT_EQ(field->Nullable, c.applied ? 0 : 1);
    }

    // The bound of a length is the program's to enforce, not the table's.
    CTesselFieldTypeMappingAccessDAO map;
    auto field = NewAccessField();
    field->Describe(u"TEXT", DATATYPE_STRING, 50);
    map.SetOriginalFieldInfo(field.get());
    ASSERT_EQ(map.CreateType(field->GetID(), u"CHAR"), field.get());
    // UpdateLength stores 300 unchanged on a CHAR field that was 50; the table enforces no
    // maximum.
    map.UpdateLength(u"300");
    EXPECT_EQ(field->SQLLength, 300);

    // A type with a scale (Access's DECIMAL) takes the user's scale and is
    // rated again; one without keeps its scale.
    field->TakesScale = 1;
    field->SQLScale = 3;
    // The code is set to one the rating is not expected to produce here, so a changed value shows
    // that UpdateScale rated the field again.
    field->SetCorrect(TYPEERR_OTHER_KIND);
    map.UpdateScale(u"5");
    EXPECT_EQ(field->SQLScale, 5);
    EXPECT_NE(field->GetCorrect(), TYPEERR_OTHER_KIND);
    // With TakesScale 0, UpdateScale ignores "7" and the scale stays 5.
    field->TakesScale = 0;
    map.UpdateScale(u"7");
    EXPECT_EQ(field->SQLScale, 5);
}

TEST(FieldTypeMappingApply, AccessTableTouchesNoOtherEnginesField) {
    CTesselFieldTypeMappingAccessDAO map;
    // The Access table refuses SQL Server and Azure fields without touching them: type INT and
    // length 7 remain.
    for (DBTypes kind : {DB_MSSQL, DB_AZURE}) {
        auto field = NewServerField(kind);
        field->Describe(u"INT", DATATYPE_NUMERIC, 7, 0, 0);
        map.SetOriginalFieldInfo(field.get());
        EXPECT_EQ(map.CreateType(field->GetID(), u"TEXT"), nullptr);
        EXPECT_EQ(field->SQLType, u"INT");
        EXPECT_EQ(field->SQLLength, 7);
    }
    // An Access field class that says it belongs to another engine is not
    // taken at its class's word.
    CTestAccessField stranger(DB_MSSQL, AccessClassifier());
    stranger.Describe(u"LONG", DATATYPE_NUMERIC, 7);
    map.SetOriginalFieldInfo(&stranger);
    EXPECT_EQ(map.CreateType(stranger.GetID(), u"TEXT"), nullptr);
    EXPECT_EQ(stranger.SQLType, u"LONG");
    EXPECT_EQ(stranger.AllowZeroLength, 1);
}

// Snapshots are keyed by field ID, and the first registration wins. An unknown ID falls back to
// the snapshot chosen last, and DeleteType drops one.
TEST(FieldTypeMappingSnapshots, FirstStateKeptUnknownIdKeepsCurrentDeleteDrops) {
    CTesselFieldTypeMappingMSSQL map;
    auto field = NewServerField();
    field->Describe(u"INT", DATATYPE_NUMERIC, -1, 1, 0);
    map.SetOriginalFieldInfo(field.get());

    // Registered again in another state: the first state still rates.
    field->SetSrcType(u"BIGINT");
    field->AutoIncrement = 0;
    field->Nullable = 1;
    // Registering again after the changes keeps the first snapshot: identity 1, nullability 0. So
    // FLOAT restores Nullable 0 and is rated as losing identity.
    map.LoadMap(field.get());
    ASSERT_EQ(map.CreateType(field->GetID(), u"FLOAT"), field.get());
    EXPECT_EQ(field->Nullable, 0);
    map.GetErrors();
    EXPECT_EQ(field->GetCorrect(), TYPEERR_AUTOINCREMENT_LOST);

    // Another field becomes the working field; an unknown ID keeps the
    // snapshot chosen last, so the first field's state applies to it.
    auto other = NewServerField();
    other->Describe(u"NVARCHAR", DATATYPE_STRING, 40, 0, 1);
    map.SetOriginalFieldInfo(other.get());
    // This ID matches no snapshot, so the last one chosen (the first field's) applies to the new
    // working field. It gets nullability 0 and identity 1 from the other field's snapshot.
    ASSERT_EQ(map.CreateType(u"{11111111-1111-1111-1111-111111111111}", u"INT"), other.get());
    EXPECT_EQ(other->Nullable, 0);
    EXPECT_EQ(other->AutoIncrement, 1);

    // An unknown ID deletes nothing; deleting the current snapshot leaves none.
    map.DeleteType(u"{11111111-1111-1111-1111-111111111111}");
    EXPECT_EQ(map.CreateType(u"{11111111-1111-1111-1111-111111111111}", u"INT"), other.get());
    CString lowerID = field->GetID();
    lowerID.MakeLower();
    // A lower-cased ID still finds the snapshot, so ID matching ignores case. Deleting the current
    // snapshot leaves unknown IDs nothing to fall back on.
    map.DeleteType(lowerID);
    EXPECT_EQ(map.CreateType(u"{11111111-1111-1111-1111-111111111111}", u"INT"), nullptr);
    EXPECT_EQ(map.CreateType(field->GetID(), u"INT"), nullptr) << "a field has one snapshot";
    // The other field's snapshot is still there.
    EXPECT_EQ(map.CreateType(other->GetID(), u"INT"), other.get());
    EXPECT_EQ(other->Nullable, 1);

    // Once deleted, a field's next registration takes its present state.
    map.SetOriginalFieldInfo(field.get());
    ASSERT_EQ(map.CreateType(field->GetID(), u"FLOAT"), field.get());
    map.GetErrors();
    EXPECT_EQ(field->GetCorrect(), TYPEERR_NONE);
}

// Each case sets a type and then rates the change, through UpdateLength when a new length is given
// and through GetErrors otherwise. For example, NVARCHAR(100) to FLOAT(53) is another kind and
// shorter; FLOAT(200) is another kind but long enough.
TEST(FieldTypeMappingRating, CodesOnTheSqlServerTable) {
    struct Case {
        const char16_t* sourceType;
        int kind;
        int length;
        int autoIncrement;
        const char16_t* newType;
        const char16_t* newLength; // nullptr: rated without a new length
        TLTypeErrors expected;
        const char* why;
    } cases[] = {
        {u"INT", 3, -1, 1, u"FLOAT", nullptr, TYPEERR_AUTOINCREMENT_LOST, "larger, loses identity"},
        {u"INT", 3, -1, 1, u"SMALLINT", nullptr, TYPEERR_SMALLER, "smaller capacity"},
        {u"INT", 3, -1, 1, u"BIGINT", nullptr, TYPEERR_NONE, "larger, keeps identity"},
        {u"INT", 3, -1, 0, u"NVARCHAR", u"10", TYPEERR_NONE, "not a numeric row: not rated"},
        {u"INT", 3, -1, 0, u"VARBINARY", nullptr, TYPEERR_NONE, "not a numeric row: not rated"},
        {u"INT", 3, -1, 0, u"DATETIME", nullptr, TYPEERR_OTHER_KIND, "another kind"},
        {u"INT", 3, -1, 1, u"DATETIME", nullptr, TYPEERR_OTHER_KIND_AUTOINCREMENT_LOST, "and identity lost"},
        {u"NVARCHAR", 2, 100, 0, u"FLOAT", u"53", TYPEERR_OTHER_KIND_SMALLER, "another kind, shorter"},
        {u"NVARCHAR", 2, 100, 0, u"FLOAT", u"200", TYPEERR_OTHER_KIND, "another kind, long enough"},
        {u"NVARCHAR", 2, 100, 0, u"VARCHAR", u"50", TYPEERR_SMALLER, "same capacity, shorter"},
        {u"NVARCHAR", 2, 100, 0, u"VARCHAR", u"100", TYPEERR_NONE, "same capacity, as long"},
        {u"NVARCHAR", 2, 100, 0, u"NTEXT", nullptr, TYPEERR_NONE, "larger capacity"},
        {u"DECIMAL", 3, 10, 0, u"NUMERIC", u"12", TYPEERR_NONE, "larger capacity"},
        {u"DECIMAL", 3, 10, 0, u"DECIMAL", u"12", TYPEERR_SMALLER,
         "below the default of an unbounded length"},
        {u"DECIMAL", 3, 10, 0, u"DECIMAL", u"18", TYPEERR_NONE, "at the default of an unbounded length"},
    };
    for (const Case& c : cases) {
        CTesselFieldTypeMappingMSSQL map;
        auto field = NewServerField();
        field->Describe(c.sourceType, c.kind, c.length, c.autoIncrement);
        // The value 999 lets the check detect whether rating ran at all. Every case expects a real
        // code in its place.
        field->SetCorrect(999);
        map.SetOriginalFieldInfo(field.get());
        ASSERT_EQ(map.CreateType(field->GetID(), c.newType), field.get()) << c.why;
        if (c.newLength)
            map.UpdateLength(c.newLength);
        else
            map.GetErrors();
        EXPECT_EQ(field->GetCorrect(), c.expected)
            << CString(c.sourceType).ToUtf8() << " -> " << CString(c.newType).ToUtf8() << ": " << c.why;
    }
}

// A later change that rates as TYPEERR_NONE overwrites an earlier TYPEERR_SMALLER instead of
// leaving the warning in place.
TEST(FieldTypeMappingRating, ZeroClearsAnEarlierWarning) {
    CTesselFieldTypeMappingMSSQL map;
    auto field = NewServerField();
    field->Describe(u"INT", DATATYPE_NUMERIC);
    map.SetOriginalFieldInfo(field.get());
    map.CreateType(field->GetID(), u"SMALLINT");
    map.GetErrors();
    EXPECT_EQ(field->GetCorrect(), TYPEERR_SMALLER);
    map.CreateType(field->GetID(), u"BIGINT");
    map.GetErrors();
    EXPECT_EQ(field->GetCorrect(), TYPEERR_NONE);
}

// UpdateLength reads leading digits after optional spaces and a sign: " 42abc" gives 42, "-5"
// gives -5, and "abc" or "" give 0. Types that take no length, or have no row, keep 40.
TEST(FieldTypeMappingLengthAndScale, ReadFromTextAndRated) {
    struct Case {
        const char16_t* type;
        const char16_t* text;
        int length;
    } cases[] = {
        {u"NVARCHAR", u" 42abc", 42}, {u"NVARCHAR", u"-5", -5}, {u"NVARCHAR", u"abc", 0},
        {u"NVARCHAR", u"", 0},        {u"NTEXT", u"42", 40}, // takes no length: unchanged
        {u"NO_SUCH_TYPE", u"42", 40},                        // no row: unchanged
    };
    for (const Case& c : cases) {
        CTesselFieldTypeMappingMSSQL map;
        auto field = NewServerField();
        field->Describe(u"NVARCHAR", DATATYPE_STRING, 40);
        map.SetOriginalFieldInfo(field.get());
        map.CreateType(field->GetID(), c.type);
        // CreateType may have changed the length (NTEXT takes none), so it is reset to 40. That
        // way each case starts from the same value.
        field->SQLLength = 40;
        field->SetCorrect(999);
        map.UpdateLength(c.text);
        EXPECT_EQ(field->SQLLength, c.length) << CString(c.type).ToUtf8() << " " << CString(c.text).ToUtf8();
        // Rating happens whether or not the length changed, so the 999 set above is always
        // replaced.
        EXPECT_NE(field->GetCorrect(), 999) << "rated again";
    }

    struct ScaleCase {
        int takesScale;
        const char16_t* text;
        int scale;
    } scaleCases[] = {{1, u"3", 3}, {1, u"x", 0}, {0, u"3", 7}};
    for (const ScaleCase& c : scaleCases) {
        CTesselFieldTypeMappingSQLite map;
        auto field = CreateTestFieldFor(map);
        field->Describe(u"NUMERIC", DATATYPE_NUMERIC, 10);
        field->TakesScale = c.takesScale;
        field->SQLScale = 7;
        map.SetOriginalFieldInfo(field.get());
        map.CreateType(field->GetID(), u"NUMERIC");
        field->SetCorrect(999);
        map.UpdateScale(c.text);
        EXPECT_EQ(field->SQLScale, c.scale);
        EXPECT_EQ(field->GetCorrect(), TYPEERR_NONE) << "rated again";
    }
}

} // namespace
