// Creating structure in existing files: tables of every creatable column
// type with their properties and indexes, indexes built over rows already
// there, enforced relationships - each in copies of Access sample files and
// in new databases, read back through this engine, mdbtools (mdb-schema,
// mdb-export) and mdb-reader, and checked by the consistency check; every
// refusal leaves the file byte for byte as it was; a crash at any write
// point of a table's creation leaves the file before or after it.
// Relies on: jet/StructureCreate.h, the write-test helpers (WriteScratch,
// ReadBack, CheckClean, CrashPoints), GoogleTest.
#include "StructureCreate.h"

#include "PropertyBlobWriter.h"
#include "StructureAlter.h"
#include "StructureCommon.h"
#include "sql/QueryDefinition.h"

#include "CheckClean.h"
#include "CrashPoints.h"
#include "DatabaseImpl.h"
#include "ReadBack.h"
#include "ReaderProcess.h"
#include "WriteScratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

using namespace jet::testing;
using jet::ColumnType;
using jet::Value;

// The table's schema as mdb-schema writes it for PostgreSQL, with its
// indexes, keys, NOT NULL, defaults and descriptions.
// Without a table: the whole file (mdb-schema writes relationships only then).
std::string mdbSchema(const std::string& path, const std::string& table = {}) {
    std::vector<std::string> args{"mdb-schema", "--indexes",        "--relations",
                                  "--not-null", "--default-values", "--comments"};
    if (!table.empty()) args.insert(args.end(), {"-T", table});
    args.insert(args.end(), {path, "postgres"});
    const auto r = jet::readers::runProcess(args);
    return r.ok() ? r.out : "mdb-schema failed: " + r.err;
}

jet::ColumnSpec col(const std::string& name, ColumnType type, int size = 0) {
    jet::ColumnSpec c;
    c.column.name = name;
    c.column.typeCode = static_cast<std::uint8_t>(type);
    c.column.size = size;
    return c;
}

Value textValue(const std::string& s) {
    return Value{jet::fromUtf8(s)};
}
Value integer(std::int64_t v) {
    return Value{v};
}

// A table with a column of every type the engine creates, their properties,
// and an index of every kind.
jet::TableSpec everyTypeTable(const std::string& name) {
    jet::TableSpec t;
    t.name = name;
    jet::ColumnSpec id = col("ID", ColumnType::Long);
    id.column.autoNumber = true;
    jet::ColumnSpec title = col("Title", ColumnType::Text, 2 * 40);
    title.required = true;
    title.description = "what it is called";
    jet::ColumnSpec code = col("Code", ColumnType::Text); // no size: 255 characters
    code.allowZeroLength = true;
    jet::ColumnSpec fixed = col("Fixed", ColumnType::Text, 2 * 4);
    fixed.column.fixedLength = true;
    jet::ColumnSpec amount = col("Amount", ColumnType::Decimal);
    amount.column.precision = 10;
    amount.column.scale = 2;
    jet::ColumnSpec count = col("Count", ColumnType::Integer);
    count.defaultValue = "7";
    jet::ColumnSpec guid = col("Key", ColumnType::GUID);
    guid.column.autoGuid = true;
    t.columns = {id,
                 title,
                 code,
                 col("Notes", ColumnType::Memo),
                 col("Small", ColumnType::Byte),
                 count,
                 col("Ratio", ColumnType::Single),
                 col("Weight", ColumnType::Double),
                 col("Price", ColumnType::Currency),
                 col("When", ColumnType::DateTime),
                 col("Done", ColumnType::Boolean),
                 guid,
                 col("Raw", ColumnType::Binary, 16),
                 col("Picture", ColumnType::OLE)};
    // Decimal and fixed-length Text: a table of their own.
    if (name.rfind("Exact", 0) == 0) t.columns = {id, fixed, amount};
    t.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, false, false, false},
                 jet::IndexSpec{"TitleUnique", {{"Title", true}}, false, true, false, false},
                 jet::IndexSpec{"WhenDown", {{"When", false}, {"Count", true}}, false, false, true, false}};
    return t;
}

std::vector<Value> everyTypeRow(jet::Database& db, const std::string& table, int n) {
    const jet::TableDef& def = db.tableDef(table);
    std::vector<Value> row(def.columns.size());
    auto set = [&](const char* name, Value v) {
        row[static_cast<std::size_t>(def.column(name)->position)] = v;
    };
    set("Title", textValue("title " + std::to_string(n)));
    set("Code", textValue("c" + std::to_string(n)));
    set("Notes", textValue(std::string(static_cast<std::size_t>(50 + 400 * n), 'm')));
    set("Small", integer(n));
    set("Count", integer(n * 3));
    set("Ratio", Value{1.5f * static_cast<float>(n)});
    set("Weight", Value{2.25 * n});
    set("Price", Value{jet::Currency{12345 * n}});
    set("When", Value{jet::DateTime{45000.5 + n}});
    set("Done", Value{n % 2 == 0});
    set("Raw", Value{jet::Bytes{1, 2, static_cast<std::uint8_t>(n)}});
    set("Picture", Value{jet::Bytes(static_cast<std::size_t>(3000 * n), 0x5A)});
    return row;
}

// The files a structure is made in: copies of samples (Jet 4, ACE 12) and new databases.
struct Target {
    const char* name;
    const char* sample; // nullptr: a new database of that extension
    const char* extension;
};
const Target kTargets[] = {
    {"Jet4Sample", "jackcess/V2003/testV2003.mdb", ".mdb"},
    {"Ace12Sample", "jackcess/V2007/testV2007.accdb", ".accdb"},
    {"NewJet4", nullptr, ".mdb"},
    {"NewAce12", nullptr, ".accdb"},
};

std::string makeTarget(Scratch& scratch, const Target& t, const std::string& tag) {
    if (t.sample) return scratch.copy(t.sample);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("jet-create-" + tag + "-" + std::to_string(::getpid()) + t.extension))
                                 .string();
    std::filesystem::remove(path);
    jet::createDatabase(path);
    return path;
}

class CreateIn : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override {
        if (GetParam().sample && !std::filesystem::is_directory(TESSEL_FIXTURES_DIR))
            GTEST_SKIP() << "Access sample files not found";
        path_ = makeTarget(scratch_, GetParam(), GetParam().name);
    }
    void TearDown() override {
        if (!GetParam().sample && !path_.empty()) std::filesystem::remove(path_);
    }
    Scratch scratch_{"jet-create"};
    std::string path_;
};

// A new table of every type: the same connection sees it at once, rows go
// in through the row writer (autonumber, GUID, long values), and every
// reader sees the schema and rows intended.
TEST_P(CreateIn, TableOfEveryTypeReadsBackEverywhere) {
    {
        auto db = openForWriting(path_);
        auto other = jet::Database::open(path_, [] {
            jet::OpenOptions o;
            o.readOnly = false;
            return o;
        }());
        ASSERT_EQ(other->findTable("Things"), nullptr);
        jet::createTable(*db, everyTypeTable("Things"));
        ASSERT_NE(db->findTable("Things"), nullptr);
        EXPECT_NE(other->findTable("Things"), nullptr) << "another connection sees the committed table";
        for (int n = 1; n <= 3; ++n)
            db->insertRow("Things", everyTypeRow(*db, "Things", n));

        const jet::TableDef& def = db->tableDef("Things");
        ASSERT_EQ(def.columns.size(), 14u);
        EXPECT_EQ(def.column("Code")->charLength, 255);
        EXPECT_EQ(def.column("Title")->charLength, 40);
        jet::TableSpec exact = everyTypeTable("Exact");
        exact.indexes.resize(1);
        exact.indexes.push_back(
            jet::IndexSpec{"AmountUnique", {{"Amount", true}}, false, true, false, false});
        jet::createTable(*db, exact);
        EXPECT_TRUE(db->tableDef("Exact").column("Fixed")->fixedLength);
        EXPECT_EQ(db->tableDef("Exact").column("Amount")->precision, 10);
        EXPECT_EQ(db->tableDef("Exact").column("Amount")->scale, 2);
        // Fixed-length text is padded to its width; a decimal is kept at
        // the column's scale (12.5 as 12.50, a whole number too).
        jet::Decimal half;
        half.scale = 1;
        half.low = 125;
        half.negative = true;
        for (const auto& [fixed, amount] : std::vector<std::pair<Value, Value>>{
                 {textValue("ab"), Value{half}}, {textValue("abcd"), integer(99999999)}, {Value{}, Value{}}})
            db->insertRow("Exact", {Value{}, fixed, amount});
        EXPECT_THROW(db->insertRow("Exact", {Value{}, textValue("abcde"), Value{}}), jet::Error);
        EXPECT_THROW(db->insertRow("Exact", {Value{}, Value{}, integer(100000000)}), jet::Error);
        jet::Decimal same = half; // -12.50: the key of -12.5, which the unique index holds
        same.scale = 2;
        same.low = 1250;
        EXPECT_THROW(db->insertRow("Exact", {Value{}, Value{}, Value{same}}), jet::Error);
        EXPECT_TRUE(def.column("ID")->autoNumber);
        EXPECT_TRUE(def.column("Key")->autoGuid);
        EXPECT_TRUE(def.column("Title")->required());
        EXPECT_EQ(def.column("Title")->description().value_or(""), "what it is called");
        EXPECT_TRUE(def.column("Code")->allowZeroLength());
        EXPECT_EQ(def.column("Count")->defaultValue().value_or(""), "7");
        std::map<std::string, const jet::Index*> indexes;
        for (const jet::Index& ix : def.indexes)
            indexes[ix.name] = &ix;
        ASSERT_EQ(indexes.size(), 3u);
        EXPECT_TRUE(indexes["PrimaryKey"]->primary);
        EXPECT_TRUE(indexes["PrimaryKey"]->required);
        EXPECT_TRUE(indexes["TitleUnique"]->unique);
        EXPECT_TRUE(indexes["WhenDown"]->ignoreNulls);
        EXPECT_FALSE(indexes["WhenDown"]->columns[0].ascending);
        EXPECT_TRUE(indexes["WhenDown"]->columns[1].ascending);

        // The rules the properties make are enforced on the new table.
        std::vector<Value> noTitle = everyTypeRow(*db, "Things", 9);
        noTitle[1] = Value{};
        EXPECT_THROW(db->insertRow("Things", noTitle), jet::Error);
        EXPECT_THROW(db->insertRow("Things", everyTypeRow(*db, "Things", 2)), jet::Error) << "unique title";
        std::vector<Value> empty = everyTypeRow(*db, "Things", 4);
        empty[2] = textValue(""); // Code allows a zero-length text, Title does not
        db->deleteRow("Things", db->insertRow("Things", empty));
        empty[1] = textValue("");
        EXPECT_THROW(db->insertRow("Things", empty), jet::Error);
        EXPECT_EQ(db->rowCount("Things"), 3u);
    }
    expectClean(path_);

    if (haveMdbTools()) {
        const auto rows = mdbExport(path_, "Things");
        ASSERT_EQ(rows.size(), 3u) << rows.front();
        EXPECT_NE(rows[0].find("\"title 1\""), std::string::npos) << rows[0];
        EXPECT_EQ(mdbExport(path_, "Exact"),
                  (std::vector<std::string>{"1,\"ab  \",-12.50", "2,\"abcd\",99999999.00", "3,,"}));
        const std::string schema = mdbSchema(path_, "Things") + mdbSchema(path_, "Exact");
        for (const char* expected :
             {"\"id\"\t\t\tSERIAL", "\"title\"\t\t\tVARCHAR (40) NOT NULL", "\"code\"\t\t\tVARCHAR (255)",
              "\"fixed\"\t\t\tVARCHAR (4)", "\"notes\"\t\t\tTEXT", "\"count\"\t\t\tINTEGER DEFAULT 7",
              "\"amount\"\t\t\tNUMERIC (10, 2)", "\"picture\"\t\t\tBYTEA", "PRIMARY KEY (\"id\")",
              "CREATE UNIQUE INDEX \"things_titleunique_idx\" ON \"things\" (\"title\")",
              "ON \"things\" (\"when\" DESC, \"count\")",
              "COMMENT ON COLUMN \"things\".\"title\" IS 'what it is called'"})
            EXPECT_NE(schema.find(expected), std::string::npos) << expected << " in\n" << schema;
    }
    EXPECT_EQ(differenceFromMdbReader(path_, "Things"), "");
    if (const auto lines = mdbReaderLines(path_, "Exact")) {
        EXPECT_EQ(*lines,
                  (std::vector<std::string>{"ID,Fixed,Amount", "1,ab  ,-12.5", "2,abcd,99999999", "3,,"}));
    }
    EXPECT_EQ(differenceFromMdbReader(path_, "MSysObjects"), "");
}

INSTANTIATE_TEST_SUITE_P(Files, CreateIn, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& i) { return std::string(i.param.name); });

// Objects are dated to the whole second, as Access dates them: a fraction
// would read as two different seconds in readers that round and that cut.
TEST(CreateTable, ObjectsAreDatedToTheWholeSecond) {
    for (int i = 0; i < 20; ++i) {
        const double seconds = (jet::storedDateNow() - 25569) * 86400.0;
        EXPECT_NEAR(seconds, std::round(seconds), 1e-3);
    }
}

// Every refusal is made before the transaction commits: the file is byte
// for byte as before, and the connection goes on working.
TEST(CreateTable, RefusalsChangeNothing) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-create");
    const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
    const auto original = readFile(path);
    auto bad = [](const std::function<void(jet::TableSpec&)>& spoil) {
        jet::TableSpec t = everyTypeTable("Fresh");
        spoil(t);
        return t;
    };
    const struct {
        const char* why;
        jet::TableSpec spec;
    } cases[] = {
        {"name of an existing table", bad([](auto& t) { t.name = "Table1"; })},
        {"name of an existing table, other case", bad([](auto& t) { t.name = "TABLE1"; })},
        {"system name", bad([](auto& t) { t.name = "MSysMine"; })},
        {"no columns", bad([](auto& t) {
             t.columns.clear();
             t.indexes.clear();
         })},
        {"column twice", bad([](auto& t) { t.columns[2].column.name = "title"; })},
        {"unknown type code", bad([](auto& t) { t.columns[5].column.typeCode = 0x0D; })},
        {"complex type code", bad([](auto& t) { t.columns[5].column.typeCode = 0x12; })},
        {"text of 256 characters", bad([](auto& t) { t.columns[1].column.size = 2 * 256; })},
        {"decimal scale above precision", bad([](auto& t) {
             jet::ColumnSpec d = col("Amount", ColumnType::Decimal);
             d.column.precision = 10;
             d.column.scale = 12;
             t.columns.push_back(d);
         })},
        {"index on a missing column", bad([](auto& t) { t.indexes[1].columns[0].column = "Nope"; })},
        {"index names a column twice", bad([](auto& t) { t.indexes[2].columns[1].column = "When"; })},
        {"two primary keys", bad([](auto& t) { t.indexes[1].primary = true; })},
        {"index name twice", bad([](auto& t) { t.indexes[2].name = "titleunique"; })},
        {"index of a key form this engine does not write (descending Decimal)", bad([](auto& t) {
             jet::ColumnSpec d = col("Amount", ColumnType::Decimal);
             d.column.precision = 10;
             t.columns.push_back(d);
             t.indexes.push_back(jet::IndexSpec{"ByAmount", {{"Amount", false}}, false, false, false, false});
         })},
        {"key to a missing table", bad([](auto& t) {
             t.keys.push_back(
                 jet::RelationshipSpec{"", "Fresh", "NoSuchTable", {{"Count", "ID"}}, false, false, false});
         })},
    };
    auto db = openForWriting(path);
    const std::size_t tables = db->tables().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_THROW(jet::createTable(*db, c.spec), jet::Error);
        EXPECT_EQ(readFile(path), original);
        EXPECT_EQ(db->tables().size(), tables);
        EXPECT_EQ(db->findTable("Fresh"), nullptr);
    }
    // Inside a transaction of the caller's the change is part of it: seen
    // at once, and gone with the transaction's rollback.
    db->beginTransaction();
    jet::createTable(*db, everyTypeTable("Fresh"));
    EXPECT_NE(db->findTable("Fresh"), nullptr);
    db->rollback();
    EXPECT_EQ(db->findTable("Fresh"), nullptr);
    EXPECT_EQ(readFile(path), original);
    jet::createTable(*db, everyTypeTable("Fresh"));
    EXPECT_NE(db->findTable("Fresh"), nullptr);
    db.reset();
    expectClean(path);
}

// A table of many columns needs a definition of several pages; its rows
// and its definition read back whole.
TEST(CreateTable, DefinitionOverSeveralPages) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-create");
    const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
    jet::TableSpec wide;
    wide.name = "Wide";
    for (int i = 0; i < 120; ++i)
        wide.columns.push_back(
            col("Column number " + std::to_string(i), i % 2 ? ColumnType::Long : ColumnType::Memo));
    {
        auto db = openForWriting(path);
        jet::createTable(*db, wide);
        const jet::TableDef& def = db->tableDef("Wide");
        EXPECT_GT(def.definitionPages.size(), 1u);
        ASSERT_EQ(def.columns.size(), 120u);
        std::vector<Value> row(120);
        row[1] = integer(41);
        row[118] = textValue("last memo");
        db->insertRow("Wide", row);
    }
    expectClean(path);
    auto db = jet::Database::open(path);
    auto cursor = db->openCursor("Wide");
    ASSERT_TRUE(cursor->next());
    EXPECT_EQ(cursor->value(1).toText(), "41");
    EXPECT_EQ(cursor->value(118).toText(), "last memo");
    EXPECT_EQ(differenceFromMdbReader(path, "Wide"), "");
}

// The permission rows of a new table are the Tables container's inherited
// grants, as Access gives them, owned by the first of them.
TEST(CreateTable, PermissionsAsTheContainerHandsThemDown) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-create");
    const std::string path = scratch.copy("jackcess/V2003/indexTestV2003.mdb");
    auto db = openForWriting(path);
    jet::createTable(*db, everyTypeTable("Fresh"));
    const std::int64_t id = db->findTable("Fresh")->objectId;
    std::vector<std::string> grants;
    auto cursor = db->openCursor("MSysACEs");
    while (cursor->next())
        if (cursor->value(0).toText() == std::to_string(id))
            grants.push_back(cursor->value(1).toText() + " " + cursor->value(2).toText() + " " +
                             cursor->value(3).toText());
    // Table1 of the sample, made by Access: the same three grants.
    std::vector<std::string> table1;
    auto again = db->openCursor("MSysACEs");
    while (again->next())
        if (again->value(0).toText() == "24")
            table1.push_back(again->value(1).toText() + " " + again->value(2).toText() + " " +
                             again->value(3).toText());
    EXPECT_EQ(grants, table1);
    EXPECT_EQ(grants.size(), 3u);
}

// A crash or power loss at any write point while a table is created (and a
// row inserted after it) leaves the file before or after each change.
TEST(CreateTable, CrashAtAnyWritePointLeavesBeforeOrAfter) {
    REQUIRE_FIXTURES();
    CrashScenario s;
    s.original = readFile(fixture("jackcess/V2003/testV2003.mdb"));
    s.run = [](jet::Database& db, const std::function<void()>& committed) {
        jet::TableSpec t;
        t.name = "Crash";
        jet::ColumnSpec id = col("ID", ColumnType::Long);
        id.column.autoNumber = true;
        t.columns = {id, col("Name", ColumnType::Text, 20), col("Notes", ColumnType::Memo)};
        t.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, false, false, false},
                     jet::IndexSpec{"Name", {{"Name", true}}, false, true, false, false}};
        jet::createTable(db, t);
        committed();
        db.insertRow("Crash", {Value{}, textValue("one"), textValue("memo")});
        committed();
    };
    jet::fixStoredDateNow(45000.25); // the same bytes in every run
    s.check = [](jet::Database& db, std::size_t state) {
        const jet::TableInfo* t = db.findTable("Crash");
        EXPECT_EQ(t != nullptr, state >= 1);
        if (t) {
            EXPECT_EQ(db.rowCount("Crash"), state >= 2 ? 1u : 0u);
        }
        const jet::CheckReport report = jet::checkDatabase(db);
        EXPECT_TRUE(unexpectedFindings("testV2003.mdb", report).empty()) << report.text();
    };
    expectCrashSafe(s, 2);
    jet::fixStoredDateNow(std::nullopt);
}

// A new index over rows already there: every row gets its entry, in a tree
// that grows past one page; a unique index the rows break is refused and
// nothing changes.
TEST(CreateIndex, BuiltFromTheRowsAndRefusedWhenTheyBreakIt) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-create");
    const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
    {
        auto db = openForWriting(path);
        jet::TableSpec t;
        t.name = "People";
        t.columns = {col("Name", ColumnType::Text, 2 * 60), col("Town", ColumnType::Text, 2 * 30),
                     col("Age", ColumnType::Long)};
        jet::createTable(*db, t);
        db->beginTransaction();
        for (int i = 0; i < 900; ++i)
            db->insertRow("People",
                          {textValue("person number " + std::to_string(i)), textValue("town " + std::to_string(i % 7)),
                           i % 10 == 0 ? Value{} : integer(i % 50)});
        db->commit();
        const auto before = readFile(path);
        EXPECT_THROW(
            jet::createIndex(*db, "People",
                             jet::IndexSpec{"TownUnique", {{"Town", true}}, false, true, false, false}),
            jet::Error);
        EXPECT_THROW(
            jet::createIndex(*db, "People",
                             jet::IndexSpec{"AgeRequired", {{"Age", true}}, false, false, false, true}),
            jet::Error);
        EXPECT_THROW(
            jet::createIndex(*db, "People", jet::IndexSpec{"", {{"Age", true}}, false, false, false, false}),
            jet::Error);
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(db->tableDef("People").indexes.size(), 0u);

        jet::createIndex(*db, "People",
                         jet::IndexSpec{"NameKey", {{"Name", true}}, true, false, false, false});
        jet::createIndex(
            *db, "People",
            jet::IndexSpec{"TownAge", {{"Town", true}, {"Age", false}}, false, false, false, false});
        jet::createIndex(*db, "People", jet::IndexSpec{"Age", {{"Age", true}}, false, false, true, false});
        EXPECT_THROW(jet::createIndex(*db, "People",
                                      jet::IndexSpec{"Again", {{"Town", true}}, true, false, false, false}),
                     jet::Error)
            << "a second primary key";
        EXPECT_EQ(db->tableDef("People").indexes.size(), 3u);
        // The new indexes are kept by later row changes and serve lookups.
        EXPECT_THROW(db->insertRow("People", {textValue("person number 5"), textValue("x"), integer(1)}), jet::Error);
        db->insertRow("People", {textValue("newcomer"), textValue("town 3"), integer(33)});
        const jet::KeyLookup found = db->findRows("People", {{"Name", textValue("PERSON NUMBER 17")}});
        EXPECT_EQ(found.index, "NameKey");
        EXPECT_EQ(found.rows.size(), 1u);
        auto walk = db->openIndex("People", "TownAge");
        std::size_t entries = 0;
        while (walk->next())
            ++entries;
        EXPECT_EQ(entries, 901u);
    }
    expectClean(path);
    if (haveMdbTools()) {
        const std::string schema = mdbSchema(path, "People");
        EXPECT_NE(schema.find("ADD CONSTRAINT \"people_pkey\" PRIMARY KEY (\"name\")"), std::string::npos)
            << schema;
        EXPECT_NE(schema.find("ON \"people\" (\"town\", \"age\" DESC)"), std::string::npos) << schema;
    }
    EXPECT_EQ(differenceFromMdbReader(path, "People"), "");
}

// Rows and structure changed in one transaction of the caller's: the rows
// written before an index or relationship is made stay counted (the row
// writer keeps the counters on the definition page; a rewritten definition
// must not put back the count the catalog read before the rows).
TEST(CreateInTransaction, RowsWrittenBeforeAStructureChangeStayCounted) {
    Scratch scratch("jet-create");
    const std::string path = scratch.path("counted.accdb");
    jet::createDatabase(path);
    {
        auto db = openForWriting(path);
        jet::TableSpec parent;
        parent.name = "Parent";
        parent.columns = {col("ID", ColumnType::Long), col("Name", ColumnType::Text, 2 * 20)};
        parent.indexes = {{"PrimaryKey", {{"ID"}}, true, true}};
        jet::createTable(*db, parent);
        jet::TableSpec child;
        child.name = "Child";
        child.columns = {col("ID", ColumnType::Long), col("ParentID", ColumnType::Long)};
        jet::createTable(*db, child);
        db->beginTransaction();
        for (int i = 1; i <= 30; ++i) {
            db->insertRow("Parent", {integer(i), textValue("parent " + std::to_string(i))});
            db->insertRow("Child", {integer(100 + i), integer(i)});
        }
        jet::createIndex(*db, "Child", jet::IndexSpec{"ByID", {{"ID", true}}, true, false, false, false});
        jet::RelationshipSpec key;
        key.table = "Child";
        key.referencedTable = "Parent";
        key.columns = {{"ParentID", "ID"}};
        jet::createRelationship(*db, key);
        db->insertRow("Child", {integer(200), integer(1)});
        db->commit();
        EXPECT_EQ(db->tableDef("Parent").storedRowCount, 30u);
        EXPECT_EQ(db->tableDef("Child").storedRowCount, 31u);
    }
    expectClean(path);
}

// An enforced relationship: its rows in MSysRelationships, the foreign-key
// indexes on both sides as Access makes them (the referenced table's
// primary key shared), checked against the rows already there.
// Parent (Code, its primary key; Label) and Child (ID, an autonumber;
// ParentCode), unrelated.
void createParentAndChild(jet::Database& db) {
    jet::TableSpec parent;
    parent.name = "Parent";
    parent.columns = {col("Code", ColumnType::Text, 2 * 10), col("Label", ColumnType::Text, 2 * 20)};
    parent.indexes = {jet::IndexSpec{"PrimaryKey", {{"Code", true}}, true, false, false, false}};
    jet::createTable(db, parent);
    jet::TableSpec child;
    child.name = "Child";
    child.columns = {col("ID", ColumnType::Long), col("ParentCode", ColumnType::Text, 2 * 10)};
    child.columns[0].column.autoNumber = true;
    jet::createTable(db, child);
}

TEST_P(CreateIn, RelationshipWithBothSidesIndexes) {
    auto db = openForWriting(path_);
    createParentAndChild(*db);
    db->insertRow("Parent", {textValue("A"), textValue("first")});
    db->insertRow("Parent", {textValue("B"), textValue("second")});
    db->insertRow("Child", {Value{}, textValue("a")}); // text keys match as the index compares: case-insensitively
    db->insertRow("Child", {Value{}, Value{}});
    const jet::RowLocation orphan = db->insertRow("Child", {Value{}, textValue("Z")});
    const auto before = readFile(path_);
    const jet::RelationshipSpec rel{"", "Child", "Parent", {{"ParentCode", "Code"}}, true, false, true};
    EXPECT_THROW(jet::createRelationship(*db, rel), jet::Error) << "row Z has no parent";
    EXPECT_EQ(readFile(path_), before);
    EXPECT_THROW(jet::createRelationship(*db, {"", "Child", "Parent", {{"ID", "Code"}}, false, false, false}),
                 jet::Error)
        << "types differ";
    EXPECT_THROW(
        jet::createRelationship(*db, {"", "Parent", "Child", {{"Code", "ParentCode"}}, false, false, false}),
        jet::Error)
        << "no unique index on the referenced column";
    EXPECT_EQ(readFile(path_), before);
    db->deleteRow("Child", orphan);

    jet::createRelationship(*db, rel);
    ASSERT_EQ(db->relationships().size(), 1u);
    const jet::Relationship& r = db->relationships().front();
    EXPECT_EQ(r.name, "ParentChild");
    EXPECT_EQ(r.table, "Child");
    EXPECT_EQ(r.referencedTable, "Parent");
    EXPECT_TRUE(r.enforced);
    EXPECT_TRUE(r.cascadeUpdates);
    EXPECT_TRUE(r.cascadeNull);
    EXPECT_FALSE(r.cascadeDeletes);
    ASSERT_EQ(r.columns.size(), 1u);
    EXPECT_EQ(r.columns[0].column, "ParentCode");
    const jet::TableDef& childDef = db->tableDef("Child");
    const jet::TableDef& parentDef = db->tableDef("Parent");
    const jet::Index* fk = nullptr;
    for (const jet::Index& ix : childDef.indexes)
        if (ix.name == "ParentChild") fk = &ix;
    ASSERT_NE(fk, nullptr);
    EXPECT_TRUE(fk->foreignKey);
    EXPECT_EQ(fk->relatedTdefPage, parentDef.tdefPage);
    EXPECT_EQ(fk->relatedSide, 2);
    const jet::Index* pk = nullptr;
    const jet::Index* back = nullptr;
    for (const jet::Index& ix : parentDef.indexes) {
        if (ix.primary) pk = &ix;
        if (ix.foreignKey) back = &ix;
    }
    ASSERT_NE(pk, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, ".rC");
    EXPECT_EQ(back->physicalIndex, pk->physicalIndex) << "the primary key's tree is shared";
    EXPECT_EQ(back->relatedIndex, fk->number);
    EXPECT_EQ(fk->relatedIndex, back->number);
    EXPECT_EQ(back->relatedSide, 1);
    EXPECT_TRUE(back->cascadeUpdates);
    EXPECT_THROW(jet::createRelationship(*db, rel), jet::Error) << "the name is taken";
    db.reset();
    expectClean(path_);
    if (haveMdbTools()) {
        const auto rows = mdbExport(path_, "MSysRelationships");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NE(rows[0].find("\"ParentChild\""), std::string::npos) << rows[0];
        // mdbtools writes no rule for deletes that set NULL.
        const std::string schema = mdbSchema(path_);
        EXPECT_NE(schema.find("ALTER TABLE \"Child\" ADD CONSTRAINT \"child_parentcode_fk\" FOREIGN KEY "
                              "(\"parentcode\") REFERENCES \"Parent\"(\"code\") ON UPDATE CASCADE"),
                  std::string::npos)
            << schema;
    }
    EXPECT_EQ(differenceFromMdbReader(path_, "MSysRelationships"), "");
    EXPECT_EQ(differenceFromMdbReader(path_, "Child"), "");
}

// The catalog rows of one type (their names), as our reader reads MSysObjects.
std::vector<std::string> catalogNames(jet::Database& db, int type) {
    std::vector<std::string> out;
    auto rows = db.openCursor("MSysObjects");
    const jet::TableDef& def = rows->definition();
    while (rows->next())
        if (rows->value(def.column("Type")->position).toText() == std::to_string(type))
            out.push_back(rows->value(def.column("Name")->position).toText());
    std::sort(out.begin(), out.end());
    return out;
}

// A relationship nothing enforces: its rows and catalog entry as Access
// lays them out (grbit 2, as in the samples), no index on either table, the
// rows there not checked and no later row change refused for it; one side
// may be a link. Links to an Access file and to an ODBC source are catalog
// rows only, never followed; a connection text's password is stored but
// never shown in a refusal. Every refusal leaves the file as it was; drops
// take the rows and catalog entries away; the file checks clean and reads
// the same through mdb-reader.
TEST_P(CreateIn, UnenforcedRelationshipsAndLinks) {
    auto db = openForWriting(path_);
    createParentAndChild(*db);
    db->insertRow("Parent", {textValue("A"), textValue("first")});
    db->insertRow("Child", {Value{}, textValue("Z")}); // no parent: not checked

    jet::NewLinkedTable remote;
    remote.name = "Remote";
    remote.database = "C:\\elsewhere\\never-opened.accdb";
    remote.foreignName = "Items";
    remote.flags = 0x00200000;
    remote.properties = {jet::makeProperty("Description", 0x0A, textValue("kept there"), false)};
    remote.columnProperties = {{"Code", {jet::makeProperty("Caption", 0x0A, textValue("Item code"), false)}}};
    jet::NewLinkedTable server;
    server.name = "Server";
    server.kind = jet::TableKind::LinkedOdbc;
    server.connect = "ODBC;DSN=Orders;UID=clerk;PWD=Hush-7731;";
    server.foreignName = "dbo.Orders";
    server.flags = 0x00020000; // the password is saved in the connection text

    const auto before = readFile(path_);
    const auto refusedLink = [&](const char* why, const jet::NewLinkedTable& link) {
        SCOPED_TRACE(why);
        try {
            jet::createLinkedTable(*db, link);
            ADD_FAILURE() << "not refused";
        } catch (const jet::Error& e) {
            EXPECT_EQ(std::string(e.what()).find("Hush"), std::string::npos) << e.what();
        }
        EXPECT_EQ(readFile(path_), before);
    };
    jet::NewLinkedTable bad = server;
    bad.flags = 0x00040000;
    refusedLink("flags of unknown meaning", bad);
    bad = server;
    bad.name = "child";
    refusedLink("a table's name", bad);
    bad = server;
    bad.connect.clear();
    refusedLink("an ODBC link without its connection text", bad);
    bad = remote;
    bad.database.clear();
    refusedLink("an Access link without its file", bad);
    bad = remote;
    bad.foreignName.clear();
    refusedLink("no table named there", bad);
    bad = remote;
    bad.kind = jet::TableKind::User;
    refusedLink("not a link", bad);

    using Rel = jet::RelationshipSpec;
    const Rel loose{"", "Child", "Parent", {{"ParentCode", "Code"}}, false, false, false, false};
    const struct {
        const char* why;
        Rel rel;
    } refused[] = {
        {"a cascade without enforcement",
         Rel{"", "Child", "Parent", {{"ParentCode", "Code"}}, true, false, false, false}},
        {"a column the table lacks",
         Rel{"", "Child", "Parent", {{"Nope", "Code"}}, false, false, false, false}},
        {"columns of different types",
         Rel{"", "Child", "Parent", {{"ID", "Code"}}, false, false, false, false}},
        {"a system table", Rel{"", "Child", "MSysObjects", {{"ID", "Id"}}, false, false, false, false}},
        {"no columns", Rel{"", "Child", "Parent", {}, false, false, false, false}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_THROW(jet::createRelationship(*db, c.rel), jet::Error);
        EXPECT_EQ(readFile(path_), before);
    }

    const std::size_t childIndexes = db->tableDef("Child").indexes.size();
    const std::size_t parentIndexes = db->tableDef("Parent").indexes.size();
    jet::createRelationship(*db, loose);
    EXPECT_THROW(jet::createRelationship(*db, loose), jet::Error) << "the name is taken";
    jet::createLinkedTable(*db, remote);
    jet::createLinkedTable(*db, server);
    EXPECT_THROW(jet::createLinkedTable(*db, server), jet::Error) << "the name is taken";
    jet::createRelationship(
        *db, Rel{"RemoteParent", "Parent", "Remote", {{"Code", "Code"}}, false, false, false, false});
    EXPECT_EQ(db->tableDef("Child").indexes.size(), childIndexes) << "no foreign-key index";
    EXPECT_EQ(db->tableDef("Parent").indexes.size(), parentIndexes) << "no foreign-key index";

    // Writes that break the relationships are not refused.
    const jet::RowLocation gone = db->insertRow("Parent", {textValue("B"), textValue("second")});
    db->insertRow("Child", {Value{}, textValue("B")});
    db->insertRow("Child", {Value{}, textValue("Y")});
    db->deleteRow("Parent", gone);
    db.reset();

    db = jet::Database::open(path_);
    std::map<std::string, std::string> rels;
    for (const jet::Relationship& r : db->relationships()) {
        std::string cols;
        for (const jet::RelationshipColumn& c : r.columns)
            cols += c.column + "=" + c.referencedColumn;
        rels[r.name] = r.table + "->" + r.referencedTable + " " + cols + " flags " + std::to_string(r.flags) +
                       (r.enforced ? " enforced" : "");
    }
    EXPECT_EQ(rels,
              (std::map<std::string, std::string>{{"ParentChild", "Child->Parent ParentCode=Code flags 2"},
                                                  {"RemoteParent", "Parent->Remote Code=Code flags 2"}}));
    const jet::TableInfo* r = db->findTable("Remote");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, jet::TableKind::Linked);
    EXPECT_EQ(r->linkDatabase, remote.database);
    EXPECT_EQ(r->linkTable, "Items");
    EXPECT_EQ(r->connect, "");
    EXPECT_EQ(r->flags, 0x00200000u);
    const jet::TableInfo* o = db->findTable("Server");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->kind, jet::TableKind::LinkedOdbc);
    EXPECT_EQ(o->connect, server.connect);
    EXPECT_EQ(o->linkTable, "dbo.Orders");
    EXPECT_EQ(o->flags, 0x00020000u);
    const jet::LinkProperties props = jet::linkedTableProperties(*db, "Remote");
    ASSERT_EQ(props.properties.size(), 1u);
    EXPECT_EQ(props.properties[0].value.toText(), "kept there");
    ASSERT_EQ(props.columnProperties.size(), 1u);
    EXPECT_EQ(props.columnProperties[0].first, "Code");
    EXPECT_EQ(props.columnProperties[0].second.at(0).value.toText(), "Item code");
    EXPECT_EQ(catalogNames(*db, 8), (std::vector<std::string>{"ParentChild", "RemoteParent"}));
    db.reset();
    expectClean(path_);
    EXPECT_EQ(differenceFromMdbReader(path_, "MSysRelationships"), "");
    if (const auto lines = mdbReaderLines(path_, "MSysObjects")) {
        std::string all;
        for (const std::string& l : *lines)
            all += l + "\n";
        EXPECT_NE(all.find("never-opened.accdb"), std::string::npos) << all;
        EXPECT_NE(all.find("PWD=Hush-7731"), std::string::npos) << all;
    }

    // Dropped: the rows and catalog entries go, a link's relationship with it.
    db = openForWriting(path_);
    jet::dropRelationship(*db, "ParentChild");
    jet::dropTable(*db, "Remote");
    jet::dropTable(*db, "Server");
    EXPECT_TRUE(db->relationships().empty());
    EXPECT_EQ(db->findTable("Remote"), nullptr);
    EXPECT_TRUE(catalogNames(*db, 8).empty());
    EXPECT_TRUE(catalogNames(*db, 6).empty());
    EXPECT_TRUE(catalogNames(*db, 4).empty());
    db.reset();
    expectClean(path_);
}

} // namespace

namespace {

// A saved query made from its stored rows reads back as the SQL they say,
// with its kind; a name in use, a column MSysQueries lacks or a given
// ObjectId is refused with the file unchanged. The database's properties
// are replaced and a document the file lacks is made; the file stays
// consistent.
TEST(CreateQuery, StoredRowsReadBackAndRefusalsChangeNothing) {
    Scratch scratch("jet-create");
    const std::string path = scratch.path("queries.mdb");
    jet::createDatabase(path);
    auto db = openForWriting(path);
    jet::TableSpec t;
    t.name = "People";
    t.columns = {col("Name", ColumnType::Text, 2 * 60)};
    jet::createTable(*db, t);
    using Row = std::vector<std::pair<std::string, Value>>;
    // MSysQueries keys its rows by ObjectId, Attribute and Order.
    int order = 0;
    const auto attribute = [&](int a) {
        return Row{{"Attribute", integer(a)},
                   {"Order", Value{jet::Bytes{static_cast<std::uint8_t>(++order)}}}};
    };
    const auto with = [](Row row, const std::string& column, Value value) {
        row.emplace_back(column, std::move(value));
        return row;
    };
    jet::QuerySpec q;
    q.name = "Names";
    q.rows = {attribute(0), with(attribute(1), "Flag", integer(1)),
              with(attribute(5), "Name1", textValue("People")),
              with(attribute(6), "Expression", textValue("People.Name")), attribute(255)};
    const auto original = readFile(path);
    const struct {
        const char* why;
        jet::QuerySpec query;
    } refused[] = {
        {"a table's name", jet::QuerySpec{"people", 0, q.rows}},
        {"no name", jet::QuerySpec{"", 0, q.rows}},
        {"a column MSysQueries lacks", jet::QuerySpec{"Other", 0, {Row{{"Nope", integer(1)}}}}},
        {"the ObjectId given", jet::QuerySpec{"Other", 0, {Row{{"ObjectId", integer(1)}}}}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_THROW(jet::createQuery(*db, c.query), jet::Error);
        EXPECT_EQ(readFile(path), original);
    }
    jet::createQuery(*db, q);
    EXPECT_THROW(jet::createQuery(*db, q), jet::Error) << "the name is taken now";
    ASSERT_EQ(db->queries().size(), 1u);
    EXPECT_EQ(db->queries()[0].name, "Names");
    EXPECT_EQ(jet::QueryDefinition::fromSaved(db->queries()[0]).sql, "SELECT People.Name\r\nFROM People;");

    jet::setDatabaseObjectProperties(*db, "MSysDb",
                                     {jet::makeProperty("AppTitle", 0x0A, textValue("Our title"), false)});
    jet::setDatabaseObjectProperties(*db, "SummaryInfo",
                                     {jet::makeProperty("Author", 0x0A, textValue("Me"), false)});
    db.reset();
    db = jet::Database::open(path);
    ASSERT_EQ(db->databaseProperties().size(), 1u);
    EXPECT_EQ(db->databaseProperties()[0].value.toText(), "Our title");
    const auto summary = jet::databaseObjectProperties(*db, "SummaryInfo");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].name, "Author");
    EXPECT_EQ(summary[0].value.toText(), "Me");
    EXPECT_TRUE(jet::databaseObjectProperties(*db, "UserDefined").empty());
    db.reset();
    expectClean(path);
}

} // namespace
