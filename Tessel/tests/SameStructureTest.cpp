// Whether an index or foreign key the engine wants is one a destination
// table holds: by what it is, whatever the server calls it. The wanted side
// is described as the engine holds it (columns by field ID, names as the
// user gave them); the destination side as a server reads it back (columns
// by name, names folded to lower case, an index name of the server's own).
#include "SameStructure.h"
#include "CTLMSSQLDatabaseInfo.h"
#include "CTLMSSQLFieldInfo.h"
#include "CTLMSSQLForeignKeyInfo.h"
#include "CTLMSSQLIndexInfo.h"
#include "CTLMSSQLTableInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Names are given in their wanted case; Side::Name folds them to lower case on the server side.
struct Column {
    const char16_t* name;
    int order; // 1 ascending, 0 descending, -1 included
};

// A database of two tables, "Order Details" (OrderID, ProductID, Qty) and
// "Orders" (OrderID, Shipped), with names as `fold` gives them.
struct Side {
    // false builds the wanted side, with names as given and entries by field ID. true builds the
    // server side, with names lower-cased and entries by name. Both tables are made here, so each
    // test has both.
    explicit Side(bool lower) : Lower(lower) {
        Details = Table(u"Order Details", {u"OrderID", u"ProductID", u"Qty"});
        Orders = Table(u"Orders", {u"OrderID", u"Shipped"});
    }
    CString Name(const char16_t* name) const {
        CString text(name);
        if (Lower) text.MakeLower();
        return text;
    }
    // The table's fields are added in the given order. Ownership goes to Database, and the
    // returned raw pointer stays valid as long as this Side lives.
    CTLMSSQLTableInfo* Table(const char16_t* name, std::vector<const char16_t*> fields) {
        auto table = std::make_unique<CTLMSSQLTableInfo>();
        table->SetName(Name(name));
        for (const char16_t* field : fields) {
            auto made = std::make_unique<CTLMSSQLFieldInfo>();
            made->SetName(Name(field));
            table->AddField(std::move(made));
        }
        auto* raw = table.get();
        Database.AddTable(std::move(table));
        return raw;
    }
    // Read back from a server: entries by name; wanted: by field ID.
    CTLMSSQLIndexInfo* Index(CTLMSSQLTableInfo* table, const char16_t* name, std::vector<Column> columns,
                             int unique, int primary = 0) {
        auto index = std::make_unique<CTLMSSQLIndexInfo>();
        index->SetName(Name(name));
        index->SetUnique(unique);
        index->SetPrimaryKey(primary);
        for (const Column& column : columns) {
            // Each column name must be one of the table's fields. Both names go through Name, so
            // they match on either side.
            CTLFieldInfo* field = table->GetFieldByName(Name(column.name));
            // An included column (-1) is passed with 1 as its second argument and -1 as its last.
            // A key column passes its order (1 or 0) and 0. The server side passes an empty field
            // ID.
            auto entry = std::make_unique<CTLMSSQLIndexFieldInfo>(Lower ? CString() : field->GetID(),
                                                                  column.order < 0 ? 1 : column.order, 1,
                                                                  column.order < 0 ? -1 : 0);
            // The server side gets only the folded name, as a server read-back gives it.
            if (Lower) entry->FieldName = Name(column.name);
            index->Fields.push_back(std::move(entry));
        }
        auto* raw = index.get();
        table->AddIndex(std::move(index));
        return raw;
    }
    CTLMSSQLForeignKeyInfo* Key(CTLMSSQLTableInfo* table, const char16_t* name, CTLMSSQLTableInfo* referenced,
                                std::vector<std::pair<const char16_t*, const char16_t*>> pairs) {
        auto key = std::make_unique<CTLMSSQLForeignKeyInfo>();
        key->SetName(Name(name));
        key->SetRefTableName(referenced->GetName());
        // Only the wanted side refers to the referenced table by ID; the server side has just its
        // folded name.
        if (!Lower) key->SetRefTableID(referenced->GetID());
        for (const auto& [column, refColumn] : pairs) {
            auto entry = std::make_unique<CTLMSSQLForeignKeyFieldInfo>();
            if (Lower) {
                entry->FieldName = Name(column);
                entry->RefFieldName = Name(refColumn);
            } else {
                // The wanted side looks fields up by their unfolded names, matching its unfolded
                // tables.
                entry->FieldID = table->GetFieldByName(column)->GetID();
                entry->RefFieldID = referenced->GetFieldByName(refColumn)->GetID();
            }
            key->Fields.push_back(std::move(entry));
        }
        auto* raw = key.get();
        table->AddForeignKey(std::move(key));
        return raw;
    }

    bool Lower;
    CTLMSSQLDatabaseInfo Database;
    CTLMSSQLTableInfo* Details = nullptr;
    CTLMSSQLTableInfo* Orders = nullptr;
};

} // namespace

TEST(SameStructure, AnIndexIsItsColumnsInOrderWithDirectionAndUniqueness) {
    const std::vector<Column> wantedColumns = {{u"ProductID", 1}, {u"OrderID", 0}};
    const struct Case {
        const char* why;
        std::vector<Column> columns;
        int unique;
        bool same;
    } cases[] = {
        {"alike under the server's name", {{u"ProductID", 1}, {u"OrderID", 0}}, 0, true},
        {"an included column is not part of what it is",
         {{u"ProductID", 1}, {u"OrderID", 0}, {u"Qty", -1}},
         0,
         true},
        {"columns in another order", {{u"OrderID", 0}, {u"ProductID", 1}}, 0, false},
        {"another direction", {{u"ProductID", 1}, {u"OrderID", 1}}, 0, false},
        {"unique", {{u"ProductID", 1}, {u"OrderID", 0}}, 1, false},
        {"a column fewer", {{u"ProductID", 1}}, 0, false},
        {"a column more", {{u"ProductID", 1}, {u"OrderID", 0}, {u"Qty", 1}}, 0, false},
    };
    // Fresh Sides for each case keep indexes from earlier cases off the table. The wanted index is
    // "By Product" on ProductID ascending, then OrderID descending. The server name is unrelated,
    // so only columns, their order, direction and uniqueness decide.
    for (const Case& c : cases) {
        Side wanted(false), server(true);
        CTLMSSQLIndexInfo* index = wanted.Index(wanted.Details, u"By Product", wantedColumns, 0);
        server.Index(server.Details, u"by productorder details3f2a", c.columns, c.unique);
        EXPECT_EQ(samestructure::FindIndex(*wanted.Details, *index, *server.Details) != nullptr, c.same)
            << c.why;
    }
}

// Among alike indexes the one of the same name is taken (so a drop removes
// that one); a primary key is the table's primary key.
TEST(SameStructure, TheIndexOfTheSameNameIsPreferredAndAPrimaryKeyIsTheTables) {
    Side wanted(false), server(true);
    CTLMSSQLIndexInfo* index = wanted.Index(wanted.Details, u"Qty", {{u"Qty", 1}}, 0);
    // Two server indexes match by columns. FindIndex must return "qty", whose folded name equals
    // the wanted "Qty", even though "ix_other" was added first.
    server.Index(server.Details, u"ix_other", {{u"Qty", 1}}, 0);
    server.Index(server.Details, u"qty", {{u"Qty", 1}}, 0);
    CTLIndexInfo* found = samestructure::FindIndex(*wanted.Details, *index, *server.Details);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetName(), CString(u"qty"));

    CTLMSSQLIndexInfo* primary = wanted.Index(wanted.Details, u"PrimaryKey", {{u"OrderID", 1}}, 1, 1);
    // The server has no primary key yet, so nothing matches the wanted one.
    EXPECT_EQ(samestructure::FindIndex(*wanted.Details, *primary, *server.Details), nullptr);
    // This primary key covers OrderID and ProductID while the wanted one covers OrderID alone, yet
    // it matches: a primary key is found as the table's primary key, not by its columns.
    server.Index(server.Details, u"pk__order details_1234", {{u"OrderID", 1}, {u"ProductID", 1}}, 1, 1);
    EXPECT_NE(samestructure::FindIndex(*wanted.Details, *primary, *server.Details), nullptr);
}

TEST(SameStructure, AForeignKeyIsItsColumnsAndWhatTheyReferTo) {
    const struct Case {
        const char* why;
        std::vector<std::pair<const char16_t*, const char16_t*>> pairs;
        bool toOrders;
        bool same;
    } cases[] = {
        {"alike under another name", {{u"OrderID", u"OrderID"}}, true, true},
        {"another column", {{u"ProductID", u"OrderID"}}, true, false},
        {"another referenced column", {{u"OrderID", u"Shipped"}}, true, false},
        {"another referenced table", {{u"OrderID", u"OrderID"}}, false, false},
        {"a column more", {{u"OrderID", u"OrderID"}, {u"Qty", u"Shipped"}}, true, false},
    };
    for (const Case& c : cases) {
        Side wanted(false), server(true);
        CTLMSSQLForeignKeyInfo* key =
            wanted.Key(wanted.Details, u"OrdersOrder Details", wanted.Orders, {{u"OrderID", u"OrderID"}});
        // When toOrders is false, the server key refers back to Details itself. Its pair (OrderID,
        // OrderID) then matches by columns but not by the referenced table.
        server.Key(server.Details, u"ordersorder_details", c.toOrders ? server.Orders : server.Details,
                   c.pairs);
        EXPECT_EQ(samestructure::FindForeignKey(*wanted.Details, *key, *server.Details) != nullptr, c.same)
            << c.why;
    }
}
