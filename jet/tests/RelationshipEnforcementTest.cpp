// Referential integrity on writes: a database built by the engine with
// relationships of every rule (cascade delete, cascade update, cascade to
// NULL, none, not enforced, a two-column key, a table referring to itself,
// two tables referring to each other), and copies of the Access samples with
// the relationships Access made (a cascade-delete chain of three system
// tables, cascade update, refusals). Each scenario ends with the consistency
// check, and the rows are read back by this engine, mdbtools and mdb-reader.
// Relies on: jet/Database.h, NewDatabase.h (the built database), the facade
// (jet/ado), CheckClean.h, ReadBack.h, GoogleTest.
#include "CheckClean.h"
#include "Database.h"
#include "DatabaseImpl.h"
#include "NewDatabase.h"
#include "ReadBack.h"
#include "TempFolder.h"
#include "WriteScratch.h"
#include "ado/AdoRecordset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace jet::testing;
using jet::Value;

Value num(std::int64_t n) {
    return Value{n};
}
Value text(const std::string& s) {
    return Value{jet::fromUtf8(s)};
}

// A table's rows as "v|v|...", NULL as "NULL", sorted.
std::vector<std::string> rowLines(jet::Database& db, const std::string& table) {
    std::vector<std::string> out;
    auto cursor = db.openCursor(table);
    const std::size_t n = db.tableDef(table).columns.size();
    while (cursor->next()) {
        std::string line;
        for (std::size_t i = 0; i < n; ++i) {
            const Value& v = cursor->value(i);
            line += (i ? "|" : "") + (v.isNull() ? std::string("NULL") : v.toText());
        }
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> rowLines(const std::string& path, const std::string& table) {
    auto db = jet::Database::open(path);
    return rowLines(*db, table);
}

// The rows as mdb-export prints them (whole numbers plain, text quoted, NULL
// empty): for tables of Long and Text columns.
std::vector<std::string> asExported(jet::Database& db, const std::string& table) {
    std::vector<std::string> out;
    auto cursor = db.openCursor(table);
    const jet::TableDef& def = db.tableDef(table);
    while (cursor->next()) {
        std::string line;
        for (std::size_t i = 0; i < def.columns.size(); ++i) {
            const Value& v = cursor->value(i);
            if (i) line += ",";
            if (v.isNull()) continue;
            const bool isText = def.columns[i].type() == jet::ColumnType::Text;
            line += isText ? "\"" + v.toText() + "\"" : v.toText();
        }
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The other readers read the table as we do, and the file is consistent.
void expectReadersAgree(const std::string& path, const std::vector<std::string>& tables) {
    expectClean(path);
    for (const std::string& t : tables) {
        SCOPED_TRACE("table " + t);
        if (haveMdbTools()) {
            auto db = jet::Database::open(path);
            EXPECT_EQ(mdbExport(path, t), asExported(*db, t));
        }
        EXPECT_EQ(differenceFromMdbReader(path, t), "");
    }
}

// The one row whose `column` holds `value`.
jet::RowLocation rowWhere(jet::Database& db, const std::string& table, const std::string& column,
                          const Value& value) {
    const jet::KeyLookup found = db.findRows(table, {{column, value}});
    if (found.rows.size() != 1)
        throw std::runtime_error(table + "." + column + ": " + std::to_string(found.rows.size()) + " rows");
    return found.rows[0];
}

// The row with `values[column]` changed.
void setColumn(jet::Database& db, const std::string& table, const std::string& keyColumn, const Value& key,
               const std::string& column, const Value& value) {
    const jet::RowLocation at = rowWhere(db, table, keyColumn, key);
    std::vector<Value> values = db.readRow(table, at);
    values.at(static_cast<std::size_t>(db.tableDef(table).column(column)->position)) = value;
    db.updateRow(table, at, values);
}

void deleteWhere(jet::Database& db, const std::string& table, const std::string& column, const Value& value) {
    db.deleteRow(table, rowWhere(db, table, column, value));
}

// ---- the built database ------------------------------------------------------

jet::IndexColumn keyColumn(int number) {
    jet::IndexColumn c;
    c.columnNumber = number;
    return c;
}

// A table of Long columns (Text where the name is in `texts`), the first
// its primary key, each further index over the columns numbered.
jet::FileTableSpec table(const std::string& name, const std::vector<std::string>& columns,
                         const std::vector<std::vector<int>>& indexes,
                         const std::vector<std::vector<Value>>& rows,
                         const std::vector<std::string>& texts = {}) {
    jet::FileTableSpec t;
    t.name = name;
    for (const std::string& c : columns) {
        const bool isText = std::find(texts.begin(), texts.end(), c) != texts.end();
        t.columns.push_back(isText ? jet::Column(c, jet::ColumnType::Text, 2 * 10)
                                   : jet::Column(c, jet::ColumnType::Long));
    }
    t.indexes.push_back(jet::FileIndexSpec{"PrimaryKey", {keyColumn(0)}, true, true, false, true});
    for (const std::vector<int>& ix : indexes) {
        jet::FileIndexSpec i;
        for (int n : ix) {
            i.name += columns[static_cast<std::size_t>(n)];
            i.columns.push_back(keyColumn(n));
        }
        t.indexes.push_back(i);
    }
    t.rows = rows;
    return t;
}

struct Rel {
    const char* name;
    std::uint32_t grbit;
    const char* child;
    std::vector<const char*> columns;
    const char* parent;
    std::vector<const char*> referenced;
};

constexpr std::uint32_t kCascadeUpdates = 0x100, kCascadeDeletes = 0x1000, kCascadeNull = 0x2000,
                        kNotEnforced = 0x2;

// Adds the rows of MSysRelationships that describe `rels` (one a column pair).
void addRelationships(const std::string& path, const std::vector<Rel>& rels) {
    auto db = openForWriting(path);
    const jet::TableDef& def = db->tableDef("MSysRelationships");
    const auto at = [&](const char* name) { return static_cast<std::size_t>(def.column(name)->position); };
    for (const Rel& r : rels)
        for (std::size_t i = 0; i < r.columns.size(); ++i) {
            std::vector<Value> row(def.columns.size());
            row[at("szRelationship")] = text(r.name);
            row[at("grbit")] = num(r.grbit);
            row[at("ccolumn")] = num(static_cast<std::int64_t>(r.columns.size()));
            row[at("icolumn")] = num(static_cast<std::int64_t>(i));
            row[at("szObject")] = text(r.child);
            row[at("szColumn")] = text(r.columns[i]);
            row[at("szReferencedObject")] = text(r.parent);
            row[at("szReferencedColumn")] = text(r.referenced[i]);
            db->insertRow("MSysRelationships", row);
        }
}

const Value null{};

// Customers, their orders (by Id, and by Region + Code: two columns), the
// orders' lines (cascade update and delete), notes (cascade to NULL) and
// audits (no cascade); Misc refers to customers without enforcing it; Emp
// refers to itself (cascade delete, a boss cycle 5 <-> 6 among the rows);
// A and B refer to each other one to one (cascade updates both ways).
const std::vector<std::string> kShopTables = {"Customer", "Orders", "Line", "Note", "Audit",
                                              "Misc",     "Emp",    "A",    "B"};

std::string buildShop(const fs::path& dir, jet::Format format) {
    const std::vector<jet::FileTableSpec> tables = {
        table("Customer", {"Id", "Region", "Code"}, {{1, 2}},
              {{num(1), text("North"), num(1)},
               {num(2), text("South"), num(2)},
               {num(3), text("East"), num(3)}},
              {"Region"}),
        table("Orders", {"Id", "Customer", "Region", "Code"}, {{1}, {2, 3}},
              {{num(10), num(1), text("North"), num(1)},
               {num(11), num(1), null, null},
               {num(20), num(2), text("South"), num(2)},
               {num(30), num(3), text("East"), num(3)}},
              {"Region"}),
        table("Line", {"Id", "OrderId"}, {{1}},
              {{num(100), num(10)}, {num(101), num(10)}, {num(110), num(11)}, {num(200), num(20)}}),
        table("Note", {"Id", "OrderId"}, {{1}}, {{num(500), num(10)}, {num(501), num(30)}}),
        table("Audit", {"Id", "OrderId"}, {{1}}, {{num(900), num(20)}}),
        table("Misc", {"Id", "X"}, {}, {{num(1), num(7)}}),
        table("Emp", {"Id", "Boss"}, {{1}},
              {{num(1), null},
               {num(2), num(1)},
               {num(3), num(2)},
               {num(4), num(2)},
               {num(5), num(6)},
               {num(6), num(5)}}),
        table("A", {"K"}, {}, {{num(1)}}),
        table("B", {"K"}, {}, {{num(1)}}),
    };
    const std::string path = (dir / (format == jet::Format::Jet4 ? "shop.mdb" : "shop.accdb")).string();
    const std::vector<std::uint8_t> bytes = jet::newDatabaseImage(format, {}, 45000.0, tables);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    addRelationships(
        path,
        {
            {"CustomerOrders", kCascadeUpdates | kCascadeDeletes, "Orders", {"Customer"}, "Customer", {"Id"}},
            {"RegionOrders", 0, "Orders", {"Region", "Code"}, "Customer", {"Region", "Code"}},
            {"OrdersLine", kCascadeUpdates | kCascadeDeletes, "Line", {"OrderId"}, "Orders", {"Id"}},
            {"OrdersNote", kCascadeNull, "Note", {"OrderId"}, "Orders", {"Id"}},
            {"OrdersAudit", 0, "Audit", {"OrderId"}, "Orders", {"Id"}},
            {"CustomerMisc", kNotEnforced, "Misc", {"X"}, "Customer", {"Id"}},
            {"EmpBoss", kCascadeDeletes, "Emp", {"Boss"}, "Emp", {"Id"}},
            {"AB", kCascadeUpdates, "B", {"K"}, "A", {"K"}},
            {"BA", kCascadeUpdates, "A", {"K"}, "B", {"K"}},
        });
    return path;
}

const jet::Format kFormats[] = {jet::Format::Jet4, jet::Format::Ace12};

// A refused change names its relationship and both tables and leaves the
// file exactly as it was; an accepted one is kept. Run in order on one file.
TEST(JetIntegrity, RowChangesAreRefusedOrKeptAsTheRelationshipsSay) {
    using Op = std::function<void(jet::Database&)>;
    struct Case {
        const char* what;
        Op op;
        std::vector<std::string> refusal; // empty: accepted
    };
    const std::vector<Case> cases = {
        {"insert of an orphan",
         [](jet::Database& db) {
             db.insertRow("Orders", {num(40), num(99), null, null});
         },
         {"relationship 'CustomerOrders'", "table 'Orders'", "table 'Customer'", "Customer = 99"}},
        {"update to an orphan",
         [](jet::Database& db) { setColumn(db, "Line", "Id", num(200), "OrderId", num(99)); },
         {"relationship 'OrdersLine'", "table 'Line'", "table 'Orders'", "OrderId = 99"}},
        {"delete of a referenced row, no cascade (after cascading to its lines)",
         [](jet::Database& db) { deleteWhere(db, "Orders", "Id", num(20)); },
         {"relationship 'OrdersAudit'", "table 'Orders'", "table 'Audit'", "cannot be deleted"}},
        {"key change of a referenced row under cascade to NULL (a delete rule)",
         [](jet::Database& db) { setColumn(db, "Orders", "Id", num(30), "Id", num(31)); },
         {"relationship 'OrdersNote'", "table 'Orders'", "table 'Note'", "cannot change"}},
        {"two-column key matching no row",
         [](jet::Database& db) {
             db.insertRow("Orders", {num(41), num(1), text("North"), num(2)});
         },
         {"relationship 'RegionOrders'", "Region = 'North', Code = 2"}},
        {"two-column key change of a referenced row, no cascade",
         [](jet::Database& db) { setColumn(db, "Customer", "Id", num(3), "Region", text("Far East")); },
         {"relationship 'RegionOrders'", "table 'Customer'", "table 'Orders'", "cannot change"}},
        {"a refusal deep in a cascade: customer -> order -> audit",
         [](jet::Database& db) { deleteWhere(db, "Customer", "Id", num(2)); },
         {"relationship 'OrdersAudit'", "table 'Audit'"}},
        {"two-column key with a NULL is not checked",
         [](jet::Database& db) {
             db.insertRow("Orders", {num(42), num(1), text("West"), null});
         },
         {}},
        {"text keys match as Access compares them (case does not matter)",
         [](jet::Database& db) {
             db.insertRow("Orders", {num(43), num(2), text("SOUTH"), num(2)});
         },
         {}},
        {"a relationship that is not enforced is not checked",
         [](jet::Database& db) {
             db.insertRow("Misc", {num(2), num(12345)});
         },
         {}},
        {"a child row whose key is unchanged is not checked again",
         [](jet::Database& db) { setColumn(db, "Line", "Id", num(200), "Id", num(201)); },
         {}},
        {"a row referring to itself",
         [](jet::Database& db) {
             db.insertRow("Emp", {num(7), num(7)});
         },
         {}},
    };
    for (jet::Format format : kFormats) {
        tessel::testing::TempFolder dir;
        const std::string path = buildShop(dir.dir(), format);
        SCOPED_TRACE(path);
        expectClean(path);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const auto before = readFile(path);
            {
                auto db = openForWriting(path);
                try {
                    c.op(*db);
                    EXPECT_TRUE(c.refusal.empty()) << "accepted";
                } catch (const jet::Error& e) {
                    ASSERT_FALSE(c.refusal.empty()) << e.what();
                    EXPECT_EQ(e.kind(), jet::ErrorKind::Integrity) << e.what();
                    for (const std::string& part : c.refusal)
                        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
                }
            }
            if (!c.refusal.empty()) {
                EXPECT_EQ(readFile(path), before) << "a refused change wrote something";
            }
        }
        expectReadersAgree(path, kShopTables);
        EXPECT_EQ(rowLines(path, "Orders"),
                  (std::vector<std::string>{"10|1|North|1", "11|1|NULL|NULL", "20|2|South|2", "30|3|East|3",
                                            "42|1|West|NULL", "43|2|SOUTH|2"}));
        EXPECT_EQ(rowLines(path, "Line"), (std::vector<std::string>{"100|10", "101|10", "110|11", "201|20"}));
    }
}

// Cascade delete along a chain (customer -> orders -> lines), cascade to
// NULL on the way (notes), a non-cascading relationship whose child rows the
// cascade removes anyway (Region + Code of the same orders), and cycles
// among the rows of a table referring to itself.
TEST(JetIntegrity, CascadeDeletesFollowChainsAndEndOnCycles) {
    for (jet::Format format : kFormats) {
        tessel::testing::TempFolder dir;
        const std::string path = buildShop(dir.dir(), format);
        SCOPED_TRACE(path);
        {
            auto db = openForWriting(path);
            deleteWhere(*db, "Customer", "Id", num(1));
            deleteWhere(*db, "Emp", "Id", num(1)); // a tree: 1 <- 2 <- {3, 4}
            deleteWhere(*db, "Emp", "Id", num(5)); // a cycle: 5 <-> 6
        }
        EXPECT_EQ(rowLines(path, "Customer"), (std::vector<std::string>{"2|South|2", "3|East|3"}));
        EXPECT_EQ(rowLines(path, "Orders"), (std::vector<std::string>{"20|2|South|2", "30|3|East|3"}));
        EXPECT_EQ(rowLines(path, "Line"), (std::vector<std::string>{"200|20"}));
        EXPECT_EQ(rowLines(path, "Note"), (std::vector<std::string>{"500|NULL", "501|30"}));
        EXPECT_EQ(rowLines(path, "Emp"), std::vector<std::string>{});
        expectReadersAgree(path, kShopTables);
    }
}

// Cascade update: a customer's new Id reaches its orders, an order's new Id
// its lines; a one-to-one pair referring to each other moves both keys once.
// Inside an explicit transaction, a later refusal takes back only its own
// change.
TEST(JetIntegrity, CascadeUpdatesCarryNewKeys) {
    for (jet::Format format : kFormats) {
        tessel::testing::TempFolder dir;
        const std::string path = buildShop(dir.dir(), format);
        SCOPED_TRACE(path);
        {
            auto db = openForWriting(path);
            db->beginTransaction();
            setColumn(*db, "Customer", "Id", num(2), "Id", num(22));
            setColumn(*db, "Orders", "Id", num(11), "Id", num(12));
            setColumn(*db, "A", "K", num(1), "K", num(2));
            EXPECT_THROW(deleteWhere(*db, "Orders", "Id", num(20)), jet::Error); // audited
            db->commit();
        }
        EXPECT_EQ(rowLines(path, "Customer"),
                  (std::vector<std::string>{"1|North|1", "22|South|2", "3|East|3"}));
        EXPECT_EQ(rowLines(path, "Orders"), (std::vector<std::string>{"10|1|North|1", "12|1|NULL|NULL",
                                                                      "20|22|South|2", "30|3|East|3"}));
        EXPECT_EQ(rowLines(path, "Line"), (std::vector<std::string>{"100|10", "101|10", "110|12", "200|20"}));
        EXPECT_EQ(rowLines(path, "A"), std::vector<std::string>{"2"});
        EXPECT_EQ(rowLines(path, "B"), std::vector<std::string>{"2"});
        expectReadersAgree(path, kShopTables);
    }
}

// The relationships Access made in its own files: Table1 refers to Table2
// (cascade delete) and Table3 (cascade update).
TEST(JetIntegrity, AccessSamplesRelationshipsAreKept) {
    REQUIRE_FIXTURES();
    for (const char* sample : {"jackcess/V2003/indexTestV2003.mdb", "jackcess/V2010/indexTestV2010.accdb"}) {
        SCOPED_TRACE(sample);
        Scratch scratch("jet-integrity");
        const std::string path = scratch.copy(sample);
        const auto before = readFile(path);
        {
            auto db = openForWriting(path);
            const auto refused = [&](const std::function<void()>& op, const std::string& relationship) {
                try {
                    op();
                    ADD_FAILURE() << "accepted; " << relationship << " forbids it";
                } catch (const jet::Error& e) {
                    EXPECT_EQ(e.kind(), jet::ErrorKind::Integrity) << e.what();
                    EXPECT_NE(std::string(e.what()).find(relationship), std::string::npos) << e.what();
                }
            };
            refused(
                [&] {
                    db->insertRow("Table1", {num(9), num(7), num(10), text("x"), num(0)});
                },
                "Table2Table1");
            refused([&] { deleteWhere(*db, "Table3", "id", num(10)); }, "Table3Table1");
            refused([&] { setColumn(*db, "Table2", "id", num(2), "id", num(5)); }, "Table2Table1");
        }
        EXPECT_EQ(readFile(path), before);
        {
            auto db = openForWriting(path);
            setColumn(*db, "Table3", "id", num(11), "id", num(21));
        }
        EXPECT_EQ(rowLines(path, "Table1"), (std::vector<std::string>{"0|0|10|baz0|0", "1|1|21|baz11|0",
                                                                      "2|1|21|baz11-2|0", "3|2|13|baz13|0"}));
        {
            auto db = openForWriting(path);
            deleteWhere(*db, "Table2", "id", num(1));
            db->insertRow("Table1", {num(4), num(2), null, text("new"), num(0)});
        }
        EXPECT_EQ(rowLines(path, "Table1"),
                  (std::vector<std::string>{"0|0|10|baz0|0", "3|2|13|baz13|0", "4|2|NULL|new|0"}));
        EXPECT_EQ(rowLines(path, "Table2"), (std::vector<std::string>{"0|foo0", "2|foo2"}));
        EXPECT_EQ(rowLines(path, "Table3"),
                  (std::vector<std::string>{"10|bar10", "12|bar12", "13|bar13", "21|bar11"}));
        expectReadersAgree(path, {"Table1", "Table2", "Table3"});
    }
}

// A relationship the engine cannot keep stops every write to its tables
// before anything is written: a foreign-key index whose relationship row is
// gone, flags holding a rule not known, a column the table lacks.
TEST(JetIntegrity, RelationshipsThatCannotBeKeptStopWrites) {
    REQUIRE_FIXTURES();
    struct Case {
        const char* what;
        std::function<void(std::vector<Value>&, const jet::TableDef&)>
            edit; // of Table2Table1's row; none: deleted
        const char* message;
    };
    const auto set = [](const char* name, Value v) {
        return [name, v](std::vector<Value>& row, const jet::TableDef& def) {
            row.at(static_cast<std::size_t>(def.column(name)->position)) = v;
        };
    };
    const std::vector<Case> cases = {
        {"the relationship row deleted", nullptr, "no enforced relationship describes the tie"},
        {"a rule bit not known", set("grbit", num(0x1000 | 0x40000)), "grbit 0x00041000"},
        {"a column the table lacks", set("szColumn", text("nosuch")), "Table1.nosuch"},
        {"a table the file lacks", set("szReferencedObject", text("Gone")), "table 'Gone'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch("jet-integrity");
        const std::string path = scratch.copy("jackcess/V2003/indexTestV2003.mdb");
        {
            auto db = openForWriting(path);
            const jet::RowLocation at =
                rowWhere(*db, "MSysRelationships", "szRelationship", text("Table2Table1"));
            if (c.edit) {
                std::vector<Value> row = db->readRow("MSysRelationships", at);
                c.edit(row, db->tableDef("MSysRelationships"));
                db->updateRow("MSysRelationships", at, row);
            } else {
                db->deleteRow("MSysRelationships", at);
            }
        }
        const auto before = readFile(path);
        {
            auto db = openForWriting(path);
            for (const char* table : {"Table1", "Table2"}) {
                try {
                    db->insertRow(table, std::vector<Value>(db->tableDef(table).columns.size(), num(50)));
                    ADD_FAILURE() << table << ": accepted";
                } catch (const jet::Error& e) {
                    EXPECT_EQ(e.kind(), jet::ErrorKind::Unsupported) << e.what();
                    // Table2 keeps its side of the tie even where the row
                    // no longer names it.
                    const std::string what = e.what();
                    EXPECT_TRUE(what.find(c.message) != std::string::npos ||
                                (std::string(table) == "Table2" &&
                                 what.find("describes the tie") != std::string::npos))
                        << what;
                }
            }
        }
        EXPECT_EQ(readFile(path), before);
    }
}

// A chain of three system tables Access relates with cascade deletes: a
// navigation-pane category, its groups, their objects.
TEST(JetIntegrity, AccessSystemTableChainCascades) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-integrity");
    const std::string path = scratch.copy("mdb-reader/data/V2016/bigint.accdb");
    const auto ids = [&](const std::string& table) {
        auto db = jet::Database::open(path);
        std::vector<std::string> out;
        auto cursor = db->openCursor(table);
        const std::size_t id = static_cast<std::size_t>(db->tableDef(table).column("Id")->position);
        while (cursor->next())
            out.push_back(cursor->value(id).toText());
        std::sort(out.begin(), out.end());
        return out;
    };
    ASSERT_EQ(ids("MSysNavPaneGroupToObjects"), (std::vector<std::string>{"1", "2"}));
    {
        auto db = openForWriting(path);
        deleteWhere(*db, "MSysNavPaneGroupCategories", "Id", num(2));
    }
    EXPECT_EQ(ids("MSysNavPaneGroupCategories"), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(ids("MSysNavPaneGroups"),
              (std::vector<std::string>{"1", "10", "11", "9"})); // of categories 1 and 3
    EXPECT_EQ(ids("MSysNavPaneGroupToObjects"), std::vector<std::string>{});
    expectClean(path);
    if (haveMdbTools()) {
        for (const char* t :
             {"MSysNavPaneGroupCategories", "MSysNavPaneGroups", "MSysNavPaneGroupToObjects"}) {
            EXPECT_EQ(mdbExport(path, t).size(), ids(t).size()) << t;
        }
    }
}

// The facade reports an integrity refusal with a code of its own.
TEST(JetIntegrity, FacadeReportsRefusalsWithTheirOwnCode) {
    REQUIRE_FIXTURES();
    using jet::ado::AdoError;
    using jet::ado::ErrorCode;
    Scratch scratch("jet-integrity");
    const std::string path = scratch.copy("jackcess/V2003/indexTestV2003.mdb");
    const auto codeOf = [](const std::function<void()>& op) -> std::optional<ErrorCode> {
        try {
            op();
            return std::nullopt;
        } catch (const AdoError& e) {
            EXPECT_NE(std::string(e.what()).find("relationship '"), std::string::npos) << e.what();
            return e.code();
        }
    };
    {
        jet::ado::Connection conn;
        conn.open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";");
        jet::ado::Recordset rs;
        rs.open("SELECT * FROM [Table1]", conn);
        rs.addNew();
        rs.setFieldText("id", "9");
        rs.setFieldText("otherfk1", "7");
        EXPECT_EQ(codeOf([&] { rs.update(); }), ErrorCode::IntegrityViolation);
        rs.cancelUpdate();
        rs.close();
        jet::ado::Recordset parent;
        parent.open("SELECT * FROM [Table3] WHERE [id] = 13", conn);
        EXPECT_EQ(codeOf([&] { parent.deleteCurrent(); }), ErrorCode::IntegrityViolation);
        parent.close();
        conn.close();
    }
    EXPECT_EQ(rowLines(path, "Table1").size(), 4u);
    expectClean(path);
}

// Makes `change` in the file at `path`: accepted when `message` is empty,
// else refused with an error holding `message` and the file left as it was.
void expectChange(const std::string& path, const std::function<void(jet::Database&)>& change,
                  const std::string& message) {
    const auto before = readFile(path);
    {
        auto db = openForWriting(path);
        try {
            change(*db);
            EXPECT_TRUE(message.empty()) << "accepted";
        } catch (const jet::Error& e) {
            ASSERT_FALSE(message.empty()) << e.what();
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    if (!message.empty()) {
        EXPECT_EQ(readFile(path), before);
    }
}

// A key an index entry cannot hold, or one holding a character whose code is
// not known, is refused before anything is written; a text key ending in
// blanks is not (its blanks are not part of the key).
TEST(JetIntegrity, KeysTheFormatCannotHoldAreRefusedBeforeAnyWrite) {
    jet::FileTableSpec wide;
    wide.name = "Wide";
    wide.columns = {jet::Column("Id", jet::ColumnType::Long)};
    jet::FileIndexSpec all{"Texts", {}, false, false, false, false};
    for (int i = 1; i <= 4; ++i) {
        wide.columns.push_back(jet::Column("T" + std::to_string(i), jet::ColumnType::Text, 2 * 255));
        all.columns.push_back(keyColumn(i));
    }
    wide.columns.push_back(jet::Column("M", jet::ColumnType::Memo));
    wide.indexes = {jet::FileIndexSpec{"PrimaryKey", {keyColumn(0)}, true, true, false, true}, all,
                    jet::FileIndexSpec{"Memo", {keyColumn(5)}, false, false, false, false}};
    tessel::testing::TempFolder dir;
    const std::string path = (dir.dir() / "wide.mdb").string();
    {
        const auto bytes = jet::newDatabaseImage(jet::Format::Jet4, {}, 45000.0, {wide});
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string accented = jet::toUtf8(std::u16string(200, u'\u00e9'));
    struct Case {
        const char* what;
        std::vector<Value> row;
        std::string message; // empty: accepted
    };
    const std::vector<Case> cases = {
        {"four accented texts of 200 characters: a key past the entry limit",
         {num(1), text(accented), text(accented), text(accented), text(accented), null},
         "index 'Texts': the key is 1612 bytes long, more than the 896 bytes an index entry holds"},
        {"a text key ending in a blank", {num(2), text("a "), null, null, null, null}, ""},
        {"a text key holding NUL, whose code in this order is not known",
         {num(6), Value{std::u16string(u"a\0b", 3)}, null, null, null, null},
         "index 'Texts': column [T1]: the key holds the character U+0000"},
        {"a Memo key of 255 characters and trailing blanks",
         {num(5), null, null, null, null, text(std::string(255, 'n') + "   ")},
         ""},
        {"a Memo key of 256 characters",
         {num(4), null, null, null, null, text(std::string(256, 'm'))},
         "index 'Memo': column 'M' holds 256 characters, more than the 255"},
        {"the same keys within the limits",
         {num(3), text(accented), text(accented), null, null, text(std::string(255, 'm'))},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectChange(
            path, [&](jet::Database& db) { db.insertRow("Wide", c.row); }, c.message);
    }
    EXPECT_EQ(rowLines(path, "Wide").size(), 3u);
    expectClean(path);
}

// Text keys ending in blanks: a customer whose City is "Frankfurt a.M. " is
// kept with its blank, found by its City with or without blanks (through the
// unique index), and its orders - whose City has the blank, or not - hold
// their relationship; a second City that differs only by trailing blanks is
// a duplicate of the unique index; the files pass the consistency check with
// every key verified, and the other readers read the values with their blanks.
TEST(JetIntegrity, TextKeysEndingInBlanksKeepTheirRowsAndRelationships) {
    for (jet::Format format : {jet::Format::Jet4, jet::Format::Ace12}) {
        SCOPED_TRACE(format == jet::Format::Jet4 ? "Jet 4" : "ACE 12");
        jet::FileTableSpec customer = table(
            "Customer", {"Id", "City"}, {{1}},
            {{num(1), text("Frankfurt a.M. ")}, {num(2), text("Bonn")}, {num(3), text("Trier  ")}}, {"City"});
        customer.indexes[1].unique = true;
        jet::FileTableSpec orders = table("Orders", {"Id", "City"}, {{1}},
                                          {{num(10), text("Frankfurt a.M.")},
                                           {num(11), text("Frankfurt a.M. ")},
                                           {num(12), text("Bonn  ")},
                                           {num(13), text("Trier")}},
                                          {"City"});
        customer.columns[1].size = orders.columns[1].size = 2 * 40;
        tessel::testing::TempFolder dir;
        const std::string path =
            (dir.dir() / (format == jet::Format::Jet4 ? "cities.mdb" : "cities.accdb")).string();
        {
            const auto bytes = jet::newDatabaseImage(format, {}, 45000.0, {customer, orders});
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        addRelationships(path, {{"CityOrders", 0, "Orders", {"City"}, "Customer", {"City"}}});
        {
            auto db = jet::Database::open(path);
            const jet::CheckReport report = jet::checkDatabase(*db);
            EXPECT_TRUE(report.clean()) << report.text();
            EXPECT_EQ(report.keysNotVerifiable, 0u) << report.text();
            EXPECT_EQ(report.relationships, 1u) << report.text();
        }

        // Lookups both ways, through the unique index; the values keep their blanks.
        const struct {
            const char* key;
            std::int64_t id; // the customer found
            const char* stored;
        } lookups[] = {
            {"Frankfurt a.M. ", 1, "Frankfurt a.M. "},
            {"Frankfurt a.M.", 1, "Frankfurt a.M. "},
            {"FRANKFURT A.M.    ", 1, "Frankfurt a.M. "},
            {"Bonn ", 2, "Bonn"},
            {"Trier", 3, "Trier  "},
        };
        {
            auto db = jet::Database::open(path);
            for (const auto& l : lookups) {
                SCOPED_TRACE(std::string("lookup '") + l.key + "'");
                const jet::KeyLookup found = db->findRows("Customer", {{"City", text(l.key)}});
                EXPECT_EQ(found.index, "City");
                ASSERT_EQ(found.rows.size(), 1u);
                const std::vector<Value> row = db->readRow("Customer", found.rows[0]);
                EXPECT_EQ(row.at(0).toText(), std::to_string(l.id));
                EXPECT_EQ(row.at(1).toText(), l.stored);
            }
        }

        // Refused: a duplicate City, an order without its customer, deleting a
        // customer its orders refer to. Accepted: orders whose City differs from
        // their customer's by trailing blanks only.
        const struct {
            const char* what;
            std::function<void(jet::Database&)> change;
            std::string message; // empty: accepted
        } changes[] = {
            {"a customer 'Bonn ' beside 'Bonn'",
             [](jet::Database& db) {
                 db.insertRow("Customer", {num(4), text("Bonn ")});
             },
             "the value would duplicate the key of unique index 'City'"},
            {"a customer 'Frankfurt a.M.' beside 'Frankfurt a.M. '",
             [](jet::Database& db) {
                 db.insertRow("Customer", {num(5), text("Frankfurt a.M.")});
             },
             "the value would duplicate the key of unique index 'City'"},
            {"customer 2 renamed 'Trier '",
             [](jet::Database& db) { setColumn(db, "Customer", "Id", num(2), "City", text("Trier ")); },
             "the value would duplicate the key of unique index 'City'"},
            {"an order for 'Bonner'",
             [](jet::Database& db) {
                 db.insertRow("Orders", {num(14), text("Bonner")});
             },
             "relationship 'CityOrders': a row of table 'Orders' with City = 'Bonner' has no matching row"},
            {"deleting 'Bonn', which orders refer to as 'Bonn  '",
             [](jet::Database& db) { deleteWhere(db, "Customer", "Id", num(2)); },
             "relationship 'CityOrders': the row of table 'Customer' with City = 'Bonn' cannot be deleted"},
            {"an order for 'Bonn   '",
             [](jet::Database& db) {
                 db.insertRow("Orders", {num(15), text("Bonn   ")});
             },
             ""},
            {"an order moved to 'Trier '",
             [](jet::Database& db) { setColumn(db, "Orders", "Id", num(10), "City", text("Trier ")); }, ""},
            {"customer 1 renamed 'Frankfurt a.M.': the same key, its orders still match",
             [](jet::Database& db) {
                 setColumn(db, "Customer", "Id", num(1), "City", text("Frankfurt a.M."));
             },
             ""},
            {"a customer 'Mainz  '",
             [](jet::Database& db) {
                 db.insertRow("Customer", {num(6), text("Mainz  ")});
             },
             ""},
        };
        for (const auto& c : changes) {
            SCOPED_TRACE(c.what);
            expectChange(path, c.change, c.message);
        }
        EXPECT_EQ(rowLines(path, "Customer"),
                  (std::vector<std::string>{"1|Frankfurt a.M.", "2|Bonn", "3|Trier  ", "6|Mainz  "}));
        EXPECT_EQ(rowLines(path, "Orders"),
                  (std::vector<std::string>{"10|Trier ", "11|Frankfurt a.M. ", "12|Bonn  ", "13|Trier",
                                            "15|Bonn   "}));
        {
            auto db = jet::Database::open(path);
            const jet::KeyLookup found = db->findRows("Customer", {{"City", text("Mainz")}});
            EXPECT_EQ(found.index, "City");
            EXPECT_EQ(found.rows.size(), 1u);
            const jet::CheckReport report = jet::checkDatabase(*db);
            EXPECT_EQ(report.keysNotVerifiable, 0u) << report.text();
        }
        expectReadersAgree(path, {"Customer", "Orders"});
    }
}

// Every check of the relationship sees the parent table as the open group
// has changed it so far, its key index splitting on the way: a child whose
// parent the group has just inserted is kept, one whose parent it has just
// deleted is refused, and so is the delete of a parent that still has
// children. Some children carry a long value of several pages, which the
// checks have no need to read.
TEST(JetIntegrity, ChecksSeeEveryParentChangeOfTheOpenGroup) {
    constexpr std::int64_t kParents = 1500;
    tessel::testing::TempFolder dir;
    const std::string path = (dir.dir() / "group.mdb").string();
    jet::FileTableSpec parent = table("Parent", {"Id"}, {}, {});
    jet::FileTableSpec child = table("Child", {"Id", "ParentId"}, {{1}}, {});
    child.columns.push_back(jet::Column("Scan", jet::ColumnType::OLE));
    const std::vector<std::uint8_t> bytes =
        jet::newDatabaseImage(jet::Format::Jet4, {}, 45000.0, {parent, child});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    addRelationships(path, {{"ParentChild", 0, "Child", {"ParentId"}, "Parent", {"Id"}}});

    auto refused = [](const std::function<void()>& change) {
        try {
            change();
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.kind(), jet::ErrorKind::Integrity) << e.what();
            return true;
        }
        return false;
    };
    auto childRow = [](std::int64_t id, std::int64_t parentId) {
        jet::Value scan;
        if (id % 10 == 0) scan.data = jet::Bytes(9000, static_cast<std::uint8_t>(id));
        return std::vector<Value>{num(id), num(parentId), scan};
    };
    {
        auto db = openForWriting(path);
        db->setGroupCommit(1000000, std::chrono::hours(1));
        // One group without a refusal (a refused row commits the group):
        // parents in an order that splits their index's pages anywhere,
        // each followed by its child.
        for (std::int64_t i = 0; i < kParents; ++i) {
            const std::int64_t k = 1 + (i * 677) % kParents;
            db->insertRow("Parent", {num(k)});
            ASSERT_FALSE(refused([&] { db->insertRow("Child", childRow(k, k)); })) << "parent " << k;
        }
        for (std::int64_t k = 1; k <= kParents; k += 7) {
            ASSERT_TRUE(refused([&] { db->insertRow("Child", childRow(2 * kParents + k, kParents + k)); }))
                << "no parent " << kParents + k;
            ASSERT_TRUE(refused([&] { deleteWhere(*db, "Parent", "Id", num(k)); })) << "children of " << k;
            deleteWhere(*db, "Child", "Id", num(k));
            deleteWhere(*db, "Parent", "Id", num(k));
            ASSERT_TRUE(refused([&] { db->insertRow("Child", childRow(kParents + k, k)); }))
                << "parent " << k << " deleted";
        }
        db->flush();
    }
    expectClean(path);
    auto db = jet::Database::open(path);
    const std::uint64_t deleted = (kParents + 6) / 7;
    EXPECT_EQ(db->rowCount("Parent"), static_cast<std::uint64_t>(kParents) - deleted);
    EXPECT_EQ(db->rowCount("Child"), static_cast<std::uint64_t>(kParents) - deleted);
}

// The parent a child key matched last is looked at first on the next check;
// whatever became of that row since - deleted, given another key, its place
// taken by another parent, rolled back, changed by another connection -
// the answer is the one a search gives. Steps run in order on one
// connection writing in groups, as a copy does.
TEST(JetIntegrity, ParentsFoundBeforeAreCheckedAgain) {
    tessel::testing::TempFolder dir;
    const std::string path = (dir.dir() / "parents.mdb").string();
    const std::vector<std::uint8_t> bytes = jet::newDatabaseImage(
        jet::Format::Jet4, {}, 45000.0,
        {table("Parent", {"Id", "Tag"}, {}, {}), table("Child", {"Id", "ParentId"}, {{1}}, {})});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    addRelationships(path, {{"ParentChild", 0, "Child", {"ParentId"}, "Parent", {"Id"}}});

    auto db = openForWriting(path);
    db->setGroupCommit(1000, std::chrono::hours(1));
    std::int64_t nextChild = 1;
    // A child of `parent`: inserted (true) or refused (false).
    auto child = [&](std::int64_t parent) {
        try {
            db->insertRow("Child", {num(nextChild++), num(parent)});
            return true;
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.kind(), jet::ErrorKind::Integrity) << e.what();
            return false;
        }
    };
    auto dropChildren = [](jet::Database& on, std::int64_t parent) {
        for (const jet::RowLocation at : on.findRows("Child", {{"ParentId", num(parent)}}).rows)
            on.deleteRow("Child", at);
    };
    const auto nothing = [] {};
    struct Step {
        const char* what;
        std::function<void()> before;  // before the first check
        bool found;                    // the first check's answer
        std::function<void()> between; // between the two checks
        bool accepted;                 // the second check's answer
    };
    const std::vector<Step> steps = {
        {"the parent is still there", nothing, true, nothing, true},
        {"the parent was deleted", nothing, true,
         [&] {
             dropChildren(*db, 2);
             deleteWhere(*db, "Parent", "Id", num(2));
         },
         false},
        {"the parent's key changed where its row lies", nothing, true,
         [&] {
             dropChildren(*db, 3);
             setColumn(*db, "Parent", "Id", num(3), "Id", num(103));
         },
         false},
        {"another parent took the deleted one's place", nothing, true,
         [&] {
             dropChildren(*db, 4);
             deleteWhere(*db, "Parent", "Id", num(4));
             db->insertRow("Parent", {num(104), num(0)});
         },
         false},
        {"the parent was written in a transaction rolled back",
         [&] {
             db->beginTransaction();
             db->insertRow("Parent", {num(5), num(0)});
         },
         true, [&] { db->rollback(); }, false},
        {"another connection deleted the parent", nothing, true,
         [&] {
             db->flush();
             auto other = openForWriting(path);
             dropChildren(*other, 6);
             deleteWhere(*other, "Parent", "Id", num(6));
         },
         false},
        {"a key refused once is found once its parent comes", nothing, false,
         [&] {
             db->insertRow("Parent", {num(7), num(0)});
         },
         true},
    };
    for (std::int64_t id : {1, 2, 3, 4, 6})
        db->insertRow("Parent", {num(id), num(0)});
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(s.what);
        const auto parent = static_cast<std::int64_t>(i + 1);
        s.before();
        EXPECT_EQ(child(parent), s.found);
        EXPECT_EQ(child(parent), s.found) << "asked again";
        s.between();
        EXPECT_EQ(child(parent), s.accepted);
    }
    // The second question of the first step was answered from the row found.
    EXPECT_GT(jet::DatabaseImpl::of(*db).parentRows.confirmed(), 0u);
    db->flush();
    db.reset();
    expectClean(path);
    EXPECT_EQ(rowLines(path, "Parent"), (std::vector<std::string>{"103|0", "104|0", "1|0", "7|0"}));
    EXPECT_EQ(rowLines(path, "Child"), (std::vector<std::string>{"1|1", "21|7", "2|1", "3|1"}));
}

// Parents found while the table of remembered places grows stay found: a
// second child of each of many parents is checked from the place the first
// one's search found.
TEST(JetIntegrity, ParentsFoundStayKnownWhileManyAreRemembered) {
    constexpr std::int64_t kParents = 12000;
    tessel::testing::TempFolder dir;
    const std::string path = (dir.dir() / "many.mdb").string();
    const std::vector<std::uint8_t> bytes = jet::newDatabaseImage(
        jet::Format::Jet4, {}, 45000.0,
        {table("Parent", {"Id"}, {}, {}), table("Child", {"Id", "ParentId"}, {{1}}, {})});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    addRelationships(path, {{"ParentChild", 0, "Child", {"ParentId"}, "Parent", {"Id"}}});
    auto db = openForWriting(path);
    db->setGroupCommit(5000, std::chrono::hours(1));
    for (std::int64_t id = 1; id <= kParents; ++id)
        db->insertRow("Parent", {num(id)});
    const jet::FoundRows& found = jet::DatabaseImpl::of(*db).parentRows;
    for (std::int64_t pass = 0; pass < 2; ++pass) {
        const std::uint64_t before = found.confirmed();
        for (std::int64_t i = 0; i < kParents; ++i) {
            const std::int64_t parent = 1 + (i * 7919) % kParents;
            db->insertRow("Child", {num(pass * kParents + i), num(parent)});
        }
        if (pass == 1) EXPECT_GE(found.confirmed() - before, static_cast<std::uint64_t>(kParents * 8 / 10));
    }
    EXPECT_THROW(db->insertRow("Child", {num(3 * kParents), num(kParents + 1)}), jet::Error);
    db->flush();
    db.reset();
    expectClean(path);
}

} // namespace
