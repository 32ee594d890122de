// Tests of the validation codes of the Access index, foreign-key and table
// descriptions, and of the rules, flags and builds of indexes and foreign
// keys that the sample files do not show (set NULL and set default rules,
// builds that cannot find their fields).
//
// Relies only on the driver's descriptions and the model; each test builds
// a small structure by hand.
#include "AccessStructure.h"
#include "AccessTestFactory.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using accesstest::Structure;

// The index check reports a single code, so each step here shows which rule is tested first. The
// name length is checked, then a forbidden character, but an unselected field is reported even
// while the name still holds a forbidden character.
TEST(AccessIndexChecks, ValidationCodes) {
    Structure s;
    CTLAccessTableInfo* table = s.Table(u"T");
    CTLAccessFieldInfo* a = Structure::Field(table, u"a", u"INTEGER");
    CTLAccessIndexInfo* index = Structure::Index(table, u"ix", {{a, 1}});

    EXPECT_EQ(index->GetCorrect(), TYPEERR_NONE);
    // A name of 65 characters is too long. The next name has 64 characters and is not reported as
    // too long, so 64 is still within the limit.
    index->SetName(CString(u'i', 65));
    EXPECT_EQ(index->GetCorrect(), TYPEERR_NAME_TOO_LONG);
    // 63 letters plus '[' makes 64 characters: the length passes and only the bracket is reported.
    index->SetName(CString(u'i', 63) + u"[");
    EXPECT_EQ(index->GetCorrect(), TYPEERR_GARBAGE_SYMBOL) << "64 characters with a forbidden one";
    // The name keeps its '[' here, so the expected code proves that the field's selection is
    // checked before the name's symbols.
    a->SetSelected(0);
    EXPECT_EQ(index->GetCorrect(), TYPEERR_INDEX_FIELD_NOT_SELECTED) << "before the forbidden character";

    // An index with no table skips every check, even with a '!' in its name.
    CTLAccessIndexInfo orphan;
    orphan.SetName(u"x!");
    EXPECT_EQ(orphan.GetCorrect(), TYPEERR_NONE) << "no table, nothing to check";
}

// Builds an index definition from the model, compares copies flag by flag, and shows that a build
// which cannot resolve its fields appends nothing.
TEST(AccessIndexChecks, FlagsEqualityAndBuilds) {
    Structure s;
    CTLAccessTableInfo* table = s.Table(u"T");
    CTLAccessFieldInfo* a = Structure::Field(table, u"a", u"TEXT", 20);
    CTLAccessFieldInfo* b = Structure::Field(table, u"b", u"LONG");
    CTLAccessIndexInfo* primary = Structure::Index(table, u"pk", {{a, 1}, {b, 0}});
    // -1 is the catalog's form of true. The build still turns it into a true flag.
    primary->SetPrimaryKey(-1);
    primary->SetUnique(-1);

    AccessTableDefinition built;
    // The build returns 1 and appends one definition to built.Indexes. The next index below lands
    // at position 1.
    ASSERT_EQ(primary->ADOXBuildIndexInfo(built), 1);
    const AccessIndexDefinition& index = built.Indexes.at(0);
    EXPECT_TRUE(index.PrimaryKey);
    EXPECT_TRUE(index.Unique);
    // A primary key that does not ignore NULLs is built with NULLs disallowed.
    EXPECT_EQ(index.IndexNulls, ACCESS_NULLS_DISALLOW);
    ASSERT_EQ(index.Columns.size(), 2u);
    EXPECT_EQ(index.Columns[0].Name, u"a");
    // TEXT(20) becomes a variable wide-character column of defined size 20. The index field's
    // order value 1 becomes ascending, and the value 0 for "b" becomes descending.
    EXPECT_EQ(index.Columns[0].Type, ACCESS_TYPE_VARWCHAR);
    EXPECT_EQ(index.Columns[0].DefinedSize, 20);
    EXPECT_EQ(index.Columns[0].SortOrder, ACCESS_SORT_ASCENDING);
    // The LONG field "b" is built as INTEGER.
    EXPECT_EQ(index.Columns[1].Type, ACCESS_TYPE_INTEGER);
    EXPECT_EQ(index.Columns[1].SortOrder, ACCESS_SORT_DESCENDING);

    // Setting IgnoreNulls after Unique clears the model's unique flag. The built definition is
    // still marked unique, with NULL keys ignored.
    CTLAccessIndexInfo* ignoring = Structure::Index(table, u"ig", {{b, 1}});
    ignoring->SetUnique(1);
    ignoring->SetIgnoreNulls(1);
    EXPECT_EQ(ignoring->GetUnique(), 0) << "ignoring NULL keys is not unique";
    ASSERT_EQ(ignoring->ADOXBuildIndexInfo(built), 1);
    EXPECT_TRUE(built.Indexes.at(1).Unique);
    EXPECT_EQ(built.Indexes.at(1).IndexNulls, ACCESS_NULLS_IGNORE);

    // Equality compares the stored flags: -1 read from the catalog is not 1.
    std::unique_ptr<CTLAccessIndexInfo> copy(primary->Clone(0));
    // The clone is attached to the same table before comparing, so both sides resolve their fields
    // in one table.
    copy->SetTable(table);
    EXPECT_TRUE(*primary == *copy);
    // 1 and -1 both mean true, yet they compare unequal, because equality compares the stored
    // values.
    copy->SetPrimaryKey(1);
    EXPECT_FALSE(*primary == *copy);
    copy->SetPrimaryKey(-1);
    // The primary-key flag is back to -1, so only the clustered flag differs. It is enough to make
    // != true.
    copy->SetClustered(1);
    EXPECT_TRUE(*primary != *copy);

    // Builds that cannot find their fields append nothing.
    CTLAccessIndexInfo orphan;
    // An index with no table cannot find any field, so the build returns 0.
    EXPECT_EQ(orphan.ADOXBuildIndexInfo(built), 0);
    CTLAccessIndexInfo* lost = Structure::Index(table, u"lost", {{a, 1}});
    // A valid field followed by an unknown field id: the whole build fails, not just the one
    // column.
    lost->Fields.push_back(std::make_unique<CTLAccessIndexFieldInfo>(u"{NOT-A-FIELD}", 1));
    EXPECT_EQ(lost->ADOXBuildIndexInfo(built), 0);
    // Only the two earlier successful builds were appended. The failed builds left no partial
    // definition.
    EXPECT_EQ(built.Indexes.size(), 2u);
}

// Maps stored rules to actions and back. Rules 0 to 3 read as none, cascade, set NULL and set
// default, and any other rule reads as none. Actions are one above their rule, except 0 and 1,
// which both write rule 0. An unknown action such as 7 also writes rule 0.
TEST(AccessForeignKeys, RulesBothWays) {
    const struct {
        int rule;
        ForeignActions action;
    } read[] = {{0, FOREIGN_NONE},
                {1, FOREIGN_CASCADE},
                {2, FOREIGN_SET_NULL},
                {3, FOREIGN_SET_DEFAULT},
                {9, FOREIGN_NONE}};
    for (const auto& r : read)
        EXPECT_EQ(CTLAccessForeignKeyInfo::GetForeignActionForRule(r.rule), r.action) << r.rule;
    const struct {
        int action;
        int rule;
    } written[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {7, 0}};
    for (const auto& w : written)
        EXPECT_EQ(CTLAccessForeignKeyInfo::GetRuleForForeignAction(w.action), w.rule) << w.action;

    // A fresh key is foreign with no actions until a definition is parsed.
    CTLAccessForeignKeyInfo key;
    EXPECT_EQ(key.GetKeyType(), ACCESS_KEY_FOREIGN);
    EXPECT_EQ(key.GetActionUpdate(), FOREIGN_NONE);
    EXPECT_EQ(key.GetActionDelete(), FOREIGN_NONE);
    AccessKeyDefinition definition;
    definition.Name = u"k";
    definition.UpdateRule = ACCESS_RULE_CASCADE;
    definition.DeleteRule = ACCESS_RULE_SET_NULL;
    // Parsing copies the definition's update and delete rules into actions through the same rule
    // mapping.
    key.ADOXParseRelationInfo(definition);
    EXPECT_EQ(key.GetActionUpdate(), FOREIGN_CASCADE);
    EXPECT_EQ(key.GetActionDelete(), FOREIGN_SET_NULL);
    std::unique_ptr<CTLAccessForeignKeyInfo> clone(key.Clone(0));
    // The clone holds the same rules, yet they compare unequal. Even a key compared with itself is
    // unequal by both operators.
    EXPECT_FALSE(key == *clone) << "keys never compare equal";
    EXPECT_TRUE(key != key);
}

// Each of the four actions survives a build followed by a parse. The failing builds after the loop
// append nothing.
TEST(AccessForeignKeys, BuiltWithEveryRuleAndReadBack) {
    Structure s;
    CTLAccessTableInfo* parent = s.Table(u"Parent");
    CTLAccessTableInfo* child = s.Table(u"Child");
    CTLAccessFieldInfo* id = Structure::Field(parent, u"id", u"COUNTER");
    CTLAccessFieldInfo* ref = Structure::Field(child, u"parent", u"LONG");
    for (ForeignActions action : {FOREIGN_NONE, FOREIGN_CASCADE, FOREIGN_SET_NULL, FOREIGN_SET_DEFAULT}) {
        CTLAccessForeignKeyInfo* key = Structure::Key(child, u"fk", parent, {{ref, id}});
        key->SetActionUpdate(action);
        key->SetActionDelete(action);
        AccessTableDefinition built;
        ASSERT_EQ(key->ADOXBuildRelationInfo(built), 1);
        const AccessKeyDefinition& definition = built.Keys.at(0);
        EXPECT_EQ(definition.RelatedTable, u"Parent");
        EXPECT_EQ(definition.Type, ACCESS_KEY_FOREIGN);
        ASSERT_EQ(definition.Columns.size(), 1u);
        EXPECT_EQ(definition.Columns[0].Name, u"parent");
        EXPECT_EQ(definition.Columns[0].RelatedColumn, u"id");
        // The referencing LONG column is built as INTEGER, as in index builds.
        EXPECT_EQ(definition.Columns[0].Type, ACCESS_TYPE_INTEGER);

        CTLAccessForeignKeyInfo reread;
        reread.ADOXParseRelationInfo(definition);
        EXPECT_EQ(reread.GetActionUpdate(), action);
        EXPECT_EQ(reread.GetActionDelete(), action);
        EXPECT_EQ(reread.GetRefTableName(), u"Parent");
        child->ForeignKeys.clear();
    }

    AccessTableDefinition none;
    CTLAccessForeignKeyInfo* stray = Structure::Key(child, u"stray", parent, {{ref, id}});
    stray->SetRefTableID(u"{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(stray->ADOXBuildRelationInfo(none), 0) << "referenced table not in the database";
    // The real parent id is restored, so the extra pair is the only cause of the next failure.
    stray->SetRefTableID(parent->GetID());
    // The pair's referenced field "{MISSING}" names no field of the parent. The build fails even
    // though the first pair is valid.
    stray->Fields.push_back(std::make_unique<CTLAccessForeignKeyFieldInfo>(ref->GetID(), u"{MISSING}"));
    EXPECT_EQ(stray->ADOXBuildRelationInfo(none), 0) << "a pair whose field is missing";
    CTLAccessForeignKeyInfo orphan;
    EXPECT_EQ(orphan.ADOXBuildRelationInfo(none), 0);
    // None of the three failed builds appended a key.
    EXPECT_TRUE(none.Keys.empty());
}

// Foreign-key checks and their order: name length, then forbidden symbols, then each pair's
// selection and types, then self-reference and cycles.
TEST(AccessForeignKeys, ValidationCodes) {
    Structure s;
    CTLAccessTableInfo* parent = s.Table(u"Parent");
    CTLAccessTableInfo* child = s.Table(u"Child");
    CTLAccessFieldInfo* id = Structure::Field(parent, u"id", u"COUNTER");
    CTLAccessFieldInfo* code = Structure::Field(parent, u"code", u"SMALLINT");
    CTLAccessFieldInfo* ref = Structure::Field(child, u"parent", u"LONG");
    CTLAccessFieldInfo* refCode = Structure::Field(child, u"code", u"INTEGER");

    CTLAccessForeignKeyInfo* key = Structure::Key(child, u"fk", parent, {{ref, id}});
    EXPECT_EQ(key->GetCorrect(), TYPEERR_NONE) << "LONG joins COUNTER";
    key->SetName(CString(u'k', 65));
    EXPECT_EQ(key->GetCorrect(), TYPEERR_NAME_TOO_LONG);
    // 64 characters again: the length passes and the apostrophe is reported.
    key->SetName(CString(u'k', 63) + u"'");
    EXPECT_EQ(key->GetCorrect(), TYPEERR_GARBAGE_SYMBOL);
    // The name is restored so the cycle check on this key at the end is not hidden by a name code.
    key->SetName(u"fk");

    CTLAccessForeignKeyInfo* typed = Structure::Key(child, u"typed", parent, {{refCode, code}});
    EXPECT_EQ(typed->GetCorrect(), TYPEERR_FOREIGN_PAIR_TYPES_DIFFER) << "INTEGER and SMALLINT";
    // Lowercase "counter" is matched ignoring case. INTEGER referencing COUNTER is accepted, as
    // LONG is.
    refCode->SetSQLType(u"counter");
    code->SetSQLType(u"INTEGER");
    EXPECT_EQ(typed->GetCorrect(), TYPEERR_NONE) << "INTEGER joins COUNTER, letter case ignored";

    CTLAccessForeignKeyInfo* two = Structure::Key(child, u"two", parent, {{ref, id}, {refCode, code}});
    // The second pair is now counter against DOUBLE, a mismatch. The first pair still matches.
    code->SetSQLType(u"DOUBLE");
    EXPECT_EQ(two->GetCorrect(), TYPEERR_FOREIGN_PAIR_TYPES_DIFFER);
    id->SetSelected(0);
    EXPECT_EQ(two->GetCorrect(), TYPEERR_FOREIGN_FIELD_NOT_SELECTED) << "found before a later pair's types";
    id->SetSelected(1);

    CTLAccessFieldInfo* self = Structure::Field(child, u"self", u"LONG");
    // A key of Child that references Child itself.
    CTLAccessForeignKeyInfo* own = Structure::Key(child, u"own", child, {{self, ref}});
    EXPECT_EQ(own->GetCorrect(), TYPEERR_FOREIGN_KEY_SELF_REFERENCE);
    // The key itself is deselected, and the self-reference is no longer reported.
    own->SetSelected(0);
    EXPECT_EQ(own->GetCorrect(), TYPEERR_NONE) << "only while selected";

    // A Parent key back to Child closes a loop with "fk". The loop is reported on "fk", whose own
    // check passed earlier.
    CTLAccessFieldInfo* back = Structure::Field(parent, u"child", u"LONG");
    Structure::Key(parent, u"back", child, {{back, ref}});
    EXPECT_EQ(key->GetCorrect(), TYPEERR_CYCLIC_FOREIGN_KEYS);
}

// Sums the bytes of the selected fields and checks them against a limit. 251 DOUBLEs take 2008
// bytes and pass; 2008 plus a 6-character CHAR gives 2014, which passes, while 7 characters do
// not. A lone CHAR(2014) passes and CHAR(2015) fails, so each CHAR character counts one byte.
// Unselected fields and TEXT fields add nothing.
TEST(AccessTableChecks, RowSize) {
    const struct {
        int doubles;
        int unselected;
        int charLength;
        int texts;
        TLTypeErrors expected;
    } cases[] = {
        {251, 0, 0, 0, TYPEERR_NONE},          // 2008 bytes
        {252, 0, 0, 0, TYPEERR_ROW_TOO_LARGE}, // 2016
        {252, 1, 0, 0, TYPEERR_NONE},          // one left out
        {0, 0, 2014, 0, TYPEERR_NONE},         {0, 0, 2015, 0, TYPEERR_ROW_TOO_LARGE},
        {251, 0, 6, 300, TYPEERR_NONE}, // 2014 exactly; texts add nothing
        {251, 0, 7, 0, TYPEERR_ROW_TOO_LARGE},
    };
    for (const auto& c : cases) {
        Structure s;
        CTLAccessTableInfo* table = s.Table(u"T");
        // The first `unselected` DOUBLEs are deselected. With 252 DOUBLEs and one deselected, 251
        // are counted, 2008 bytes.
        for (int i = 0; i < c.doubles; ++i) {
            CTLAccessFieldInfo* field = Structure::Field(table, u"d", u"DOUBLE");
            if (i < c.unselected) field->SetSelected(0);
        }
        if (c.charLength) Structure::Field(table, u"c", u"CHAR", c.charLength);
        for (int i = 0; i < c.texts; ++i)
            Structure::Field(table, u"t", u"TEXT", 255);
        EXPECT_EQ(table->GetCorrect(), c.expected) << c.doubles << " doubles, CHAR(" << c.charLength << ")";
    }

    const struct {
        const char16_t* type;
        int bytes;
    } sizes[] = {{u"DECIMAL", 17}, {u"bit", 1},        {u"BYTE", 1},     {u"SHORT", 2},     {u"COUNTER", 4},
                 {u"LONG", 4},     {u"FLOAT", 8},      {u"DATETIME", 8}, {u"TIMESTAMP", 8}, {u"MEMO", 4},
                 {u"GUID", 16},    {u"ATTACHMENT", 4}, {u"BOOLEAN", 0},  {u"TEXT", 0}};
    // Each type is asked with a length of 9, and the length does not change these answers. Letter
    // case is ignored ("bit"). BOOLEAN and TEXT count 0 bytes, while bit counts 1.
    for (const auto& size : sizes)
        EXPECT_EQ(CTLAccessTableInfo::GetRowBytes(size.type, 9), size.bytes) << CString(size.type).ToUtf8();

    Structure s;
    // The '!' in the name is reported although the row is also too large, so the name is checked
    // first.
    CTLAccessTableInfo* table = s.Table(u"Big!");
    Structure::Field(table, u"c", u"CHAR", 3000);
    EXPECT_EQ(table->GetCorrect(), TYPEERR_GARBAGE_SYMBOL) << "the name is checked first";
    table->SetName(u"Big");
    EXPECT_EQ(table->GetCorrect(), TYPEERR_ROW_TOO_LARGE);
    // A table with no fields passes.
    EXPECT_EQ(s.Table(u"Empty")->GetCorrect(), TYPEERR_NONE);
}

} // namespace
