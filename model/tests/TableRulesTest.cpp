// Tests of the table description's rules: the option setters with the
// selection hand-offs between table, children and database, the key
// lookups, the filter pruning, the deep validation code, and the linking and
// comparison of index and foreign-key columns.
#include "TestEngine.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace testengine;

namespace {

// The options as "Selected CopyStructure CopyIndexes CopyForeignKeys CopyData
// | OverwriteTable TruncateTable | ModifyFields ModifyIndexes
// ModifyForeignKeys | SyncInsert SyncUpdate SyncDrop", then the selection of
// the fields, indexes and foreign keys.
std::string Options(const CTLTableInfo& t) {
    // Each getter is turned into one digit, so a fresh RulesFixture table reads "11111 00 000 111
    // f11 i1 k1": five copy options on, no overwrite or truncate, no Modify, all three Sync
    // options on, then fields id and name, index PK_T and key FK_T_R, all selected.
    auto d = [](int v) { return std::to_string(v); };
    std::string s = d(t.GetSelected()) + d(t.GetCopyStructure()) + d(t.GetCopyIndexes()) +
                    d(t.GetCopyForeignKeys()) + d(t.GetCopyData()) + " " + d(t.GetOverwriteTable()) +
                    d(t.GetTruncateTable()) + " " + d(t.GetModifyFields()) + d(t.GetModifyIndexes()) +
                    d(t.GetModifyForeignKeys()) + " " + d(t.GetSyncInsert()) + d(t.GetSyncUpdate()) +
                    d(t.GetSyncDrop()) + " f";
    // Children are printed in the order they were added, so the digit positions in the expected
    // strings follow the AddField, AddIndex and AddForeignKey calls of the fixture.
    for (const auto& f : t.Fields)
        s += d(f->GetSelected());
    s += " i";
    for (const auto& i : t.Indexes)
        s += d(i->GetSelected());
    s += " k";
    for (const auto& k : t.ForeignKeys)
        s += d(k->GetSelected());
    return s;
}

// A database with table T (fields id and name, a primary key, a key to R)
// and table R.
struct RulesFixture {
    // Every test builds its own fixture, so a change made in one case never carries into the next.
    CTestDatabaseInfo db;
    CTestTableInfo* t;
    CTestTableInfo* r;
    RulesFixture() {
        // R is added before T, so R already exists when T's foreign key FK_T_R names it.
        r = &AddTable(db, u"R");
        AddField(*r, u"id");
        t = &AddTable(db, u"T");
        AddField(*t, u"id");
        AddField(*t, u"name");
        // The two trailing arguments are the primary and unique flags, as the write-key test
        // passes them, so PK_T is a primary, unique index over id.
        AddIndex(*t, u"PK_T", {u"id"}, 1, 1);
        AddForeignKey(*t, u"FK_T_R", u"R");
    }
};

using Step = std::function<void(RulesFixture&)>;

TEST(TableRules, OptionSettersKeepOptionsAndSelectionConsistent) {
    // A no-op step for cases that need no setup or no action.
    const Step none = [](RulesFixture&) {};
    struct Case {
        const char* why;
        Step setup;
        Step action;
        const char* expected;
    };
    // Example trace for "OverwriteTable needs CopyStructure": clearing CopyStructure also clears
    // CopyIndexes, CopyForeignKeys and the index and key selection but keeps CopyData and the
    // fields, then SetOverwriteTable(1) is refused, giving "10001 00 000 111 f11 i0 k0".
    const Case cases[] = {
        {"a new table copies everything", none, none, "11111 00 000 111 f11 i1 k1"},
        {"unselecting clears every option and child", none, [](RulesFixture& f) { f.t->SetSelected(0); },
         "00000 00 000 000 f00 i0 k0"},
        {"reselecting brings structure, data and children back, not the Sync options",
         [](RulesFixture& f) { f.t->SetSelected(0); }, [](RulesFixture& f) { f.t->SetSelected(1); },
         "11111 00 000 000 f11 i1 k1"},
        {"OverwriteTable stays on while the database overwrites",
         [](RulesFixture& f) { f.db.SetOverwriteDatabase(1); },
         [](RulesFixture& f) { f.t->SetOverwriteTable(0); }, "11111 10 000 000 f11 i1 k1"},
        {"OverwriteTable needs CopyStructure", [](RulesFixture& f) { f.t->SetCopyStructure(0); },
         [](RulesFixture& f) { f.t->SetOverwriteTable(1); }, "10001 00 000 111 f11 i0 k0"},
        {"CopyIndexes needs CopyStructure", [](RulesFixture& f) { f.t->SetCopyStructure(0); },
         [](RulesFixture& f) {
             // Both setters are refused because CopyStructure is off, so the result matches the
             // previous case digit for digit.
             f.t->SetCopyIndexes(1);
             f.t->SetCopyForeignKeys(1);
         },
         "10001 00 000 111 f11 i0 k0"},
        {"the Modify options are refused while the table is overwritten",
         [](RulesFixture& f) { f.t->SetOverwriteTable(1); },
         [](RulesFixture& f) {
             // The Sync digits also read 000 here because switching OverwriteTable on in setup
             // cleared them, not because of these calls.
             f.t->SetModifyFields(1);
             f.t->SetModifyIndexes(1);
             f.t->SetModifyForeignKeys(1);
         },
         "11111 10 000 000 f11 i1 k1"},
        {"the Modify options are taken without overwrite", none,
         [](RulesFixture& f) {
             // Without overwrite all three Modify options are taken and the Sync defaults stay at
             // 111.
             f.t->SetModifyFields(1);
             f.t->SetModifyIndexes(1);
             f.t->SetModifyForeignKeys(1);
         },
         "11111 00 111 111 f11 i1 k1"},
        {"switching OverwriteTable on clears Truncate, Modify and Sync",
         [](RulesFixture& f) {
             // Truncate and ModifyFields are set first so the action has something to clear.
             f.t->SetTruncateTable(1);
             f.t->SetModifyFields(1);
         },
         [](RulesFixture& f) { f.t->SetOverwriteTable(1); }, "11111 10 000 000 f11 i1 k1"},
        {"CopyData on in an overwriting database brings the structure and OverwriteTable with it",
         [](RulesFixture& f) {
             // The order matters: structure and data go off before the database overwrites, then
             // Sync and Truncate are set so the expected 000 and 0 show that turning CopyData on
             // cleared them.
             f.t->SetCopyStructure(0);
             f.t->SetCopyData(0);
             f.db.SetOverwriteDatabase(1);
             f.t->SetSyncInsert(1);
             f.t->SetTruncateTable(1);
         },
         [](RulesFixture& f) { f.t->SetCopyData(1); }, "11111 10 000 000 f11 i1 k1"},
        {"CopyStructure off in an overwriting database stops the data too",
         [](RulesFixture& f) { f.db.SetOverwriteDatabase(1); },
         [](RulesFixture& f) { f.t->SetCopyStructure(0); }, "00000 00 000 000 f00 i0 k0"},
        {"CopyData off keeps the fields while the structure is copied", none,
         [](RulesFixture& f) { f.t->SetCopyData(0); }, "11110 00 000 000 f11 i1 k1"},
        {"unselecting the last selected child unselects the table", none,
         [](RulesFixture& f) {
             // Unselecting the children one by one unselects the table after the last one, yet the
             // Sync digits stay 111, unlike SetSelected(0) on the table, which clears them.
             for (auto& c : f.t->Fields)
                 c->SetSelected(0);
             f.t->Indexes[0]->SetSelected(0);
             f.t->ForeignKeys[0]->SetSelected(0);
         },
         "00000 00 000 111 f00 i0 k0"},
        {"selecting only an index of an unselected table copies the structure only",
         [](RulesFixture& f) { f.t->SetSelected(0); },
         [](RulesFixture& f) { f.t->Indexes[0]->SetSelected(1); }, "11100 00 000 000 f00 i1 k0"},
        {"the database passes its unselection down", none, [](RulesFixture& f) { f.db.SetSelected(0); },
         "00000 00 000 000 f00 i0 k0"},
        {"selecting an already selected database leaves the tables alone",
         [](RulesFixture& f) { f.t->SetCopyData(0); }, [](RulesFixture& f) { f.db.SetSelected(1); },
         "11110 00 000 000 f11 i1 k1"},
        {"OverwriteDatabase off leaves OverwriteTable on",
         [](RulesFixture& f) { f.db.SetOverwriteDatabase(1); },
         [](RulesFixture& f) { f.db.SetOverwriteDatabase(0); }, "11111 10 000 000 f11 i1 k1"},
        {"once the database no longer overwrites, OverwriteTable can go",
         [](RulesFixture& f) { f.db.SetOverwriteDatabase(1); },
         [](RulesFixture& f) {
             // The database must stop overwriting first; while it overwrites, SetOverwriteTable(0)
             // is refused, as the earlier case shows.
             f.db.SetOverwriteDatabase(0);
             f.t->SetOverwriteTable(0);
         },
         "11111 00 000 000 f11 i1 k1"},
    };
    // Setup runs before the action on a fresh fixture; the why text names the failing case in the
    // message.
    for (const Case& c : cases) {
        RulesFixture f;
        c.setup(f);
        c.action(f);
        EXPECT_EQ(Options(*f.t), c.expected) << c.why;
    }
}

TEST(TableRules, TableSelectionReachesTheDatabase) {
    RulesFixture f;
    // T is unselected but R still is, so the database stays selected.
    f.t->SetSelected(0);
    EXPECT_EQ(f.db.GetSelected(), 1) << "R is still selected";
    // R has only one field, so unselecting it unselects R, and with no selected table left the
    // database follows.
    f.r->Fields[0]->SetSelected(0);
    EXPECT_EQ(f.r->GetSelected(), 0);
    EXPECT_EQ(f.db.GetSelected(), 0) << "the last table went through a field";
    // Selecting one index of the unselected T selects T again, and the database with it.
    f.t->Indexes[0]->SetSelected(1);
    EXPECT_EQ(f.db.GetSelected(), 1);
}

TEST(TableRules, CopyIndexesAndForeignKeysCountOnlyWithChildren) {
    CTestTableInfo t;
    // With no indexes or foreign keys, CopyIndexes and CopyForeignKeys read 0, which yields
    // "11001".
    EXPECT_EQ(Options(t), "11001 00 000 111 f i k");
    AddIndex(t, u"IX", {u"a"});
    AddForeignKey(t, u"FK", u"Other");
    EXPECT_EQ(Options(t), "11111 00 000 111 f i1 k1");
}

TEST(TableRules, ChildWithoutTableOnlyStoresItsSelection) {
    // A child that belongs to no table only stores the value; there is no table to hand the
    // selection to.
    CTestFieldInfo field;
    field.SetSelected(0);
    EXPECT_EQ(field.GetSelected(), 0);
    CTestIndexInfo index;
    index.SetSelected(0);
    EXPECT_EQ(index.GetSelected(), 0);
}

TEST(TableRules, IdentifyingIndexPrefersPrimaryKeyThenFewestColumns) {
    CTestTableInfo t;
    auto& wide1 = AddIndex(t, u"U1", {u"a", u"b"}, 0, 1);
    AddIndex(t, u"U2", {u"c", u"d"}, 0, 1);
    // U1 and U2 both have two columns, so the tie goes to the one added first.
    EXPECT_EQ(t.GetIdentifyingIndex(), &wide1) << "the first of equal ones";
    auto& narrow = AddIndex(t, u"U3", {u"e"}, 0, 1);
    AddIndex(t, u"U4", {u"f"}, 0, 1);
    // U3's one column beats U1's two, and U4 ties with U3 without replacing it.
    EXPECT_EQ(t.GetIdentifyingIndex(), &narrow) << "strictly fewer columns win; the first one-column stops";
    // A primary key wins even with three columns and the unique flag at 0.
    auto& primary = AddIndex(t, u"PK", {u"a", u"b", u"c"}, 1, 0);
    EXPECT_EQ(t.GetIdentifyingIndex(), &primary);
    CTestTableInfo bare;
    AddIndex(bare, u"IX", {u"a"});
    // An index that is neither primary nor unique never identifies the table.
    EXPECT_EQ(bare.GetIdentifyingIndex(), nullptr);
}

// Rows are written by a key that names one row: a unique index over a
// column that takes NULL, or with a condition of its own, names several.
TEST(TableRules, WriteKeyIsThePrimaryKeyOrAUniqueIndexOnNotNullColumns) {
    struct Index {
        const char16_t* name;
        std::vector<CString> columns;
        int primary, unique, filtered;
    };
    // Example trace for "the first usable one": UN covers the nullable column n and is passed
    // over, so UA, over the NOT NULL column a, becomes the write key.
    struct Case {
        const char* why;
        std::vector<Index> indexes;
        const char16_t* expected; // nullptr: no write key
    } cases[] = {
        {"the primary key first", {{u"U", {u"a"}, 0, 1, 0}, {u"PK", {u"n"}, 1, 0, 0}}, u"PK"},
        {"a unique index on NOT NULL columns", {{u"U", {u"a", u"b"}, 0, 1, 0}}, u"U"},
        {"one column takes NULL", {{u"U", {u"a", u"n"}, 0, 1, 0}}, nullptr},
        {"the first usable one", {{u"UN", {u"n"}, 0, 1, 0}, {u"UA", {u"a"}, 0, 1, 0}}, u"UA"},
        {"a filtered unique index", {{u"UF", {u"a"}, 0, 1, 1}}, nullptr},
        {"a plain index", {{u"IX", {u"a"}, 0, 0, 0}}, nullptr},
        {"no index", {}, nullptr},
    };
    for (const Case& c : cases) {
        CTestTableInfo t;
        // The third argument marks nullability: a and b take no NULL, n does.
        AddField(t, u"a", 0);
        AddField(t, u"b", 0);
        AddField(t, u"n", 1);
        for (const Index& given : c.indexes) {
            // The index starts with no columns and gets them one by one; LinkFields then ties the
            // entries to the table's fields by name, after every column is in.
            CTestIndexInfo& index = AddIndex(t, given.name, {}, given.primary, given.unique);
            for (const CString& column : given.columns)
                index.AddColumn(column);
            index.Filtered = given.filtered;
            index.LinkFields();
        }
        CTLIndexInfo* key = t.GetWriteKey();
        if (!c.expected)
            EXPECT_EQ(key, nullptr) << c.why;
        else
            EXPECT_EQ(key ? key->GetName() : CString(u"(none)"), CString(c.expected)) << c.why;
    }
}

TEST(TableRules, UniqueIndexIsCachedUntilChildrenAreCleared) {
    CTestTableInfo t;
    auto& u = AddIndex(t, u"U", {u"a"}, 0, 1);
    EXPECT_EQ(t.GetUniqueIndex(), &u);
    // Clearing Unique leaves the cached answer in place; only ClearChildren drops it, and with no
    // index left the lookup gives nullptr.
    u.Unique = 0;
    EXPECT_EQ(t.GetUniqueIndex(), &u) << "the cache is not refreshed by a change";
    t.ClearChildren();
    EXPECT_EQ(t.GetUniqueIndex(), nullptr);
}

TEST(TableRules, KeyFieldsFollowTheSelectedColumns) {
    struct Case {
        const char* why;
        std::function<void(CTestTableInfo&)> build;
        const char* keyNames;
        const char* keyIndex;
    };
    // Example trace for the second case: PK's only column a is unselected, U1's column b takes
    // NULL, so U2's not-nullable columns c and d are the key and U2 is the key index.
    const Case cases[] = {
        {"the primary key's selected columns",
         [](CTestTableInfo& t) {
             AddIndex(t, u"PK", {u"a", u"b"}, 1, 1);
             AddIndex(t, u"U", {u"c"}, 0, 1);
             t.GetFieldByName(u"b")->SetSelected(0);
         },
         "a", "PK"},
        {"a primary key without selected columns gives way to the not-nullable unique columns",
         [](CTestTableInfo& t) {
             AddIndex(t, u"PK", {u"a"}, 1, 1);
             AddIndex(t, u"U1", {u"b"}, 0, 1);
             AddIndex(t, u"U2", {u"c", u"d"}, 0, 1);
             t.GetFieldByName(u"a")->SetSelected(0);
         },
         "c d", "U2"},
        {"only nullable unique columns: all selected columns of every unique index",
         [](CTestTableInfo& t) {
             AddIndex(t, u"U1", {u"b"}, 0, 1);
             AddIndex(t, u"U2", {u"e", u"b"}, 0, 1);
         },
         "b e", "U1"},
        {"no key at all", [](CTestTableInfo& t) { AddIndex(t, u"IX", {u"a"}); }, "", ""},
    };
    for (const Case& c : cases) {
        CTestTableInfo t;
        // Fields b and e are the nullable ones; the cases rely on that pattern.
        AddField(t, u"a", 0);
        AddField(t, u"b", 1);
        AddField(t, u"c", 0);
        AddField(t, u"d", 0);
        AddField(t, u"e", 1);
        c.build(t);
        // The set holds each name once, so b, which is in both U1 and U2, appears a single time in
        // "b e".
        std::set<CString> names;
        t.CollectKeyFieldNames(names);
        std::string joined;
        for (const CString& n : names)
            joined += (joined.empty() ? "" : " ") + Utf8(n);
        EXPECT_EQ(joined, c.keyNames) << c.why;
        CTLIndexInfo* key = t.GetSelectedKeyIndex();
        // An empty string stands for no key index, matching the last case.
        EXPECT_EQ(key ? Utf8(key->GetName()) : "", c.keyIndex) << c.why;
    }
}

TEST(TableRules, SetFilterDropsConditionsOnMissingColumns) {
    CTestTableInfo t;
    AddField(t, u"a");
    CTestFilterInfo filter;
    // A numeric value 1 used by every condition below.
    CTLVariant one(1, DATATYPE_NUMERIC);
    filter.AddCondition(u"missing", FILTER_EQUAL, &one);
    // The table has no column named missing, so the condition is dropped, and with no condition
    // and no SQL text the table keeps no filter.
    t.SetFilter(&filter);
    EXPECT_EQ(t.GetFilter(), nullptr) << "no condition left and no SQL text";

    // With SQL text set, the filter survives even though its only condition is dropped again.
    filter.SetSQLQuery(u"SELECT * FROM T");
    t.SetFilter(&filter);
    ASSERT_NE(t.GetFilter(), nullptr) << "the SQL text keeps the filter";
    EXPECT_TRUE(t.GetFilter()->Items.empty());

    // A matches field a despite the case, so of the two conditions only this one remains.
    filter.AddCondition(u"A", FILTER_GREATER, &one, FILTER_OR);
    t.SetFilter(&filter);
    ASSERT_EQ(t.GetFilter()->Items.size(), 1u) << "source names compare without case";
    EXPECT_NE(t.GetFilter(), &filter) << "the table keeps a copy";

    // Handing the table the filter it already holds must not drop it.
    t.SetFilter(t.GetFilter());
    ASSERT_NE(t.GetFilter(), nullptr) << "handing the table its own filter keeps it";
    // The condition keeps the column spelling it was given, A, not the field's a.
    EXPECT_EQ(Utf8(t.GetFilter()->BuildQuery()), "A > '1'");
    t.SetFilter(nullptr);
    EXPECT_EQ(t.GetFilter(), nullptr);
}

TEST(TableRules, CorrectDeepReportsTheFirstProblem) {
    CTestTableInfo t;
    auto& a = AddField(t, u"a");
    auto& b = AddField(t, u"b");
    auto& ix = AddIndex(t, u"IX", {u"a"});
    // The argument asks whether every field must be selected; with all fields selected both modes
    // pass.
    EXPECT_EQ(t.GetCorrectDeep(1), TYPEERR_NONE);
    b.SetSelected(0);
    EXPECT_EQ(t.GetCorrectDeep(0), TYPEERR_NONE);
    // The result is the plain value 1, not one of the named error codes.
    EXPECT_EQ(t.GetCorrectDeep(1), 1) << "an unselected field when all are required";
    // An index error counts only while the index is selected.
    ix.SetCorrect(TYPEERR_INDEX_FIELD_NOT_SELECTED);
    ix.SetSelected(0);
    EXPECT_EQ(t.GetCorrectDeep(0), TYPEERR_NONE) << "an unselected index does not count";
    ix.SetSelected(1);
    EXPECT_EQ(t.GetCorrectDeep(0), TYPEERR_INDEX_FIELD_NOT_SELECTED);
    // A field's error is reported before an index's error.
    a.SetCorrect(TYPEERR_SMALLER);
    EXPECT_EQ(t.GetCorrectDeep(0), TYPEERR_SMALLER) << "fields come before indexes";
    // The table's own error comes before those of its children.
    t.SetCorrect(TYPEERR_GARBAGE_SYMBOL);
    EXPECT_EQ(t.GetCorrectDeep(0), TYPEERR_GARBAGE_SYMBOL);
}

TEST(ColumnEntries, LinkingAndLookupsByField) {
    CTestDatabaseInfo db;
    auto& parent = AddTable(db, u"Parent");
    auto& parentId = AddField(parent, u"id");
    auto& child = AddTable(db, u"Child");
    auto& a = AddField(child, u"a");
    // The middle column names no field of Child, and a is listed twice.
    auto& index = AddIndex(child, u"IX", {u"a", u"nope", u"a"});
    index.LinkFields();
    EXPECT_EQ(index.Fields[0]->GetFieldID(), a.GetID());
    EXPECT_TRUE(index.Fields[1]->GetFieldID().IsEmpty());
    // Entry 2 names the known field a but stays unlinked because linking stopped at nope.
    EXPECT_TRUE(index.Fields[2]->GetFieldID().IsEmpty()) << "linking stops at the first unknown name";
    EXPECT_EQ(index.GetFieldByName(u"A"), index.Fields[0].get());
    // A lookup by an empty ID finds nothing, so the unlinked entries cannot be reached this way.
    EXPECT_EQ(index.GetFieldByID(u""), nullptr) << "even though entries have an empty ID";
    // The index has entries 0 to 2, so position 3 gives nullptr.
    EXPECT_EQ(index.GetField(3), nullptr);
    CString lowerId = a.GetID();
    lowerId.MakeLower();
    EXPECT_EQ(child.GetFieldByID(lowerId), &a) << "fields by ID ignore case";
    EXPECT_EQ(index.GetFieldByID(lowerId), nullptr) << "entries by field ID compare exactly";

    // The key names PARENT in upper case and maps column a to Parent's id; it is linked as soon as
    // it is added.
    auto& key = AddForeignKey(child, u"FK", u"PARENT", u"a", u"id");
    EXPECT_EQ(key.GetRefTableID(), parent.GetID()) << "the referenced table is found without case";
    EXPECT_EQ(key.Fields[0]->GetFieldID(), a.GetID());
    EXPECT_EQ(key.Fields[0]->GetRefFieldID(), parentId.GetID());
    EXPECT_EQ(key.GetFieldByID(a.GetID()), key.Fields[0].get());
    EXPECT_EQ(key.GetFieldByID(lowerId), nullptr);
    EXPECT_EQ(key.GetFieldByName(u"A"), key.Fields[0].get());

    // The database links every table's entries in one call.
    for (auto& entry : index.Fields)
        entry->SetFieldID(CString());
    key.SetRefTableID(CString());
    key.Fields[0]->SetFieldID(CString());
    db.LinkAllFields();
    EXPECT_EQ(index.Fields[0]->GetFieldID(), a.GetID());
    EXPECT_EQ(key.GetRefTableID(), parent.GetID());
    EXPECT_EQ(key.Fields[0]->GetFieldID(), a.GetID());

    auto& dangling = AddForeignKey(child, u"FK2", u"Gone", u"a", u"id");
    // No table named Gone exists, so LinkFields keeps the ID set here and leaves the column
    // unlinked.
    dangling.SetRefTableID(u"{KEEP}");
    dangling.LinkFields();
    EXPECT_EQ(Utf8(dangling.GetRefTableID()), "{KEEP}");
    EXPECT_TRUE(dangling.Fields[0]->GetFieldID().IsEmpty());
}

TEST(ColumnEntries, IndexComparisonWalksBothSidesDifferently) {
    CTestIndexInfo loose;
    CTestIndexInfo other;
    other.AddColumn(u"x");
    // The comparison returns true when this index belongs to no table, whatever the other holds.
    EXPECT_TRUE(loose == other) << "an index without a table equals any index";

    // Adds the fields to the table, then an index named IX over cols, and links it.
    auto build = [](CTestTableInfo& t, std::initializer_list<CString> fields,
                    std::initializer_list<CString> cols) -> CTestIndexInfo& {
        for (const CString& f : fields)
            AddField(t, f);
        auto& ix = AddIndex(t, u"IX", cols);
        ix.LinkFields();
        return ix;
    };
    CTestTableInfo t1, t2, t3, t4;
    auto& i1 = build(t1, {u"a", u"b"}, {u"a", u"b"});
    // The fields are declared in another order and in upper case, yet the two indexes compare
    // equal.
    auto& i2 = build(t2, {u"B", u"A"}, {u"A", u"B"});
    EXPECT_TRUE(i1 == i2) << "the same columns by name";
    auto& i3 = build(t3, {u"a"}, {u"a"});
    // i1's column b has no field in t3, so i1 differs from i3.
    EXPECT_FALSE(i1 == i3) << "a column whose name the other table lacks";
    // Swapping the sides gives a different answer: i1's column b is skipped because t3 lacks b, so
    // the comparison is not symmetric.
    EXPECT_TRUE(i3 == i1) << "a column of the other whose name this table lacks is skipped";
    auto& i4 = build(t4, {u"a", u"b"}, {u"a"});
    // t4 has a field b, but i4 has no entry for the other's column b.
    EXPECT_FALSE(i4 == i1) << "the other's column b has no entry here";
    // Here != gives the opposite of == for the same pair.
    EXPECT_TRUE(i4 != i1);
}

TEST(FieldDescription, TypeMappedStringTakesSqlTypeAndCollation) {
    CTestFieldInfo f;
    f.SQLType = u"NVARCHAR";
    f.SQLLength = 40;
    // The mapped string is the SQL type with the length in parentheses, so NVARCHAR and 40 give
    // "NVARCHAR(40)".
    f.UpdateTypeMappedString();
    EXPECT_EQ(Utf8(f.GetTypeMappedString()), "NVARCHAR(40)");
    f.Collation = u"Latin1_General_CI_AS";
    f.UpdateTypeMappedString();
    // A collation is appended after a comma and the word COLLATE.
    EXPECT_EQ(Utf8(f.GetTypeMappedString()), "NVARCHAR(40), COLLATE Latin1_General_CI_AS");
    CTestTableInfo t;
    auto& owned = AddField(t, u"x");
    // The clone is held by the unique_ptr and freed by it; it keeps the field's ID but belongs to
    // no table.
    std::unique_ptr<CTLFieldInfo> copy(owned.Clone(0));
    EXPECT_EQ(copy->GetID(), owned.GetID());
    EXPECT_EQ(copy->GetTable(), nullptr) << "a copy belongs to no table";
}

} // namespace
