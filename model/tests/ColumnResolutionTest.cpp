// Tests of column resolution: the resolved names, schema and flags that the
// field references of a query's clauses receive from the structure being
// written, including queries that read themselves or each other.
#include "QueryFixture.h"

namespace {

using namespace queryfixture;

// A query of another engine: those of engines 8 (MS SQL Server) and 9 do not
// look their unqualified columns up in the output of the queries they read.
class CServerQueryInfo : public CTLQueryInfo {
public:
    // Stores the engine that GetDBType reports, so resolution code that branches on the query's
    // engine sees this value instead of the test engine.
    explicit CServerQueryInfo(DBTypes type) : Type(type) {}
    DBTypes GetDBType() const override { return Type; }
    // The int argument is ignored; the copy keeps the same engine type, so a cloned query resolves
    // like the one it came from.
    CServerQueryInfo* Clone(int) const override { return new CServerQueryInfo(*this); }

private:
    DBTypes Type;
};

// The table Orders (written as orders_dst, its columns as *_dst) and the
// view V over it, which exposes Price under the alias Cost.
struct Structure {
    // Owns the tables and queries; orders and v point into it and stay valid only while this db
    // holds them.
    CTestDatabaseInfo db;
    CTestTableInfo* orders = nullptr;
    CTestQueryInfo* v = nullptr;

    // Each test reads the destination names set here, so schema dbo, orders_dst, id_dst,
    // price_dst, v_dst and cost_dst are what a resolved reference is expected to carry.
    Structure() {
        db.SchemaName = u"dbo";
        orders = &AddTable(db, u"Orders");
        orders->SetName(u"orders_dst");
        AddRenamedField(*orders, u"ID", u"id_dst");
        AddRenamedField(*orders, u"Price", u"price_dst");
        v = &AddQuery(db, u"V", u"v_dst");
        AddSource(*v, u"Orders");
        AddFieldRef(*v, u"Orders", u"Price");
        // V's only output column: Orders.Price with the select alias Cost, which is why lookups
        // through V's output answer with the name Cost.
        AddFieldItem(v->Clauses[0], u"Orders", u"Price", u"Cost");
        // Gives V a separate alias Cost over Price with its own destination name cost_dst, which
        // qualified references use when V's output does not offer the column.
        AddAlias(*v, u"Cost", u"Price", u"cost_dst");
    }
    // A query reading the given sources, added to the database and linked.
    CTLQueryInfo& Reader(std::initializer_list<const char16_t*> sources, CTLQueryInfo* query = nullptr) {
        // A caller that has already added its own query (such as a CServerQueryInfo) passes it in;
        // otherwise a query named Q is created.
        if (!query) query = &AddQuery(db, u"Q");
        for (const char16_t* s : sources)
            AddSource(*query, s);
        query->LinkSources();
        // The constructor never links V, so V's sources are linked here, before any test resolves
        // through it.
        v->LinkSources();
        return *query;
    }
};

// Unchecked downcast: the caller must know item i is a field item; at() throws std::out_of_range
// when i is past the end.
SelectItemField& Field(SelectItemList& list, size_t i) {
    return static_cast<SelectItemField&>(*list.at(i));
}

TEST(ColumnResolutionTest, QualifiedReferences) {
    Structure s;
    CTLQueryInfo& q = s.Reader({u"Orders"});
    SelectItemField& star = AddFieldItem(q.Clauses[0], u"Orders", u"*");
    SelectItemField& starChild = AddFieldItem(star.Items, u"Orders", u"Price");
    SelectItemField& price = AddFieldItem(q.Clauses[0], u"Orders", u"Price");
    // Only the table Orders is read and no query source can offer Price, so X.Price stays
    // unresolved and the values preset here must survive.
    SelectItemField& missing = AddFieldItem(q.Clauses[0], u"X", u"Price");
    missing.SetResolvedTable(u"kept_table");
    missing.SetResolvedField(u"kept_field");
    // An empty column name refers to the whole source, which receives the table's destination name
    // and schema but no field.
    SelectItemField& whole = AddFieldItem(q.Clauses[2], u"Orders", u"");
    SelectItemField& wholeMissing = AddFieldItem(q.Clauses[3], u"Nowhere", u"");

    q.ResolveAllColumns();

    EXPECT_EQ(U8(star.GetResolvedTable()), "orders_dst");
    EXPECT_EQ(U8(star.Text), "*");
    EXPECT_EQ(U8(starChild.GetResolvedTable()), "") << "children of a star reference are not resolved";

    EXPECT_EQ(U8(price.GetResolvedTable()), "orders_dst");
    EXPECT_EQ(U8(price.GetResolvedField()), "price_dst");
    EXPECT_EQ(U8(price.GetSchema()), "dbo");
    // A table column is not an alias, so the reference is not marked dependent.
    EXPECT_EQ(price.Dependent, 0);

    EXPECT_EQ(U8(missing.GetResolvedTable()), "kept_table");
    EXPECT_EQ(U8(missing.GetResolvedField()), "kept_field");

    EXPECT_EQ(U8(whole.GetResolvedTable()), "orders_dst");
    EXPECT_EQ(U8(whole.GetSchema()), "dbo");
    EXPECT_EQ(U8(wholeMissing.GetResolvedTable()), "");

    // Set against the next test, where the same X.Price is answered by V and the count drops to 0.
    EXPECT_EQ(StoredCorrect(q), 1) << "X and Nowhere are missing";
}

TEST(ColumnResolutionTest, QualifiedReferencesBesideAQuerySource) {
    Structure s;
    CTLQueryInfo& q = s.Reader({u"Orders", u"V"});
    // Listing Orders in Clauses[1] does not stop V.Price from being answered through V's output.
    AddFieldItem(q.Clauses[1], u"Orders", u"");
    SelectItemField& throughView = AddFieldItem(q.Clauses[0], u"V", u"Price");
    SelectItemField& aliasOfView = AddFieldItem(q.Clauses[0], u"V", u"Cost");
    SelectItemField& unknownQualifier = AddFieldItem(q.Clauses[0], u"X", u"Price");

    q.ResolveAllColumns();

    // Through the output of the view: its select item's alias is the name.
    EXPECT_EQ(U8(throughView.GetResolvedTable()), "V");
    // The table is the source name V, not v_dst, and the field is the output item's alias, not
    // price_dst.
    EXPECT_EQ(U8(throughView.GetResolvedField()), "Cost");
    EXPECT_EQ(U8(throughView.GetSchema()), "dbo");
    EXPECT_EQ(U8(Field(s.v->Clauses[0], 0).GetResolvedField()), "price_dst")
        << "the found output column was resolved in its own query";

    // Not an output column of the view, but one of its aliases.
    EXPECT_EQ(U8(aliasOfView.GetResolvedTable()), "v_dst");
    EXPECT_EQ(U8(aliasOfView.GetResolvedField()), "cost_dst");
    // Resolving through V's alias rather than its output marks the reference dependent.
    EXPECT_EQ(aliasOfView.Dependent, 1);

    // An unknown qualifier is taken as any query source offering the column.
    EXPECT_EQ(U8(unknownQualifier.GetResolvedTable()), "V");
    EXPECT_EQ(U8(unknownQualifier.GetResolvedField()), "Cost");
    EXPECT_EQ(StoredCorrect(q), 0);
}

TEST(ColumnResolutionTest, QualifiedReferencesThroughAliasesOfQueriesRead) {
    struct Case {
        const char* why;
        const char16_t* table;
        const char16_t* column;
        const char* resolvedTable;
        const char* resolvedField;
        // Both sources are cleared before resolving, so this names the one source that resolution
        // itself marked.
        const char16_t* checked; // the source marked checked afterwards
    };
    const Case cases[] = {
        {"the qualifier names an alias of V: V stands in for the source and the column is looked up "
         "over all sources",
         u"cost_dst", u"ID", "v_dst", "id_dst", u"V"},
        {"the column names no column of Orders but an alias of V: V stands in for the column", u"Orders",
         u"cost_dst", "orders_dst", "v_dst", u"Orders"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Structure s;
        CTLQueryInfo& q = s.Reader({u"Orders", u"V"});
        SelectItemField& item = AddFieldItem(q.Clauses[0], c.table, c.column);
        // Cleared here so a checked flag after resolution can only come from ResolveAllColumns.
        s.db.GetTableBySrcName(u"Orders")->SetChecked(0);
        s.v->SetChecked(0);
        q.ResolveAllColumns();
        EXPECT_EQ(U8(item.GetResolvedTable()), c.resolvedTable);
        EXPECT_EQ(U8(item.GetResolvedField()), c.resolvedField);
        EXPECT_EQ(U8(item.GetSchema()), "dbo");
        // Even when V supplies the table or field name, the reference is not marked as an alias.
        EXPECT_EQ(item.Dependent, 0) << "a query standing in is no alias";
        EXPECT_EQ(StoredCorrect(q), 0);
        EXPECT_EQ(q.FindSource(c.checked)->GetChecked(), 1);
    }
}

TEST(ColumnResolutionTest, UnqualifiedReferences) {
    struct Case {
        const char* why;
        int engine; // 0: the test engine
        const char16_t* source;
        const char16_t* tableAlias;
        const char16_t* column;
        const char* resolvedTable;
        const char* resolvedField;
        // The reference's source field after resolution; it is rewritten to the destination name
        // when a table column answers.
        const char* srcFieldAfter;
    };
    // Trace of the first two cases: the test engine finds Price as V's output item aliased Cost,
    // giving V/Cost and keeping source field Price; engine 8 skips V's output, reaches Orders'
    // column and gets price_dst, which also replaces the source field.
    const Case cases[] = {
        {"alias of a query source", 0, u"V", u"", u"Price", "V", "Cost", "Price"},
        {"SQL Server queries skip query outputs", 8, u"V", u"", u"Price", "", "price_dst", "price_dst"},
        {"so do queries of engine 9", 9, u"V", u"", u"Price", "", "price_dst", "price_dst"},
        {"Azure SQL queries do not", 20, u"V", u"", u"Price", "V", "Cost", "Price"},
        {"column of a table source", 0, u"Orders", u"", u"Price", "", "price_dst", "price_dst"},
        {"table alias keeps the column name", 0, u"Orders", u"O", u"Price", "O", "Price", "Price"},
        {"unknown column", 0, u"Orders", u"", u"Nothing", "", "Nothing", "Nothing"},
        {"unknown column with table alias", 0, u"Orders", u"O", u"Nothing", "O", "Nothing", "Nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Structure s;
        CTLQueryInfo* query = nullptr;
        // Non-zero engines need a CServerQueryInfo; it is added to db first so Reader uses it
        // rather than creating Q.
        if (c.engine != 0) {
            auto server = std::make_unique<CServerQueryInfo>(static_cast<DBTypes>(c.engine));
            // Same name as the query Reader would create, so the cases differ only in engine.
            server->SetSrcName(u"Q");
            query = server.get();
            // db takes ownership; query still points at the object db now holds.
            s.db.AddQuery(std::move(server));
        }
        CTLQueryInfo& q = s.Reader({c.source}, query);
        SelectItemField& item = AddFieldItem(q.Clauses[0], u"", c.column);
        // An empty alias means none; with an alias, the alias becomes the resolved table and the
        // column name is kept.
        item.SetTableAlias(c.tableAlias);
        q.ResolveAllColumns();
        EXPECT_EQ(U8(item.GetResolvedTable()), c.resolvedTable);
        EXPECT_EQ(U8(item.GetResolvedField()), c.resolvedField);
        EXPECT_EQ(U8(item.GetSrcField()), c.srcFieldAfter);
    }
}

TEST(ColumnResolutionTest, CheckedFieldDropsChildren) {
    const struct {
        const char16_t* checkField;
        const char16_t* tableAlias;
        size_t childrenAfter;
        const char* why;
    } cases[] = {
        {u"Price", u"O", 0, "known column and table alias"},
        {u"Price", u"", 2, "no table alias"},
        {u"Nothing", u"O", 2, "unknown column"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Structure s;
        CTLQueryInfo& q = s.Reader({u"Orders"});
        auto item = std::make_unique<SelectItemField>();
        item->Kind = 10;
        item->SetCheckField(c.checkField);
        item->SetTableAlias(c.tableAlias);
        item->AddItem(MakeItem(u"first"));
        item->AddItem(MakeItem(u"second"));
        // Taken before the move, since item is empty afterwards and the clause owns the object.
        SelectItem* raw = item.get();
        q.Clauses[0].push_back(std::move(item));
        q.ResolveAllColumns();
        EXPECT_EQ(raw->Items.size(), c.childrenAfter);
    }
}

TEST(ColumnResolutionTest, SearchesEnterCallsOnlyWhenAsked) {
    Structure s;
    CTLQueryInfo& q = s.Reader({u"Orders"});
    const struct {
        int kind;
        const char16_t* name;
        int intoAll;
        bool found;
        const char* why;
    } cases[] = {
        {4, u"SUM", 0, false, "a call is not searched"},
        {4, u"ALIAS", 0, true, "an ALIAS marker is searched"},
        {4, u"alias", 0, false, "the marker is exact"},
        {6, u"SUM", 0, false, "a sub-query item is not searched"},
        {4, u"SUM", 1, true, "searching everything enters calls"},
        {3, u"SUM", 0, true, "plain nodes are searched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SelectItemList list;
        // The field sits under a node of the given kind and name, so it is found only if the
        // search enters that node.
        list.push_back(MakeItem(u"", c.kind, c.name));
        SelectItemField& inner = AddFieldItem(list[0]->Items, u"Orders", u"Price");
        // The lower-case price still matches the inner Price wherever the node is entered, while
        // the ALIAS marker must match exactly.
        auto reference = MakeField(u"", u"price");
        SelectItemField* found = nullptr;
        // On a match, found points at the matching field item and that item is resolved in place.
        CString result = q.ResolveColumnSourceInList(list, reference.get(), found, 1, c.intoAll);
        EXPECT_EQ(!result.IsEmpty(), c.found);
        EXPECT_EQ(found, c.found ? &inner : nullptr);
        if (c.found) {
            EXPECT_EQ(U8(inner.GetResolvedField()), "price_dst") << "a found item is resolved";
        }
    }

    // By qualifier: the first item whose table matches.
    SelectItemList sourceList;
    // Other does not match; orders matches the qualifier Orders despite the case difference.
    AddFieldItem(sourceList, u"Other", u"");
    AddFieldItem(sourceList, u"orders", u"");
    auto reference = MakeField(u"Orders", u"Price");
    SelectItemField* found = nullptr;
    // The result is spelled Orders, not as the matching item's orders, and no field item is handed
    // back.
    EXPECT_EQ(U8(q.ResolveColumnSourceInList(sourceList, reference.get(), found, 0, 1)), "Orders");
    EXPECT_EQ(found, nullptr);
}

TEST(ColumnResolutionTest, SourceListDecidesBetweenTableAndQueryOutput) {
    const struct {
        bool listed;
        const char* table;
        const char* field;
        const char* why;
    } cases[] = {
        {true, "orders_dst", "price_dst", "Orders in the source list owns the column"},
        {false, "V", "Cost", "otherwise a query source offering the column answers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Structure s;
        CTLQueryInfo& q = s.Reader({u"Orders", u"V"});
        if (c.listed) AddFieldItem(q.Clauses[1], u"Orders", u"");
        SelectItemField& item = AddFieldItem(q.Clauses[0], u"Orders", u"Price");
        // Membership is checked before resolving: Orders listed in Clauses[1] gives 1.
        EXPECT_EQ(q.IsColumnOfSourceList(&item), c.listed ? 1 : 0);
        q.ResolveAllColumns();
        EXPECT_EQ(U8(item.GetResolvedTable()), c.table);
        EXPECT_EQ(U8(item.GetResolvedField()), c.field);
    }
}

// A query that reads itself, and two that read each other: resolution ends,
// and what only the circle could answer stays unresolved.
TEST(ColumnResolutionTest, SelfReferringQueries) {
    Structure s;
    CTestQueryInfo& self = AddQuery(s.db, u"Self");
    AddSource(self, u"Self");
    self.LinkSources();
    SelectItemField& qualified = AddFieldItem(self.Clauses[0], u"Self", u"Price");
    SelectItemField& unqualified = AddFieldItem(self.Clauses[0], u"", u"Price");
    AddFieldItem(self.Clauses[1], u"Self", u"");
    SelectItemField& star = AddFieldItem(self.Clauses[2], u"", u"*");
    self.ResolveAllColumns();
    // Only Self itself could answer Self.Price, so it stays empty instead of looping.
    EXPECT_EQ(U8(qualified.GetResolvedTable()), "");
    EXPECT_EQ(U8(qualified.GetResolvedField()), "");
    // Unqualified Price and the star keep their own text as the field.
    EXPECT_EQ(U8(unqualified.GetResolvedField()), "Price");
    EXPECT_EQ(U8(star.GetResolvedField()), "*");
    EXPECT_EQ(StoredCorrect(self), 1);

    CTestQueryInfo& a = AddQuery(s.db, u"A");
    CTestQueryInfo& b = AddQuery(s.db, u"B");
    AddSource(a, u"B");
    AddSource(b, u"A");
    a.LinkSources();
    b.LinkSources();
    SelectItemField& aItem = AddFieldItem(a.Clauses[0], u"B", u"Price");
    SelectItemField& bItem = AddFieldItem(b.Clauses[0], u"A", u"Price");
    AddFieldItem(a.Clauses[0], u"", u"*");
    AddFieldItem(b.Clauses[0], u"", u"*");
    // No source of A offers Cost.
    AddFieldItem(a.Clauses[0], u"", u"Cost");
    a.ResolveAllColumns();
    b.ResolveAllColumns();
    // A's reference is found as B's output column, whose own reference back
    // to A cannot be answered while A is being resolved.
    EXPECT_EQ(U8(aItem.GetResolvedTable()), "B");
    EXPECT_EQ(U8(aItem.GetResolvedField()), "Price");
    EXPECT_EQ(U8(bItem.GetResolvedTable()), "A");
    EXPECT_EQ(U8(bItem.GetResolvedField()), "Price");

    // A driver may start with a single list instead of the whole query.
    CTestQueryInfo& c = AddQuery(s.db, u"C");
    AddSource(c, u"C");
    c.LinkSources();
    AddFieldItem(c.Clauses[0], u"C", u"Price");
    // Starting from one list still ends the circle and leaves the same single reference
    // unresolved.
    c.ResolveItemList(c.Clauses[0]);
    EXPECT_EQ(StoredCorrect(c), 1);
}

// A reads B and C, both read D: D's output column is resolved on both paths.
TEST(ColumnResolutionTest, DiamondResolvesOnEveryPath) {
    Structure s;
    // Added after the Structure is built; Total exists only in Orders, so total_dst must travel
    // from D up to A.
    AddRenamedField(*s.orders, u"Total", u"total_dst");
    CTestQueryInfo& d = AddQuery(s.db, u"D");
    AddSource(d, u"Orders");
    SelectItemField& dItem = AddFieldItem(d.Clauses[0], u"Orders", u"Total");
    CTestQueryInfo& b = AddQuery(s.db, u"B");
    AddSource(b, u"D");
    SelectItemField& bItem = AddFieldItem(b.Clauses[0], u"D", u"Total");
    CTestQueryInfo& c = AddQuery(s.db, u"C");
    AddSource(c, u"D");
    SelectItemField& cItem = AddFieldItem(c.Clauses[0], u"D", u"Total");
    CTestQueryInfo& a = AddQuery(s.db, u"A");
    AddSource(a, u"B");
    AddSource(a, u"C");
    SelectItemField& viaB = AddFieldItem(a.Clauses[0], u"B", u"Total");
    SelectItemField& viaC = AddFieldItem(a.Clauses[0], u"C", u"Total");
    // Linked only after every query exists, V included, so each source name finds its query.
    for (auto& q : s.db.Queries)
        q->LinkSources();

    a.ResolveAllColumns();
    // D is reached through both B and C; its item is resolved even though the second path arrives
    // after the first.
    EXPECT_EQ(U8(dItem.GetResolvedField()), "total_dst");
    for (SelectItemField* item : {&bItem, &cItem}) {
        EXPECT_EQ(U8(item->GetResolvedTable()), "D");
        EXPECT_EQ(U8(item->GetResolvedField()), "total_dst");
    }
    // Each reference names the query A reads, while the field carries D's destination name through
    // that path.
    EXPECT_EQ(U8(viaB.GetResolvedTable()), "B");
    EXPECT_EQ(U8(viaB.GetResolvedField()), "total_dst");
    EXPECT_EQ(U8(viaC.GetResolvedTable()), "C");
    EXPECT_EQ(U8(viaC.GetResolvedField()), "total_dst");
    EXPECT_EQ(StoredCorrect(b), 0);
    EXPECT_EQ(StoredCorrect(c), 0);
    EXPECT_EQ(StoredCorrect(a), 0);
}

} // namespace
