// Tests of a whole structure: saving and reading back through the serializer
// and the class factory, the read defaults of the database options, what a
// reader does with sections the factory cannot serve, configuring a freshly
// read structure from a stored customization, cloning with the selected-only
// flag, and the lookups.
#include "MemorySerializer.h"
#include "TestEngine.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace testengine;

namespace {

// Wraps text in a CTLVariant typed DATATYPE_STRING, for use as a condition value.
CTLVariant Text(const char16_t* text) {
    CTLVariant v;
    v.SetText(text, DATATYPE_STRING);
    return v;
}

// A structure with something of every kind: options away from their
// defaults, three tables (one unselected and empty), fields, a primary key, a
// unique index, a foreign key, a filter whose conditions include a NULL
// value, and two queries.
void BuildStructure(CTestDatabaseInfo& db) {
    db.SetName(u"Shop");
    db.SetSrcName(u"shop.accdb");
    db.SetOverwriteDatabase(1);
    db.SetCloseExistingConnections(1);
    db.SetAutoStructureUpdate(1);
    db.SetBulkInsert(0);
    db.SetCaseState(2);
    db.SetMaxThreads(4);
    db.SetMaxQuant(500);
    db.SetThreadsCount(8);
    db.SetChunkSizeMax(1000);
    db.SetWithTriggers(1);
    db.SetCleanHistoryAfterUse(0);
    db.SetGarbageSymbols(u"#$");
    db.SetGarbageReplace(u"_");
    db.SetVersion(u"16.0");
    db.SetOutputFolder(u"/tmp/scripts");
    // SchemaName is assigned directly; the round trip shows it is stored, while a clone leaves it
    // empty.
    db.SchemaName = u"dbo";

    auto& customers = AddTable(db, u"Customers");
    auto& id = AddField(customers, u"id", 0);
    id.SetType(u"COUNTER");
    id.SetTypeMapped(u"INT");
    id.SQLType = u"INT";
    AddField(customers, u"name").SetLength(50);
    AddIndex(customers, u"PK_Customers", {u"id"}, 1, 1);
    AddIndex(customers, u"UX_Name", {u"name"}, 0, 1);

    auto& orders = AddTable(db, u"Orders");
    // With snake naming this table reads back under the name "orders".
    orders.SetLowerCase(NAMING_SNAKE);
    AddField(orders, u"id", 0);
    AddField(orders, u"customer_id");
    AddField(orders, u"note");
    AddForeignKey(orders, u"FK_Orders_Customers", u"Customers", u"customer_id", u"id");
    orders.SetChunkSize(5000);
    orders.SetSyncDrop(0);
    CTestFilterInfo filter;
    const CTLVariant x = Text(u"x");
    const CTLVariant five(5, DATATYPE_NUMERIC);
    // The second condition carries FILTER_OR and the others the default, so BuildQuery gives "note
    // <> 'x' OR customer_id > '5' AND note IS NULL": each condition's own join word precedes it,
    // the numeric 5 prints quoted, and the null pointer prints as IS NULL.
    filter.AddCondition(u"note", FILTER_NOT_EQUAL, &x);
    filter.AddCondition(u"customer_id", FILTER_GREATER, &five, FILTER_OR);
    filter.AddCondition(u"note", FILTER_EQUAL, nullptr);
    orders.SetFilter(&filter);

    // Archive is unselected and has no fields; Clone(1) leaves it out.
    AddTable(db, u"Archive").SetSelected(0);

    // Both queries share the same SQL text, which the round trip shows is not stored.
    for (const char16_t* name : {u"BigOrders", u"Names"}) {
        auto query = std::make_unique<CTestQueryInfo>();
        query->SetName(name);
        query->SetSrcName(name);
        query->SetSQL(u"SELECT * FROM Orders");
        db.AddQuery(std::move(query));
    }
}

// Writes the database into a newly created "Structure" section and closes it, leaving the
// serializer at the root so Load can open that section again. The dump returned is the whole tree,
// so two saves can be compared as text.
CString Save(CTLDatabaseInfo& db, MemorySerializer& s) {
    s.OpenSection(u"Structure", 1);
    db.Serialize(&s);
    s.CloseSection();
    return s.Dump();
}

// The factory both makes the database for DB_TEST and is handed to UnSerialize to make the
// children; opening "Structure" with create 0 throws unless a save wrote it.
std::unique_ptr<CTLDatabaseInfo> Load(MemorySerializer& s, CTestClassFactory& factory) {
    std::unique_ptr<CTLDatabaseInfo> db(factory.CreateDatabaseInfo(DB_TEST));
    s.OpenSection(u"Structure", 0);
    db->UnSerialize(&s, &factory);
    s.CloseSection();
    return db;
}

TEST(Structure, SavedReadBackAndSavedAgainGivesTheSameTree) {
    CTestDatabaseInfo original;
    BuildStructure(original);
    MemorySerializer first;
    const CString tree = Save(original, first);
    CTestClassFactory factory;
    auto copy = Load(first, factory);
    MemorySerializer second;
    // Comparing whole dumps catches any stored key that reading loses or changes, since it would
    // show up as a text difference.
    EXPECT_EQ(Utf8(Save(*copy, second)), Utf8(tree));

    // What is stored comes back.
    EXPECT_EQ(copy->GetThreadsCount(), 8);
    EXPECT_EQ(copy->GetMaxThreads(), 4);
    EXPECT_EQ(copy->GetCaseState(), 2);
    EXPECT_EQ(Utf8(copy->GetSchemaName()), "dbo");
    EXPECT_EQ(Utf8(copy->GetGarbageSymbols()), "#$");
    ASSERT_EQ(copy->GetTableCount(), 3);
    ASSERT_EQ(copy->Queries.size(), 2u);
    // Tables come back in their saved order, so index 1 is Orders.
    CTLTableInfo& orders = *copy->Tables[1];
    EXPECT_EQ(Utf8(orders.GetName()), "orders") << "the naming mode is stored";
    EXPECT_EQ(orders.GetChunkSize(), 5000);
    EXPECT_EQ(orders.GetSyncDrop(), 0);
    EXPECT_EQ(copy->Tables[2]->GetSelected(), 0);
    ASSERT_NE(orders.GetFilter(), nullptr);
    ASSERT_EQ(orders.GetFilter()->Items.size(), 3u);
    EXPECT_EQ(Utf8(orders.GetFilter()->BuildQuery()), "note <> 'x' OR customer_id > '5' AND note IS NULL");
    // The third condition was saved without a value and must read back as NULL, not as empty text.
    EXPECT_TRUE(orders.GetFilter()->Items[2]->GetValue()->IsNull());

    // What is not stored comes back empty, and every object is new.
    EXPECT_TRUE(copy->GetOutputFolder().IsEmpty());
    // IDs are not kept: each read object gets a new ID, and each child points at its new parent,
    // never at the original.
    EXPECT_NE(copy->GetID(), original.GetID());
    for (size_t t = 0; t < original.Tables.size(); ++t) {
        EXPECT_NE(copy->Tables[t]->GetID(), original.Tables[t]->GetID());
        EXPECT_EQ(copy->Tables[t]->GetDatabase(), copy.get());
        for (size_t f = 0; f < original.Tables[t]->Fields.size(); ++f) {
            EXPECT_NE(copy->Tables[t]->Fields[f]->GetID(), original.Tables[t]->Fields[f]->GetID());
            EXPECT_EQ(copy->Tables[t]->Fields[f]->GetTable(), copy->Tables[t].get());
        }
    }
    auto& id = dynamic_cast<CTestFieldInfo&>(*copy->Tables[0]->Fields[0]);
    EXPECT_EQ(Utf8(id.GetTypeMapped()), "INT");
    EXPECT_TRUE(id.SQLType.IsEmpty()) << "the engine view of a field is not stored";
    // Although id was added with 0 as its third argument, the read field reports Nullable 1.
    EXPECT_EQ(id.Nullable, 1);
    EXPECT_TRUE(copy->Tables[0]->Indexes[0]->Fields.empty()) << "index columns are not stored";
    // The read Customers table reports no primary key even though PK_Customers was saved with it.
    EXPECT_EQ(copy->Tables[0]->GetPrimaryKey(), nullptr);
    CTLForeignKeyInfo& key = *orders.ForeignKeys[0];
    EXPECT_TRUE(key.Fields.empty());
    EXPECT_TRUE(key.GetRefTableID().IsEmpty());
    EXPECT_TRUE(key.GetRefTableName().IsEmpty());
    EXPECT_EQ(copy->Queries[0]->GetDatabase(), copy.get());
    EXPECT_EQ(Utf8(copy->Queries[0]->GetName()), "BigOrders");
    EXPECT_TRUE(copy->Queries[0]->GetSQL().IsEmpty()) << "a query's SQL text is not stored";
}

// Reading clears what the object held: the leftover table and query are gone after the first read,
// and a second read over the same object again gives three tables and two queries, not six and
// four.
TEST(Structure, ReadingReplacesTheTablesAndQueriesHeldBefore) {
    CTestDatabaseInfo original;
    BuildStructure(original);
    MemorySerializer s;
    Save(original, s);
    CTestClassFactory factory;

    CTestDatabaseInfo target;
    AddTable(target, u"Leftover");
    auto query = std::make_unique<CTestQueryInfo>();
    query->SetSrcName(u"LeftoverQuery");
    target.AddQuery(std::move(query));
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass == 1 ? "read over a filled description" : "read a second time");
        s.OpenSection(u"Structure", 0);
        target.UnSerialize(&s, &factory);
        s.CloseSection();
        EXPECT_EQ(target.GetTableCount(), 3);
        EXPECT_EQ(target.Queries.size(), 2u);
        EXPECT_EQ(target.GetTableBySrcName(u"Leftover"), nullptr);
        EXPECT_EQ(target.GetQueryBySrcName(u"LeftoverQuery"), nullptr);
    }
}

// The sections exist but hold no keys, so every option is read from its missing-key default. Each
// case pairs that with the constructor's value; they differ for OverwriteDatabase,
// AutoStructureUpdate, BulkInsert, MaxQuant, MaxBulk, CleanHistoryAfterUse and ThreadsCount.
TEST(Structure, DatabaseOptionsReadWithTheirOwnDefaults) {
    MemorySerializer s;
    s.OpenSection(u"Structure", 1);
    for (const char16_t* section : {u"Options", u"Common", u"Queries", u"Tables"}) {
        s.OpenSection(section, 1);
        s.CloseSection();
    }
    s.CloseSection();
    CTestClassFactory factory;
    auto loaded = Load(s, factory);
    CTestDatabaseInfo fresh;

    struct Case {
        const char* key;
        std::function<int(const CTLDatabaseInfo&)> get;
        int constructed;
        int read;
    };
    // For example, ThreadsCount is -1 after construction but 1 when read with its key missing,
    // while BulkInsert goes the other way, from 1 to 0.
    const Case cases[] = {
        {"OverwriteDatabase", &CTLDatabaseInfo::GetOverwriteDatabase, 0, 1},
        {"CloseExistingConnections", &CTLDatabaseInfo::GetCloseExistingConnections, 0, 0},
        {"OverwriteTables", &CTLDatabaseInfo::GetOverwriteTables, 0, 0},
        {"AutoStructureUpdate", &CTLDatabaseInfo::GetAutoStructureUpdate, 0, 1},
        {"CreateLogsEnabled", &CTLDatabaseInfo::GetCreateLogsEnabled, 0, 0},
        {"CreateDiff", &CTLDatabaseInfo::GetCreateDiff, 0, 0},
        {"CreateUndiff", &CTLDatabaseInfo::GetCreateUndiff, 0, 0},
        {"BulkInsert", &CTLDatabaseInfo::GetBulkInsert, 1, 0},
        {"Quant", &CTLDatabaseInfo::GetQuant, 0, 0},
        {"CaseState", [](const CTLDatabaseInfo& d) { return int(d.GetCaseState()); }, 0, 0},
        {"MaxThreads", [](const CTLDatabaseInfo& d) { return int(d.GetMaxThreads()); }, 1, 1},
        {"MaxQuant", &CTLDatabaseInfo::GetMaxQuant, 100, 1},
        {"MaxBulk", &CTLDatabaseInfo::GetMaxBulk, 100, 1},
        {"UseTriggersOnlyMaster", &CTLDatabaseInfo::GetUseTriggersOnlyMaster, 0, 0},
        {"BidirectionalSync", &CTLDatabaseInfo::GetBidirectionalSync, 0, 0},
        {"CleanHistoryAfterUse", &CTLDatabaseInfo::GetCleanHistoryAfterUse, 1, 0},
        {"WithTriggers", &CTLDatabaseInfo::GetWithTriggers, 0, 0},
        {"WithBidirectional", &CTLDatabaseInfo::GetWithBidirectional, 0, 0},
        {"HandleSelectedObjects", &CTLDatabaseInfo::GetHandleSelectedObjects, 0, 0},
        {"ThreadsCount", &CTLDatabaseInfo::GetThreadsCount, -1, 1},
        {"ChunkTable", &CTLDatabaseInfo::GetChunkTable, 1, 1},
        {"ChunkSizeMax", &CTLDatabaseInfo::GetChunkSizeMax, 200000, 200000},
    };
    // Each option is checked twice, once on a constructed object and once on a read one.
    for (const Case& c : cases) {
        EXPECT_EQ(c.get(fresh), c.constructed) << c.key << " after construction";
        EXPECT_EQ(c.get(*loaded), c.read) << c.key << " when missing";
    }

    // The narrow options keep their low bits only.
    MemorySerializer wide;
    wide.OpenSection(u"Structure", 1);
    CTestDatabaseInfo empty;
    // Serializing an empty database writes the full section layout, so Options exists to be opened
    // with create 0, and Load finds every section it reads.
    empty.Serialize(&wide);
    wide.OpenSection(u"Options", 0);
    wide.WriteInt(u"CaseState", 0x10002);
    wide.WriteInt(u"MaxThreads", 0x105);
    wide.CloseSection();
    wide.CloseSection();
    // 0x105 reads as 5, so MaxThreads keeps only the low 8 bits; 0x10002 reads as 2, so CaseState
    // drops at least bit 16.
    auto narrowed = Load(wide, factory);
    EXPECT_EQ(narrowed->GetCaseState(), 2);
    EXPECT_EQ(narrowed->GetMaxThreads(), 5);
}

// A class name in the factory's Refused set makes objects of that kind unavailable; the reader
// then skips the matching sections and does not fail.
TEST(Structure, SectionsTheFactoryCannotServeAreSkipped) {
    CTestDatabaseInfo original;
    BuildStructure(original);
    MemorySerializer s;
    Save(original, s);

    struct Case {
        const char* refused;
        size_t tables, queries, customerFields, customerIndexes, orderKeys;
        bool orderFilter;
        size_t conditions;
    };
    // Each row gives the counts after reading with one class refused. Refusing TableInfo loses
    // every table, and with them all fields, indexes, keys and filters, while the queries stay;
    // refusing FilterItemInfo keeps the filter with no conditions; every other refusal touches
    // only its own kind.
    const Case cases[] = {
        {"", 3, 2, 2, 2, 1, true, 3},
        {"TableInfo", 0, 2, 0, 0, 0, false, 0},
        {"QueryInfo", 3, 0, 2, 2, 1, true, 3},
        {"FieldInfo", 3, 2, 0, 2, 1, true, 3},
        {"IndexInfo", 3, 2, 2, 0, 1, true, 3},
        {"ForeignKeyInfo", 3, 2, 2, 2, 0, true, 3},
        {"FilterInfo", 3, 2, 2, 2, 1, false, 0},
        {"FilterItemInfo", 3, 2, 2, 2, 1, true, 0},
    };
    for (const Case& c : cases) {
        CTestClassFactory factory;
        // An empty name refuses nothing and gives the baseline row.
        if (*c.refused) factory.Refused.insert(c.refused);
        auto db = Load(s, factory);
        ASSERT_EQ(db->Tables.size(), c.tables) << c.refused;
        EXPECT_EQ(db->Queries.size(), c.queries) << c.refused;
        // Without tables, the per-table checks have nothing to index.
        if (!c.tables) continue;
        EXPECT_EQ(db->Tables[0]->Fields.size(), c.customerFields) << c.refused;
        EXPECT_EQ(db->Tables[0]->Indexes.size(), c.customerIndexes) << c.refused;
        EXPECT_EQ(db->Tables[1]->ForeignKeys.size(), c.orderKeys) << c.refused;
        CTLFilterInfo* filter = db->Tables[1]->GetFilter();
        EXPECT_EQ(filter != nullptr, c.orderFilter) << c.refused;
        if (filter) {
            EXPECT_EQ(filter->Items.size(), c.conditions) << c.refused;
        }
    }
}

TEST(Structure, TableReadingEdgeCases) {
    CTestClassFactory factory;
    {
        // No "ForeignKeys" section is no error.
        MemorySerializer s;
        // The table is written at the root, and its ForeignKeys section is then removed, so the
        // read must cope with its absence.
        CTestTableInfo stored;
        AddField(stored, u"a");
        stored.Serialize(&s);
        s.DeleteSection(u"ForeignKeys");
        CTestTableInfo t;
        t.UnSerialize(&s, &factory);
        EXPECT_EQ(t.Fields.size(), 1u);
        EXPECT_TRUE(t.ForeignKeys.empty());
    }
    {
        // A table saved without a filter drops one left from an earlier save.
        MemorySerializer s;
        // Serializing twice into the same serializer, the second time without a filter, must
        // remove the Filter section that the first save wrote.
        CTestTableInfo t;
        AddField(t, u"a");
        CTestFilterInfo filter;
        const CTLVariant one(1, DATATYPE_NUMERIC);
        filter.AddCondition(u"a", FILTER_EQUAL, &one);
        t.SetFilter(&filter);
        t.Serialize(&s);
        EXPECT_EQ(s.HasSection(u"Filter"), 1);
        t.SetFilter(nullptr);
        t.Serialize(&s);
        EXPECT_EQ(s.HasSection(u"Filter"), 0);
    }
    {
        // A condition without its "Value" section fails; those before stay.
        MemorySerializer s;
        // Conditions are stored in sections named Condition1, Condition2 and so on, so removing
        // the second one's Value makes the read fail after the first condition is already in
        // Items.
        CTestFilterInfo filter;
        const CTLVariant one(1, DATATYPE_NUMERIC);
        filter.AddCondition(u"a", FILTER_EQUAL, &one);
        filter.AddCondition(u"b", FILTER_EQUAL, &one);
        filter.Serialize(&s);
        s.OpenSection(u"Condition2", 0);
        s.DeleteSection(u"Value");
        s.CloseSection();
        CTestFilterInfo read;
        EXPECT_THROW(read.UnSerialize(&s, &factory), SerializerException);
        EXPECT_EQ(read.Items.size(), 1u);
    }
    {
        // A stored table filter that fails to read stays the table's, with
        // its SQL text and the conditions read before the failure.
        struct Case {
            const char* why;
            const char16_t* broken; // the condition section left without "Value"
            size_t kept;
        };
        // With Condition2 broken one condition survives, with Condition1 broken none does; in both
        // cases the filter already holds its SQL text, so that text is read before any condition.
        const Case cases[] = {
            {"the second condition fails", u"Condition2", 1},
            {"the first condition fails", u"Condition1", 0},
        };
        for (const Case& c : cases) {
            MemorySerializer s;
            CTestTableInfo stored;
            AddField(stored, u"a");
            CTestFilterInfo filter;
            filter.SetSQLQuery(u"SELECT a FROM T");
            const CTLVariant one(1, DATATYPE_NUMERIC);
            filter.AddCondition(u"a", FILTER_EQUAL, &one);
            filter.AddCondition(u"a", FILTER_GREATER, &one);
            stored.SetFilter(&filter);
            stored.Serialize(&s);
            s.OpenSection(u"Filter", 0);
            s.OpenSection(c.broken, 0);
            s.DeleteSection(u"Value");
            s.CloseSection();
            s.CloseSection();
            CTestTableInfo t;
            // The exception leaves the table's UnSerialize, yet the table already holds the partly
            // read filter.
            EXPECT_THROW(t.UnSerialize(&s, &factory), SerializerException) << c.why;
            ASSERT_NE(t.GetFilter(), nullptr) << c.why;
            EXPECT_EQ(Utf8(t.GetFilter()->GetSQLQuery()), "SELECT a FROM T") << c.why;
            EXPECT_EQ(t.GetFilter()->Items.size(), c.kept) << c.why;
        }
    }
    {
        // A filter section holding only the SQL text and its switch gives a
        // filter without conditions; conditions held before are dropped.
        MemorySerializer s;
        // The section is opened at the root and left open, because UnSerialize reads from the
        // current section.
        s.OpenSection(u"Filter", 1);
        s.WriteString(u"SQLQuery", u"SELECT a FROM T", 0);
        s.WriteInt(u"UseSQLQuery", 1);
        CTestFilterInfo read;
        const CTLVariant one(1, DATATYPE_NUMERIC);
        read.AddCondition(u"a", FILTER_EQUAL, &one);
        // The read object held a condition beforehand; a section with no condition sections leaves
        // Items empty.
        read.UnSerialize(&s, &factory);
        EXPECT_TRUE(read.Items.empty());
        EXPECT_EQ(Utf8(read.GetSQLQuery()), "SELECT a FROM T");
        EXPECT_EQ(read.GetUseSQLQuery(), 1);
    }
    {
        // A NULL value is stored as such, without a "Value" key.
        MemorySerializer s;
        // The arguments give the field ID, the comparison, the value and the join word; the null
        // value makes this a NULL condition.
        CTestFilterItemInfo item(u"a", FILTER_NOT_EQUAL, nullptr, FILTER_OR);
        item.Serialize(&s);
        s.OpenSection(u"Value", 0);
        // A NULL value is marked by IsNULL set to 1 in the Value section, and no Value key is
        // written there.
        EXPECT_EQ(s.ReadInt(u"IsNULL", 0), 1);
        EXPECT_EQ(s.HasValue(u"Value"), 0);
        s.CloseSection();
        CTestFilterItemInfo read;
        // After Value is closed the serializer is back at the section the item was written to,
        // which UnSerialize reads; this reader takes no factory.
        read.UnSerialize(&s);
        EXPECT_TRUE(read.GetValue()->IsNull());
        // NOT_EQUAL with a NULL value prints as IS NOT NULL rather than as a comparison.
        EXPECT_EQ(Utf8(read.BuildQuery()), "a IS NOT NULL");
        EXPECT_EQ(read.GetConditionAdd(), FILTER_OR);
    }
}

// A default condition is an equality joined by AND, with no linked field and a NULL value.
TEST(Structure, ConditionsJoinWithAndAndLinkNoFieldUnlessTold) {
    CTestFilterItemInfo plain;
    EXPECT_EQ(plain.GetConditionAdd(), FILTER_AND);
    EXPECT_EQ(plain.GetCondition(), FILTER_EQUAL);
    EXPECT_EQ(plain.GetField(), nullptr);
    EXPECT_TRUE(plain.GetValue()->IsNull());

    CTestTableInfo t;
    CTestFieldInfo& a = AddField(t, u"a");
    const CTLVariant one(1, DATATYPE_NUMERIC);
    CTestFilterItemInfo valued(u"a", FILTER_GREATER, &one, FILTER_OR);
    // A field ID alone links no field; only SetField does, and the copy constructor keeps that
    // pointer.
    EXPECT_EQ(valued.GetField(), nullptr) << "made from values";
    valued.SetField(&a);
    CTestFilterItemInfo copy(valued);
    EXPECT_EQ(copy.GetField(), &a) << "a copy keeps the link";

    // Appended after another condition, a default one joins with AND.
    CTestFilterInfo filter;
    filter.AddCondition(u"a", FILTER_GREATER, &one, FILTER_OR);
    filter.Items.push_back(std::make_unique<CTestFilterItemInfo>());
    filter.Items.back()->SetFieldID(u"b");
    // The first condition's OR is not printed, and the default second one brings its own AND,
    // giving "a > '1' AND b IS NULL".
    EXPECT_EQ(Utf8(filter.BuildQuery()), "a > '1' AND b IS NULL");
}

// A stored customization and a freshly read structure of the same database.
struct ConfigureFixture {
    // The customization as saved: a renamed table and field, a field named "gone", rows not
    // copied, chunk size 10, a filter, a table named Missing, and a query with upper-case naming.
    CTestDatabaseInfo stored;
    // The structure as read from the database: the Known table with its field a and a field b, a
    // table New, and a query NewQuery beside KnownQuery.
    CTestDatabaseInfo fresh;
    // The two arguments set the stored AutoStructureUpdate and OverwriteTables, which decide how
    // new tables and fields are treated.
    ConfigureFixture(int autoStructureUpdate, int overwriteTables) {
        stored.SetAutoStructureUpdate(autoStructureUpdate);
        stored.SetOverwriteTables(overwriteTables);
        stored.SetMaxQuant(7);
        stored.SetVersion(u"stored");
        stored.SchemaName = u"stored_schema";
        auto& known = AddTable(stored, u"Known");
        known.SetName(u"KnownRenamed");
        AddField(known, u"a").SetName(u"A_Renamed");
        AddField(known, u"gone");
        known.SetCopyData(0); // a table whose rows are not copied
        known.SetChunkSize(10);
        CTestFilterInfo filter;
        filter.SetSQLQuery(u"SELECT a FROM Known");
        known.SetFilter(&filter);
        AddTable(stored, u"Missing").SetCopyData(0);
        auto query = std::make_unique<CTestQueryInfo>();
        query->SetSrcName(u"KnownQuery");
        query->SetLowerCase(NAMING_UPPER);
        stored.AddQuery(std::move(query));

        fresh.SchemaName = u"fresh_schema";
        auto& table = AddTable(fresh, u"Known");
        AddField(table, u"a");
        AddField(table, u"b"); // new in the database
        AddTable(fresh, u"New");
        for (const char16_t* name : {u"KnownQuery", u"NewQuery"}) {
            auto q = std::make_unique<CTestQueryInfo>();
            q->SetName(name);
            q->SetSrcName(name);
            fresh.AddQuery(std::move(q));
        }
    }
    // Looks the table up by source name and dereferences it, so the name must exist in fresh.
    CTLTableInfo& Table(const char16_t* srcName) { return *fresh.GetTableBySrcName(srcName); }
};

// Configure takes options such as MaxQuant and Version from the stored structure, yet the fresh
// schema name stays.
TEST(Structure, ConfigureTakesTheStoredCustomization) {
    ConfigureFixture f(0, 0);
    f.fresh.Configure(&f.stored, DB_TEST);
    EXPECT_EQ(f.fresh.GetMaxQuant(), 7);
    EXPECT_EQ(Utf8(f.fresh.GetVersion()), "stored");
    EXPECT_EQ(Utf8(f.fresh.GetSchemaName()), "fresh_schema") << "the schema stays";

    CTLTableInfo& known = f.Table(u"Known");
    EXPECT_EQ(Utf8(known.GetName()), "KnownRenamed");
    EXPECT_EQ(known.GetCopyData(), 0);
    // SyncInsert also reads 0, though the stored table only had CopyData set to 0.
    EXPECT_EQ(known.GetSyncInsert(), 0);
    EXPECT_EQ(known.GetChunkSize(), 10);
    EXPECT_EQ(Utf8(known.GetFieldBySrcName(u"a")->GetName()), "A_Renamed");
    ASSERT_NE(known.GetFilter(), nullptr);
    EXPECT_EQ(Utf8(known.GetFilter()->GetSQLQuery()), "SELECT a FROM Known");
    EXPECT_EQ(f.fresh.GetTableBySrcName(u"Missing"), nullptr)
        << "a stored table the database lacks is not added";

    EXPECT_EQ(f.fresh.GetQueryBySrcName(u"KnownQuery")->GetSelected(), 1);
    EXPECT_EQ(f.fresh.GetQueryBySrcName(u"KnownQuery")->GetLowerCase(), NAMING_UPPER);
    EXPECT_EQ(f.fresh.GetQueryBySrcName(u"NewQuery")->GetSelected(), 0);

    ConfigureFixture other(0, 0);
    other.fresh.Configure(&other.stored, DB_ACCESS);
    EXPECT_EQ(other.Table(u"Known").GetFilter(), nullptr) << "a filter of another engine is dropped";
}

// A stored query is matched with the fresh query whose destination name equals the stored source
// name. A fresh query with that source name but another destination name does not match and keeps
// its own values, unselected and NAMING_AS_STORED.
TEST(Structure, ConfigureFindsStoredQueriesByTheFreshQuerysDestinationName) {
    CTestDatabaseInfo stored;
    auto storedQuery = std::make_unique<CTestQueryInfo>();
    storedQuery->SetSrcName(u"Shown");
    storedQuery->SetLowerCase(NAMING_UPPER);
    stored.AddQuery(std::move(storedQuery));

    CTestDatabaseInfo fresh;
    auto byName = std::make_unique<CTestQueryInfo>();
    byName->SetSrcName(u"ReadAs");
    byName->SetName(u"Shown");
    CTestQueryInfo& named = *byName;
    fresh.AddQuery(std::move(byName));
    auto bySrcName = std::make_unique<CTestQueryInfo>();
    bySrcName->SetSrcName(u"Shown");
    bySrcName->SetName(u"Other");
    CTestQueryInfo& sourceNamed = *bySrcName;
    fresh.AddQuery(std::move(bySrcName));

    fresh.Configure(&stored, DB_TEST);
    EXPECT_EQ(named.GetSelected(), 1);
    EXPECT_EQ(named.GetLowerCase(), NAMING_UPPER) << "the stored query's attributes are taken";
    EXPECT_EQ(sourceNamed.GetSelected(), 0) << "a source name alike is no match";
    EXPECT_EQ(sourceNamed.GetLowerCase(), NAMING_AS_STORED);
}

TEST(Structure, ConfigureTakesCopyIndexesAndForeignKeysAsTheStoredTableGivesThem) {
    struct Case {
        const char* why;
        bool storedIndex, storedKey;
        int copyIndexes, copyForeignKeys;
    };
    const Case cases[] = {
        {"the stored table has neither", false, false, 0, 0},
        {"the stored table has an index only", true, false, 1, 0},
        {"the stored table has a foreign key only", false, true, 0, 1},
        {"the stored table has both", true, true, 1, 1},
    };
    // Tables without a database: a new child of a table in one would be
    // selected by the database's rule, and the table would recompute both
    // options from its children.
    for (const Case& c : cases) {
        CTestTableInfo stored;
        AddField(stored, u"id");
        if (c.storedIndex) AddIndex(stored, u"PK", {u"id"}, 1, 1);
        if (c.storedKey) AddForeignKey(stored, u"FK", u"T");

        CTestTableInfo table;
        AddField(table, u"id");
        AddIndex(table, u"PK", {u"id"}, 1, 1);
        AddForeignKey(table, u"FK", u"T");
        // Configure on a lone table sets CopyIndexes to 1 exactly when the stored table has an
        // index, and CopyForeignKeys to 1 exactly when it has a foreign key, whatever the fresh
        // table holds.
        table.Configure(&stored, DB_TEST);
        EXPECT_EQ(table.GetCopyIndexes(), c.copyIndexes) << c.why;
        EXPECT_EQ(table.GetCopyForeignKeys(), c.copyForeignKeys) << c.why;
    }
}

// A new table gets CopyData 1 when any selected stored table copies rows, and CopyStructure 1 when
// any copies structure; unselected stored tables are not counted.
TEST(Structure, ConfigureGivesNewTablesTheCopyOptionsOfTheStoredSelectedTables) {
    struct Stored {
        int selected, copyData, copyStructure;
    };
    struct Case {
        const char* why;
        std::initializer_list<Stored> tables;
        int copyData, copyStructure;
    };
    const Case cases[] = {
        {"rows only", {{1, 1, 0}}, 1, 0},
        {"structure only", {{1, 0, 1}}, 0, 1},
        {"both", {{1, 1, 1}}, 1, 1},
        {"one table each: any of them counts", {{1, 1, 0}, {1, 0, 1}}, 1, 1},
        {"...in the other order", {{1, 0, 1}, {1, 1, 0}}, 1, 1},
        {"an unselected table's rows do not count", {{0, 1, 1}, {1, 0, 1}}, 0, 1},
        {"nor its structure", {{0, 1, 1}, {1, 1, 0}}, 1, 0},
    };
    for (const Case& c : cases) {
        CTestDatabaseInfo stored;
        stored.SetAutoStructureUpdate(1);
        int n = 0;
        for (const Stored& t : c.tables) {
            CString name;
            // The stored tables are named S1, S2 and so on, so none matches the fresh table New.
            name.Format(u"S%d", ++n);
            auto& table = AddTable(stored, name);
            AddField(table, u"id");
            table.SetCopyData(t.copyData);
            table.SetCopyStructure(t.copyStructure);
            // As a stored structure may hold it: unselected with its options on.
            table.CTLObjectInfo::SetSelected(t.selected);
        }
        CTestDatabaseInfo fresh;
        auto& added = AddTable(fresh, u"New");
        AddField(added, u"id");
        fresh.Configure(&stored, DB_TEST);
        EXPECT_EQ(added.GetCopyData(), c.copyData) << c.why;
        EXPECT_EQ(added.GetCopyStructure(), c.copyStructure) << c.why;
    }
}

// Without AutoStructureUpdate the new table and the new field b stay unselected and copy nothing.
// With it they are selected and take the copy options of the stored selected tables: both stored
// tables have CopyData 0, so rows stay 0 while structure is 1. OverwriteTables then sets the new
// table's overwrite flag.
TEST(Structure, ConfigureTreatsNewTablesAndFieldsByAutoStructureUpdate) {
    struct Case {
        const char* why;
        int autoUpdate, overwriteTables;
        int newSelected, newCopyData, newCopyStructure, newOverwrite, newFieldSelected;
    };
    const Case cases[] = {
        {"without AutoStructureUpdate new objects stay out", 0, 1, 0, 0, 0, 0, 0},
        {"with it they copy as the stored selected tables do", 1, 0, 1, 0, 1, 0, 1},
        {"with OverwriteTables too they are overwritten", 1, 1, 1, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        ConfigureFixture f(c.autoUpdate, c.overwriteTables);
        f.fresh.Configure(&f.stored, DB_TEST);
        CTLTableInfo& added = f.Table(u"New");
        EXPECT_EQ(added.GetSelected(), c.newSelected) << c.why;
        EXPECT_EQ(added.GetCopyData(), c.newCopyData) << c.why;
        EXPECT_EQ(added.GetCopyStructure(), c.newCopyStructure) << c.why;
        EXPECT_EQ(added.GetOverwriteTable(), c.newOverwrite) << c.why;
        EXPECT_EQ(f.Table(u"Known").GetFieldBySrcName(u"b")->GetSelected(), c.newFieldSelected) << c.why;
        EXPECT_EQ(f.fresh.GetQueryBySrcName(u"NewQuery")->GetSelected(), 0)
            << c.why << ": a query the stored structure lacks is always left out";
    }
}

// An index or a foreign key the stored table lacks is new in the database:
// it takes part exactly when the structure is updated automatically, as a
// new field does, whatever it was before; the ones the stored table has
// keep the stored choice.
TEST(Structure, ConfigureSelectsNewIndexesAndForeignKeysByAutoStructureUpdate) {
    // Each pass sets the stored flag and starts the new index and key opposite to the expected
    // result, so only Configure can make them match.
    for (int autoUpdate : {0, 1}) {
        SCOPED_TRACE(autoUpdate);
        CTestDatabaseInfo stored;
        stored.SetAutoStructureUpdate(autoUpdate);
        auto& storedTable = AddTable(stored, u"T");
        AddField(storedTable, u"id");
        AddIndex(storedTable, u"PK", {u"id"}, 1, 1).SetSelected(0);
        AddForeignKey(storedTable, u"FK_Old", u"T").SetSelected(0);

        CTestDatabaseInfo fresh;
        auto& table = AddTable(fresh, u"T");
        AddField(table, u"id");
        auto& known = AddIndex(table, u"PK", {u"id"}, 1, 1);
        auto& added = AddIndex(table, u"IX_New", {u"id"});
        auto& knownKey = AddForeignKey(table, u"FK_Old", u"T");
        auto& addedKey = AddForeignKey(table, u"FK_New", u"T");
        // Each new one starts as the rule would not leave it.
        added.SetSelected(!autoUpdate);
        addedKey.SetSelected(!autoUpdate);
        fresh.Configure(&stored, DB_TEST);
        EXPECT_EQ(added.GetSelected(), autoUpdate) << "a new index";
        EXPECT_EQ(addedKey.GetSelected(), autoUpdate) << "a new foreign key";
        // PK and FK_Old were deselected in the stored table, and that choice wins over the fresh
        // objects' selected state.
        EXPECT_EQ(known.GetSelected(), 0) << "the stored index's choice";
        EXPECT_EQ(knownKey.GetSelected(), 0) << "the stored foreign key's choice";
    }
}

// Clone(0) copies everything; Clone(1) leaves out each unselected table, query, field, index and
// foreign key.
TEST(Structure, CloneOfSelectedOnlyLeavesOutUnselectedChildren) {
    CTestDatabaseInfo db;
    BuildStructure(db);
    CTLTableInfo& orders = *db.GetTableBySrcName(u"Orders");
    orders.GetFieldBySrcName(u"note")->SetSelected(0);
    orders.ForeignKeys[0]->SetSelected(0);
    db.GetTableBySrcName(u"Customers")->GetIndexBySrcName(u"UX_Name")->SetSelected(0);
    // Queries[1] is Names, so BigOrders is the query left in the selected clone.
    db.Queries[1]->SetSelected(0);

    std::unique_ptr<CTLDatabaseInfo> all(db.Clone(0));
    std::unique_ptr<CTLDatabaseInfo> selected(db.Clone(1));
    EXPECT_EQ(all->GetTableCount(), 3);
    EXPECT_EQ(all->Queries.size(), 2u);
    EXPECT_EQ(Utf8(all->GetOutputFolder()), "/tmp/scripts");
    EXPECT_TRUE(all->GetSchemaName().IsEmpty()) << "a clone has no schema name";
    // Unlike a read, a clone keeps the original IDs.
    EXPECT_EQ(all->GetID(), db.GetID());

    ASSERT_EQ(selected->GetTableCount(), 2) << "the unselected table is left out";
    ASSERT_EQ(selected->Queries.size(), 1u);
    // Children of the clone point at the clone, not at db.
    EXPECT_EQ(selected->Queries[0]->GetDatabase(), selected.get());
    CTLTableInfo& copy = *selected->GetTableBySrcName(u"Orders");
    EXPECT_EQ(copy.GetDatabase(), selected.get());
    EXPECT_EQ(copy.GetID(), orders.GetID());
    EXPECT_EQ(copy.Fields.size(), 2u);
    EXPECT_EQ(copy.GetFieldBySrcName(u"note"), nullptr);
    EXPECT_EQ(copy.Fields[0]->GetTable(), &copy);
    EXPECT_TRUE(copy.ForeignKeys.empty());
    CTLTableInfo& customers = *selected->GetTableBySrcName(u"Customers");
    ASSERT_EQ(customers.Indexes.size(), 1u);
    EXPECT_EQ(Utf8(customers.Indexes[0]->GetName()), "PK_Customers");
    EXPECT_EQ(customers.Indexes[0]->GetTable(), &customers);
    EXPECT_EQ(all->GetTableBySrcName(u"Customers")->Indexes.size(), 2u);
    ASSERT_NE(copy.GetFilter(), nullptr);
    // The original "note <> 'x' OR customer_id > '5' AND note IS NULL" loses both note conditions,
    // since note is left out; the remaining condition prints without its OR, as a first condition
    // always does.
    EXPECT_EQ(Utf8(copy.GetFilter()->BuildQuery()), "customer_id > '5'")
        << "conditions on columns left out are dropped";
    // Clone(0) keeps all three conditions.
    ASSERT_EQ(all->GetTableBySrcName(u"Orders")->GetFilter()->Items.size(), 3u);
}

// GetTableByName compares with the name as the table's naming mode gives it, ignoring case: in
// snake mode that form is order_details, so "ORDER_DETAILS" finds the table and "OrderDetails"
// does not.
TEST(Structure, LookupsIgnoreCaseAndApplyTheNamingMode) {
    CTestDatabaseInfo db;
    auto& t = AddTable(db, u"OrderDetails");
    t.SetLowerCase(NAMING_SNAKE);
    t.SetSrcName(u"Order Details");
    EXPECT_EQ(db.GetTableByName(u"ORDER_DETAILS"), &t);
    EXPECT_EQ(db.GetTableByName(u"OrderDetails"), nullptr);
    EXPECT_EQ(db.GetTableBySrcName(u"order details"), &t);
    CString lowerId = t.GetID();
    lowerId.MakeLower();
    // Table IDs compare ignoring case, so the lower-cased ID still finds the table.
    EXPECT_EQ(db.GetTableByID(lowerId), &t);
    auto& key = AddForeignKey(t, u"FK", u"OrderDetails");
    EXPECT_EQ(t.GetForeignKeyByID(key.GetID()), &key);
    CString lowerKeyId = key.GetID();
    lowerKeyId.MakeLower();
    EXPECT_EQ(t.GetForeignKeyByID(lowerKeyId), nullptr) << "foreign keys by ID compare exactly";
    // Foreign keys found by source name ignore case, unlike those found by ID.
    EXPECT_EQ(t.GetForeignKeyBySrcName(u"fk"), &key);
}

} // namespace
