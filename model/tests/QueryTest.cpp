// Tests of the query description: SQL text, copies, persistence and
// Configure, source linking, the dependency checks on a small fixture of
// queries over one table, and the walks over queries that read each other.
#include "QueryFixture.h"

#include "MemorySerializer.h"

#include <functional>

namespace {

using namespace queryfixture;

// Each case gives an input, the text GetSQL returns afterwards and a label. In the first case,
// each CR LF pair becomes one blank and the trailing "  \t" is cut, giving "SELECT * FROM Orders
// WHERE 1=1". A lone LF or CR inside the text is kept, while a trailing LF is trimmed. Leading
// blanks survive, and text made only of line breaks ends up empty.
TEST(QueryTest, SetSQLFoldsLineBreaks) {
    const struct {
        const char16_t* in;
        const char* stored;
        const char* why;
    } cases[] = {
        {u"SELECT *\r\nFROM Orders\r\nWHERE 1=1  \t", "SELECT * FROM Orders WHERE 1=1",
         "CR LF to blank, right end trimmed"},
        {u"SELECT a\nFROM b\n", "SELECT a\nFROM b", "lone LF stays inside, goes at the end"},
        {u"a\rb", "a\rb", "lone CR stays"},
        {u"  lead", "  lead", "left end kept"},
        {u"\r\n\r\n", "", "only line breaks"},
    };
    // Each case uses a new query, so no SQL from an earlier case can carry over, and SCOPED_TRACE
    // tags any failure with the case's label.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CTestQueryInfo query;
        query.SetSQL(c.in);
        EXPECT_EQ(U8(query.GetSQL()), c.stored);
    }
}

// A query built with no database, sources, fields or SQL passes its check with 0 and starts with
// its checked flag at 1. Every field lookup returns null, and both kinds of generated text are
// empty.
TEST(QueryTest, NewQueryAnswersEmpty) {
    CTestQueryInfo query;
    EXPECT_EQ(query.GetCorrect(), 0);
    EXPECT_EQ(query.GetChecked(), 1);
    EXPECT_EQ(query.GetFieldBySrcName(u"Price"), nullptr);
    EXPECT_EQ(query.GetFieldByID(query.GetID()), nullptr);
    EXPECT_EQ(query.GetFieldByName(u"Price"), nullptr);
    EXPECT_EQ(query.GetDatabase(), nullptr);
    EXPECT_EQ(U8(query.BuildQuerySQL()), "");
    EXPECT_EQ(U8(query.GetQueryText()), "");
    EXPECT_EQ(query.HasRange(), 0);
    // The two queries differ only in their SQL text and still compare equal, so the SQL text takes
    // no part in == or !=.
    CTestQueryInfo other;
    other.SetSQL(u"different");
    EXPECT_TRUE(query == other);
    EXPECT_FALSE(query != other);
}

// Every part of the query is filled before Clone(1): attributes, a source, a field reference, an
// alias with an expression, a nested query, one item in each clause, an item tree and a union
// member. That way each part's copy can be checked.
TEST(QueryTest, CopyIsCompleteAndDeep) {
    CTestDatabaseInfo db;
    CTestQueryInfo& query = AddQuery(db, u"V");
    query.SetSQL(u"SELECT * FROM Orders");
    query.SetMark(5);
    query.SetRange(2, 9);
    query.SetSQLReady(1);
    query.SetOption1(3);
    query.SetOption2(4);
    query.SetSourceDBType(DB_ACCESS);
    query.SetChecked(1);
    AddSource(query, u"Orders");
    AddFieldRef(query, u"Orders", u"Price");
    AddAlias(query, u"Cost", u"Price").SetExpression(MakeItem(u"Price"));
    query.SubQueries.push_back(std::make_unique<CTestQueryInfo>());
    for (int c = 0; c < CTLQueryInfo::ClauseCount; ++c)
        AddFieldItem(query.Clauses[c], u"Orders", u"Price");
    query.RootItem = MakeItem(u"root");
    query.RootItem->AddItem(MakeItem(u"child"));
    query.Unions.push_back(std::make_unique<CTLQueryUnionInfo>(std::make_unique<CTestQueryInfo>(), 1));

    // The copy keeps the ID and the database pointer. The mark and the source database type are
    // reset, so DB_ACCESS becomes DB_NONE and 5 becomes 0. Range, SQL-ready flag, both options and
    // the checked flag are carried over.
    std::unique_ptr<CTLQueryInfo> copy(query.Clone(1));
    EXPECT_EQ(copy->GetID(), query.GetID());
    EXPECT_EQ(copy->GetDatabase(), &db);
    EXPECT_EQ(U8(copy->GetSQL()), "SELECT * FROM Orders");
    EXPECT_EQ(copy->GetMark(), 0) << "copies start unmarked";
    EXPECT_EQ(copy->GetSourceDBType(), DB_NONE);
    int first = 0, second = 0;
    copy->GetRange(first, second);
    EXPECT_EQ(copy->HasRange(), 1);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 9);
    EXPECT_EQ(copy->GetSQLReady(), 1);
    EXPECT_EQ(copy->GetOption1(), 3);
    EXPECT_EQ(copy->GetOption2(), 4);
    EXPECT_EQ(copy->GetChecked(), 1);
    ASSERT_NE(copy->Sources.Lookup(u"Orders"), nullptr);
    ASSERT_EQ(copy->FieldRefs.GetCount(), 1);
    EXPECT_EQ(U8(copy->FieldRefs.begin()->second->SrcField), "Price");
    ASSERT_EQ(copy->Aliases.GetCount(), 1);
    const auto& alias = copy->Aliases.begin()->second;
    // The pointer comparisons here and below show that aliases, nested queries, clause items and
    // union member queries are new objects in the copy, not shared with the original.
    EXPECT_NE(alias.get(), query.Aliases.begin()->second.get());
    ASSERT_NE(alias->GetExpression(), nullptr);
    EXPECT_EQ(copy->SubQueries.size(), 1u);
    EXPECT_NE(copy->SubQueries[0].get(), query.SubQueries[0].get());
    for (int c = 0; c < CTLQueryInfo::ClauseCount; ++c) {
        ASSERT_EQ(copy->Clauses[c].size(), 1u);
        EXPECT_NE(copy->Clauses[c][0].get(), query.Clauses[c][0].get());
    }
    ASSERT_NE(copy->RootItem, nullptr);
    EXPECT_EQ(copy->RootItem->Items.size(), 1u);
    ASSERT_EQ(copy->Unions.size(), 1u);
    EXPECT_NE(copy->Unions[0]->Query.get(), query.Unions[0]->Query.get());

    // Changing the copy leaves the original alone.
    static_cast<SelectItemField&>(*copy->Clauses[0][0]).SetResolvedField(u"changed");
    // The original's item still has an empty resolved field after the copy's item was changed, so
    // clause items are not shared.
    EXPECT_EQ(U8(static_cast<SelectItemField&>(*query.Clauses[0][0]).GetResolvedField()), "");

    // The database gives the union members of its clones itself as owner.
    std::unique_ptr<CTLDatabaseInfo> dbCopy(db.Clone(0));
    // Cloning the whole database sets dbCopy as the database of each copied query, and of that
    // query's union member as well.
    ASSERT_EQ(dbCopy->Queries.size(), 1u);
    EXPECT_EQ(dbCopy->Queries[0]->GetDatabase(), dbCopy.get());
    EXPECT_EQ(dbCopy->Queries[0]->Unions[0]->Query->GetDatabase(), dbCopy.get());
}

// The queries a query owns (nested, union members, carried by items) were
// read from the same database as the query. In a copy of the structure they
// must reach the copy's database, not the original's, which may be gone.
TEST(QueryTest, OwnedQueriesFollowTheirQueryIntoACopiedStructure) {
    // The first case gives the nested query a database, so it finds Orders and the copied query's
    // check gives 0. The second leaves it without one, so the source lookup fails and the check
    // gives 1.
    const struct {
        bool nestedHasDatabase;
        int correct; // GetCorrect of the copied query
        const char* why;
    } cases[] = {
        {true, 0, "a nested query on the database follows it and finds its sources there"},
        {false, 1, "a nested query without a database stays without one and finds nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The original database is held by a unique_ptr so it can be destroyed after cloning; any
        // link still aimed at it would then point at freed memory.
        auto original = std::make_unique<CTestDatabaseInfo>();
        AddField(AddTable(*original, u"Orders"), u"Price");
        auto built = std::make_unique<CTestQueryInfo>();
        CTestQueryInfo& query = *built;
        auto nested = std::make_unique<CTestQueryInfo>();
        if (c.nestedHasDatabase) nested->SetDatabase(original.get());
        AddSource(*nested, u"Orders");
        AddFieldRef(*nested, u"Orders", u"Price");
        query.SubQueries.push_back(std::move(nested));
        auto memberQuery = std::make_unique<CTestQueryInfo>();
        memberQuery->SubQueries.push_back(std::make_unique<CTestQueryInfo>());
        // The union member's own nested query always has the original database. This tests that
        // the copy reaches queries two levels down.
        memberQuery->SubQueries.back()->SetDatabase(original.get());
        query.Unions.push_back(std::make_unique<CTLQueryUnionInfo>(std::move(memberQuery)));
        auto carried = std::make_unique<CTestQueryInfo>();
        carried->SetDatabase(original.get());
        query.Clauses[4].push_back(std::make_unique<SelectItemSubQuery>(std::move(carried)));
        // Kind 7 is not a kind ResolveClauses gives the database to, so the carried query reaches
        // the copy's database only if the copy sets it.
        query.Clauses[4].back()->Kind = 7; // not one ResolveClauses links
        original->AddQuery(std::move(built));
        // Turns the nested query's Orders source value into the table's ID, so the copy must look
        // it up in its own database.
        query.SubQueries[0]->LinkSources();

        std::unique_ptr<CTLDatabaseInfo> copy(original->Clone(0));
        // From here on, only the copy's objects may be used. Every GetDatabase below must answer
        // copy.get() or null, never the freed original.
        original.reset();
        CTLQueryInfo& copied = *copy->Queries.at(0);
        CTLQueryInfo& copiedNested = *copied.SubQueries.at(0);
        EXPECT_EQ(copiedNested.GetDatabase(), c.nestedHasDatabase ? copy.get() : nullptr);
        EXPECT_EQ(copied.Unions.at(0)->Query->SubQueries.at(0)->GetDatabase(), copy.get());
        EXPECT_EQ(copied.Clauses[4].at(0)->GetQuery()->GetDatabase(), copy.get());
        EXPECT_EQ(copied.GetCorrect(), c.correct);
        if (c.nestedHasDatabase) {
            // The nested query's source resolves to the copy's Orders table, not the destroyed
            // one.
            EXPECT_EQ(copiedNested.FindSource(u"Orders"), copy->GetTableBySrcName(u"Orders"));
        }
    }
}

TEST(QueryTest, PersistenceKeepsAttributesOnly) {
    CTestDatabaseInfo db;
    CTestQueryInfo& query = AddQuery(db, u"Sales", u"sales_view");
    query.SetSelected(0);
    query.SetLowerCase(2);
    query.SetState(4);
    query.SetSQL(u"SELECT 1");
    query.SetSQLReady(1);
    AddSource(query, u"Orders");
    AddAlias(query, u"Cost", u"Price");
    AddFieldItem(query.Clauses[0], u"Orders", u"Price");

    // The same MemorySerializer is written and then read back. In these calls, OpenSection's
    // second argument is 1 for writing and 0 for reading.
    MemorySerializer out;
    out.OpenSection(u"Query1", 1);
    query.SerializeQuery(&out, 0);
    out.CloseSection();

    CTestQueryInfo back;
    out.OpenSection(u"Query1", 0);
    // Reading with a null factory. The read fills only the query's attributes; its ID, SQL,
    // SQL-ready flag, sources, aliases and clauses come back empty or default.
    back.UnSerialize(&out, nullptr);
    out.CloseSection();
    EXPECT_NE(back.GetID(), query.GetID()) << "IDs are never saved";
    EXPECT_EQ(U8(back.GetSrcName()), "Sales");
    EXPECT_EQ(U8(back.CTLObjectInfo::GetName()), "sales_view");
    EXPECT_EQ(back.GetSelected(), 0);
    EXPECT_EQ(back.GetLowerCase(), 2);
    EXPECT_EQ(back.GetState(), 4);
    EXPECT_EQ(U8(back.GetSQL()), "") << "the SQL text is not stored";
    EXPECT_EQ(back.GetSQLReady(), 0);
    EXPECT_TRUE(back.Sources.IsEmpty());
    EXPECT_TRUE(back.Aliases.IsEmpty());
    EXPECT_TRUE(back.Clauses[0].empty());

    // Saving what was read gives the same sections again.
    MemorySerializer again;
    again.OpenSection(u"Query1", 1);
    back.Serialize(&again);
    again.CloseSection();
    // Writing the read-back query again gives exactly the first dump, so a save and load loses
    // nothing that is saved.
    EXPECT_EQ(U8(again.Dump()), U8(out.Dump()));

    // Through the database and the test factory.
    MemorySerializer whole;
    // At the database level, the test factory builds the loaded queries. Each one gets the loaded
    // database as owner and reports DB_TEST as its type.
    db.Serialize(&whole);
    CTestDatabaseInfo loaded;
    CTestClassFactory factory;
    loaded.UnSerialize(&whole, &factory);
    ASSERT_EQ(loaded.Queries.size(), 1u);
    EXPECT_EQ(loaded.Queries[0]->GetDatabase(), &loaded);
    EXPECT_EQ(U8(loaded.Queries[0]->GetSrcName()), "Sales");
    EXPECT_EQ(loaded.Queries[0]->GetDBType(), DB_TEST);
}

TEST(QueryTest, ConfigureTakesStoredCustomization) {
    // The stored structure: V1 renamed, upper-cased, deselected, and failing
    // its dependency check (its source is gone).
    CTestDatabaseInfo stored;
    CTestQueryInfo& storedV1 = AddQuery(stored, u"V1", u"renamed_v1");
    storedV1.SetLowerCase(1);
    storedV1.SetSelected(0);
    storedV1.SetState(3);
    // No table or query is named Gone, so stored V1 fails its dependency check with 1, which
    // Configure is expected to copy.
    AddSource(storedV1, u"Gone");

    CTestDatabaseInfo fresh;
    CTestQueryInfo& v1 = AddQuery(fresh, u"V1");
    CTestQueryInfo& v2 = AddQuery(fresh, u"V2");
    v1.SetSQL(u"SELECT 1");
    const CString id = v1.GetID();
    // Configure matches fresh queries to stored ones by source name. V1 takes the name, naming
    // mode, selection, state and check result, but keeps its own source name, ID and SQL.
    fresh.Configure(&stored, DB_TEST);

    // With lower-case mode 1, the stored name renamed_v1 comes back in upper case.
    EXPECT_EQ(U8(v1.CTLObjectInfo::GetName()), "RENAMED_V1")
        << "the name comes with the stored naming mode applied";
    EXPECT_EQ(v1.GetLowerCase(), 1);
    EXPECT_EQ(v1.GetSelected(), 0);
    EXPECT_EQ(v1.GetState(), 3);
    EXPECT_EQ(StoredCorrect(v1), 1) << "the stored query's check result is taken";
    EXPECT_EQ(U8(v1.GetSrcName()), "V1");
    EXPECT_EQ(v1.GetID(), id);
    EXPECT_EQ(U8(v1.GetSQL()), "SELECT 1");
    // V2 has no match in the stored structure, so Configure deselects it.
    EXPECT_EQ(v2.GetSelected(), 0) << "a query the stored structure does not know is deselected";
}

TEST(QueryTest, LinkSourcesAndResolveClauses) {
    CTestDatabaseInfo db;
    CTestTableInfo& orders = AddTable(db, u"Orders");
    CTestQueryInfo& base = AddQuery(db, u"Base");
    CTestQueryInfo& query = AddQuery(db, u"Top");
    // Source keys are matched to tables and queries without regard to letter case, so orders finds
    // Orders and BASE finds Base.
    AddSource(query, u"orders"); // letter case ignored
    AddSource(query, u"BASE");
    AddSource(query, u"Elsewhere");
    auto nested = std::make_unique<CTestQueryInfo>();
    nested->SetDatabase(&db);
    AddSource(*nested, u"Orders");
    CTestQueryInfo& nestedRef = *nested;
    query.SubQueries.push_back(std::move(nested));

    // LinkSources replaces each matched source's value with the ID of the table or query it names.
    // It also links the sources of nested queries, as the nested query's Orders shows.
    query.LinkSources();
    EXPECT_EQ(*query.Sources.Lookup(u"orders"), orders.GetID());
    EXPECT_EQ(*query.Sources.Lookup(u"BASE"), base.GetID());
    // AddSource stored the key as the value, and with no match that value stays.
    EXPECT_EQ(U8(*query.Sources.Lookup(u"Elsewhere")), "Elsewhere") << "an unknown source keeps its value";
    EXPECT_EQ(*nestedRef.Sources.Lookup(u"Orders"), orders.GetID());

    // Kind 6 items get the database; kind 8 items also resolve their own
    // clauses, so a kind 6 item inside one gets it too. Items of other kinds
    // are walked for their children.
    auto deep = std::make_unique<CTestQueryInfo>();
    CTestQueryInfo* deepPtr = deep.get();
    auto inner = std::make_unique<CTestQueryInfo>();
    inner->Clauses[3].push_back(std::make_unique<SelectItemSubQuery>(std::move(deep)));
    inner->Clauses[3].back()->Kind = 6;
    CTestQueryInfo* innerPtr = inner.get();
    auto resolvedInPlace = std::make_unique<SelectItemUnion>(std::move(inner));
    resolvedInPlace->Kind = 8;
    auto plain = MakeItem(u"wrapper", 3);
    plain->AddItem(std::move(resolvedInPlace));
    query.RootItem = std::make_unique<SelectItem>();
    query.RootItem->AddItem(std::move(plain));
    auto carried = std::make_unique<CTestQueryInfo>();
    CTestQueryInfo* carriedPtr = carried.get();
    query.Clauses[4].push_back(std::make_unique<SelectItemSubQuery>(std::move(carried)));
    query.Clauses[4].back()->Kind = 7; // not a kind that is linked

    // ResolveClauses walks down through the wrapper, gives inner the database and resolves inner's
    // clauses, which reaches deep. It leaves the kind 7 item's query without one.
    query.ResolveClauses();
    EXPECT_EQ(innerPtr->GetDatabase(), &db);
    EXPECT_EQ(deepPtr->GetDatabase(), &db);
    EXPECT_EQ(carriedPtr->GetDatabase(), nullptr);
}

// Two queries over one table: QA reads Orders and exposes Price as Cost; QB
// reads QA.
struct Fixture {
    CTestDatabaseInfo db;
    CTestTableInfo* orders = nullptr;
    // The Hidden column is deselected, so references to it fail the check while the column still
    // exists.
    CTestFieldInfo* hidden = nullptr;
    CTestQueryInfo* qa = nullptr;
    CTestQueryInfo* qb = nullptr;

    Fixture() {
        orders = &AddTable(db, u"Orders");
        AddField(*orders, u"ID");
        AddField(*orders, u"Price");
        hidden = &AddField(*orders, u"Hidden");
        hidden->SetSelected(0);
        qa = &AddQuery(db, u"QA");
        AddSource(*qa, u"Orders");
        // AddFieldRef keys each reference by its position counting from 1, so this one is "1".
        AddFieldRef(*qa, u"Orders", u"Price");
        AddAlias(*qa, u"Cost", u"Price");
        qb = &AddQuery(db, u"QB");
        AddSource(*qb, u"QA");
        // QB reaches Price only through QA's alias Cost, so QB's check depends on QA's alias and
        // QA's selection.
        AddFieldRef(*qb, u"QA", u"Cost");
    }
    // Called after each case's change, so sources added by the change are turned into IDs before
    // any check.
    void Link() {
        qa->LinkSources();
        qb->LinkSources();
    }
};

struct CorrectCase {
    const char* why;
    std::function<void(Fixture&)> change;
    int qa;       // expected GetCorrect of QA
    // QB is asked first, before QA has been checked, so QB's check has to walk into QA itself.
    int qb;       // expected GetCorrect of QB, asked first, while QA is unchecked
    int qaStored; // QA's stored validation code afterwards
};

TEST(QueryTest, GetCorrectOnTwoQueries) {
    const CorrectCase cases[] = {
        {"as built", [](Fixture&) {}, 0, 0, 0},
        {"missing source", [](Fixture& f) { AddSource(*f.qa, u"Nowhere"); }, 1, 1, 0},
        {"missing source behind a star source",
         [](Fixture& f) {
             // A source keyed by * ends the check early with 0, so the missing Nowhere source
             // added after it is never reported.
             f.qa->Sources.SetAt(u"*", u"");
             AddSource(*f.qa, u"Nowhere");
         },
         0, 0, 0},
        {"field reference to a missing table", [](Fixture& f) { AddFieldRef(*f.qa, u"Nowhere", u"Price"); },
         1, 1, 1},
        {"field reference to a missing column",
         [](Fixture& f) { AddFieldRef(*f.qa, u"Orders", u"NoSuchColumn"); }, 1, 1, 0},
        {"field reference to an unselected column",
         [](Fixture& f) { AddFieldRef(*f.qa, u"Orders", u"Hidden"); }, 1, 1, 0},
        // A star reference is still looked up as a column when the query
        // is asked for one, and its missing table is recorded then.
        {"star, Yes and No references never fail",
         [](Fixture& f) {
             // The reference to * in the missing table Nowhere does not fail the check, but it
             // leaves QA's stored code at 1. Lower-case no passes just as Yes does.
             AddFieldRef(*f.qa, u"Orders", u"*");
             AddFieldRef(*f.qa, u"", u"Yes");
             AddFieldRef(*f.qa, u"", u"no");
             AddFieldRef(*f.qa, u"Nowhere", u"*");
         },
         0, 0, 1},
        {"reference with an empty column is skipped", [](Fixture& f) { AddFieldRef(*f.qa, u"Orders", u""); },
         0, 0, 0},
        {"unqualified reference to an alias of a query read",
         [](Fixture& f) { AddFieldRef(*f.qb, u"", u"Cost"); }, 0, 0, 0},
        {"unselected alias", [](Fixture& f) { f.qa->Aliases.Lookup(u"Cost")->get()->SetSelected(0); }, 0, 1,
         0},
        {"unselected source query", [](Fixture& f) { f.qa->SetSelected(0); }, 0, 1, 0},
        {"unselected source query with a nameless alias",
         [](Fixture& f) {
             // With QA deselected, QB fails on its source, and a nameless alias on QA does not
             // change that.
             f.qa->SetSelected(0);
             AddAlias(*f.qa, u"Nameless", u"Price").SetName(u"");
         },
         0, 1, 0},
        {"a source's warning is replaced by the next source's result",
         [](Fixture& f) {
             // The Warned table carries TYPEERR_SMALLER. The walk goes on to Clean, whose result
             // of 0 replaces the warning.
             AddTable(f.db, u"Warned").SetCorrect(TYPEERR_SMALLER);
             AddTable(f.db, u"Clean");
             AddSource(*f.qa, u"Warned");
             AddSource(*f.qa, u"Clean");
         },
         0, 0, 0},
        {"the last source's warning stays",
         [](Fixture& f) {
             AddTable(f.db, u"Warned").SetCorrect(TYPEERR_SMALLER);
             AddSource(*f.qa, u"Warned");
         },
         TYPEERR_SMALLER, TYPEERR_SMALLER, 0},
        {"an error after a warning ends the walk",
         [](Fixture& f) {
             // Broken's TYPEERR_NAME_TOO_LONG stops the walk, so Clean is never reached and cannot
             // clear it.
             AddTable(f.db, u"Warned").SetCorrect(TYPEERR_SMALLER);
             AddTable(f.db, u"Broken").SetCorrect(TYPEERR_NAME_TOO_LONG);
             AddTable(f.db, u"Clean");
             AddSource(*f.qa, u"Warned");
             AddSource(*f.qa, u"Broken");
             AddSource(*f.qa, u"Clean");
         },
         TYPEERR_NAME_TOO_LONG, TYPEERR_NAME_TOO_LONG, 0},
        {"nested query with a missing source",
         [](Fixture& f) {
             // The nested query's missing source fails QA, and through QA it fails QB.
             auto nested = std::make_unique<CTestQueryInfo>();
             nested->SetDatabase(&f.db);
             AddSource(*nested, u"Nowhere");
             f.qa->SubQueries.push_back(std::move(nested));
         },
         1, 1, 0},
    };
    for (const CorrectCase& c : cases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        c.change(f);
        f.Link();
        EXPECT_EQ(f.qb->GetCorrect(), c.qb);
        EXPECT_EQ(f.qa->GetCorrect(), c.qa);
        // StoredCorrect reads the base-class value, so this checks the code recorded during the
        // walk, not the recomputed result.
        EXPECT_EQ(StoredCorrect(*f.qa), c.qaStored);
        // A selected query that passes ends with its checked flag set.
        if (c.qa == 0 && f.qa->GetSelected()) {
            EXPECT_EQ(f.qa->GetChecked(), 1);
        }
    }
}

TEST(QueryTest, StarSourceEndsCheckWithoutTouchingChecked) {
    Fixture f;
    f.qa->Sources.SetAt(u"*", u"");
    f.Link();
    // Clearing the flag first shows that the early end at a star source leaves the flag as it was.
    f.qa->SetChecked(0);
    EXPECT_EQ(f.qa->GetCorrect(), 0);
    EXPECT_EQ(f.qa->GetChecked(), 0);

    // Once deselected, the query's checked flag is cleared when it is asked, even though the star
    // source still ends the check.
    f.qa->SetSelected(0);
    f.qa->SetChecked(1);
    f.qa->GetCorrect();
    EXPECT_EQ(f.qa->GetChecked(), 0) << "an unselected query is reset before the check";
}

TEST(QueryTest, CheckSourcesOfAndLookups) {
    Fixture f;
    f.Link();
    // CheckSourcesOf checks the sources of the query it is given. QB's and the empty query's pass
    // with 0; an unknown source or a deselected table gives 1.
    EXPECT_EQ(f.qa->CheckSourcesOf(f.qb), 0);
    CTestQueryInfo empty;
    EXPECT_EQ(f.qa->CheckSourcesOf(&empty), 0);
    AddSource(*f.qb, u"Nowhere");
    EXPECT_EQ(f.qa->CheckSourcesOf(f.qb), 1);
    f.qb->Sources.RemoveKey(u"Nowhere");
    f.orders->SetSelected(0);
    CTestQueryInfo readsOrders;
    // The source value is set to the table's ID directly, as LinkSources would have done.
    readsOrders.Sources.SetAt(u"Orders", f.orders->GetID());
    EXPECT_EQ(f.qa->CheckSourcesOf(&readsOrders), 1) << "an unselected source";
    f.orders->SetSelected(1);

    EXPECT_EQ(f.qa->FindSource(u"orders"), f.orders);
    EXPECT_EQ(f.qa->FindSource(u"qb"), f.qb);
    EXPECT_EQ(f.qa->FindSourceByID(f.qb->GetID()), f.qb);
    // FindTableBySrcName finds only tables and FindQueryBySrcName only queries, so each misses a
    // name of the other kind.
    EXPECT_EQ(f.qa->FindTableBySrcName(u"QA"), nullptr);
    EXPECT_EQ(f.qa->FindQueryBySrcName(u"Orders"), nullptr);

    CTLSourceFildInfo* price = f.orders->GetFieldBySrcName(u"Price");
    EXPECT_EQ(f.qa->FindSourceField(u"Orders", u"price"), price);
    EXPECT_EQ(f.qa->FindSourceField(u"", u"Price"), price);
    EXPECT_EQ(f.qa->FindColumnInSources(u"ID"), f.orders->GetFieldBySrcName(u"ID"));
    EXPECT_EQ(f.qa->HasSourceColumn(u"Nothing"), 0);
    // For a column read through a field reference, GetFieldBySrcName returns the source column.
    // For an alias name it returns the alias itself, matched without regard to letter case.
    EXPECT_EQ(f.qa->GetFieldBySrcName(u"Price"), price) << "the column a field reference reads";
    EXPECT_EQ(f.qa->GetFieldBySrcName(u"cost"), f.qa->Aliases.Lookup(u"Cost")->get());
    EXPECT_EQ(f.qa->GetChecked(), 1) << "finding a column through an alias marks the query";
    // With QA unchecked, QB sees QA's alias. Once QA is checked, QB looks through it to the Orders
    // column.
    f.qa->SetChecked(0);
    EXPECT_EQ(f.qb->FindSourceField(u"QA", u"Cost"), f.qa->Aliases.Lookup(u"Cost")->get());
    f.qa->SetChecked(1);
    EXPECT_EQ(f.qb->FindSourceField(u"QA", u"Cost"), price)
        << "a checked query is looked through to the column";

    CTLQueryInfo* holder = nullptr;
    // The column name COST is matched without regard to letter case in QA, and holder receives QA.
    // Giving the alias name as the first argument also finds it, while giving both names empty
    // finds nothing.
    EXPECT_EQ(f.qb->FindFieldInNestedQueries(f.qb, u"", u"COST", &holder), 1);
    EXPECT_EQ(holder, f.qa);
    EXPECT_EQ(f.qb->FindFieldInNestedQueries(f.qb, u"cost", u"", nullptr), 1);
    EXPECT_EQ(f.qb->FindFieldInNestedQueries(f.qb, u"", u"", nullptr), 0);

    CTestQueryInfo orphan;
    AddSource(orphan, u"Orders");
    // The orphan has no database, so its source and column lookups return null, and its stored
    // code is 1 when checked below.
    EXPECT_EQ(orphan.FindSource(u"Orders"), nullptr) << "without a database nothing is found";
    EXPECT_EQ(orphan.FindSourceField(u"", u"Price"), nullptr);
    EXPECT_EQ(StoredCorrect(orphan), 1);
}

// Queries that read each other in a circle: every walk ends, and a query met
// again on the same path contributes nothing.
TEST(QueryTest, CyclesEndWalks) {
    CTestDatabaseInfo db;
    AddField(AddTable(db, u"Orders"), u"Price");
    CTestQueryInfo& self = AddQuery(db, u"Self");
    AddSource(self, u"Self");
    AddFieldRef(self, u"Self", u"Price");
    AddFieldRef(self, u"", u"Price");
    CTestQueryInfo& a = AddQuery(db, u"A");
    CTestQueryInfo& b = AddQuery(db, u"B");
    AddSource(a, u"B");
    AddSource(b, u"A");
    AddFieldRef(a, u"B", u"Price");
    AddFieldRef(b, u"A", u"Price");
    // Neither Self, A nor B offers Price or Other, so each reference can fail only after its walk
    // has come back around the circle.
    AddFieldRef(b, u"", u"Other");
    for (auto& q : db.Queries)
        q->LinkSources();

    for (CTLQueryInfo* q : {static_cast<CTLQueryInfo*>(&self), static_cast<CTLQueryInfo*>(&a),
                            static_cast<CTLQueryInfo*>(&b)}) {
        SCOPED_TRACE(U8(q->GetSrcName()));
        // Each query fails its check and every lookup returns null instead of recursing without
        // end.
        EXPECT_EQ(q->GetCorrect(), 1) << "columns no query in the circle offers";
        EXPECT_EQ(q->GetFieldBySrcName(u"Price"), nullptr);
        EXPECT_EQ(q->FindSourceField(u"", u"Price"), nullptr);
        EXPECT_EQ(q->FindColumnInSources(u"Price"), nullptr);
        EXPECT_EQ(q->FindFieldInNestedQueries(q, u"", u"Price"), 0);
        // Setting the flag makes FindSourceField look through the named query. For A it names B,
        // its source; for the others it names the query itself.
        q->SetChecked(1);
        EXPECT_EQ(q->FindSourceField(q->GetSrcName() == u"A" ? CString(u"B") : q->GetSrcName(), u"Price"),
                  nullptr);
    }

    // A circle of queries that are otherwise sound passes the check.
    CTestDatabaseInfo sound;
    CTestQueryInfo& x = AddQuery(sound, u"X");
    CTestQueryInfo& y = AddQuery(sound, u"Y");
    AddSource(x, u"Y");
    AddSource(y, u"X");
    x.LinkSources();
    y.LinkSources();
    EXPECT_EQ(x.GetCorrect(), 0);
    EXPECT_EQ(y.CheckSourcesOf(&x), 0);
}

// A reads B and C, both read D: D is walked twice, once on each path, and
// answers fully both times.
TEST(QueryTest, DiamondAnswersOnEveryPath) {
    CTestDatabaseInfo db;
    CTestTableInfo& orders = AddTable(db, u"Orders");
    AddField(orders, u"Price");
    AddField(orders, u"Qty");
    CTestQueryInfo& d = AddQuery(db, u"D");
    AddSource(d, u"Orders");
    AddFieldRef(d, u"Orders", u"Price");
    AddFieldRef(d, u"Orders", u"Qty");
    CTestQueryInfo& b = AddQuery(db, u"B");
    AddSource(b, u"D");
    AddFieldRef(b, u"D", u"Price");
    CTestQueryInfo& c = AddQuery(db, u"C");
    AddSource(c, u"D");
    AddFieldRef(c, u"D", u"Qty");
    CTestQueryInfo& a = AddQuery(db, u"A");
    AddSource(a, u"B");
    AddSource(a, u"C");
    AddFieldRef(a, u"B", u"Price");
    AddFieldRef(a, u"C", u"Qty");
    for (auto& q : db.Queries)
        q->LinkSources();

    // D was already met on the path through B, yet it still answers on the path through C. Queries
    // met before are tracked per path, not once for the whole walk.
    EXPECT_EQ(a.GetFieldBySrcName(u"Qty"), orders.GetFieldBySrcName(u"Qty"))
        << "found through C and D after D was walked through B";
    EXPECT_EQ(a.GetCorrect(), 0);
    // After A's check passes, D and C, which were walked on the way, carry checked flags of 1.
    EXPECT_EQ(d.GetChecked(), 1);
    EXPECT_EQ(c.GetChecked(), 1);
}

} // namespace
