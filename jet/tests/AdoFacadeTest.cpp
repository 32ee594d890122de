// Tests of the connection/recordset/catalog facade: connection texts, the
// error cases of opening, the catalog of the real fixtures against the
// engine's own reading, filtered and ordered SELECTs against the same rows
// filtered here by hand, cursor moves, and the write operations that are not
// there yet.
//
// Relies on: the Ado* facade, the engine (Database), real files under
// TESSEL_FIXTURES_DIR (skipped when absent).
#include "AdoCatalog.h"
#include "AdoConnection.h"
#include "AdoRecordset.h"
#include "TextCollation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>

using namespace jet;
using namespace jet::ado;

namespace {

const std::string kFixtures = TESSEL_FIXTURES_DIR;

std::string fixture(const std::string& relative) {
    return kFixtures + "/" + relative;
}

#define REQUIRE_FIXTURE(path)                                                                                \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture not found: " << (path)

std::string aceText(const std::string& path, const std::string& password = {}) {
    return "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + path +
           ";Jet OLEDB:Database Password=" + password + ";";
}

TEST(AdoConnectionString, PairsQuotesAndCase) {
    const auto cs = ConnectionString::parse("Provider=Microsoft.ACE.OLEDB.12.0; data source = /tmp/a b.mdb "
                                            ";Jet OLEDB:Database Password=\"p;w=\"\"x\"\"\";"
                                            "User ID='o''neil';Mode=Share Deny None");
    EXPECT_EQ(cs.get("provider"), "Microsoft.ACE.OLEDB.12.0");
    EXPECT_EQ(cs.get("Data Source"), "/tmp/a b.mdb") << "keys in any case, values trimmed";
    EXPECT_EQ(cs.get("JET OLEDB:DATABASE PASSWORD"), "p;w=\"x\"")
        << "quoted value holds ; = and doubled quotes";
    EXPECT_EQ(cs.get("User ID"), "o'neil");
    EXPECT_EQ(cs.get("Mode"), "Share Deny None") << "last pair without ;";
    EXPECT_TRUE(ConnectionString::parse("Jet OLEDB:Database Password=;").has("jet oledb:database password"));

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"Provider=x;Data Source", "The connection text is not valid: \"Data Source\" has no value"},
        {"Password=\"open", "The connection text is not valid: unterminated quote"},
        {"Password=\"a\"b;", "The connection text is not valid: text after the quoted value"},
        {"=x", "The connection text is not valid: a value without a key"},
    };
    for (const auto& b : bad) {
        try {
            ConnectionString::parse(b.text);
            ADD_FAILURE() << b.text;
        } catch (const AdoError& e) {
            EXPECT_EQ(e.code(), ErrorCode::BadConnectionText);
            EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(b.error)), b.error) << b.text;
        }
    }
}

TEST(AdoConnection, OpeningFailuresAreNamedCases) {
    REQUIRE_FIXTURE(fixture("mdb-reader"));
    const std::string pw2003 = fixture("mdb-reader/password/data/V2003_with-password.mdb");
    const struct {
        std::string text;
        ErrorCode code;
        const char* why;
    } cases[] = {
        {aceText("/nonexistent/x.mdb"), ErrorCode::MissingFile, "missing file"},
        {aceText(fixture("README.md")), ErrorCode::NotAccessFile, "a text file"},
        {aceText(kFixtures), ErrorCode::NotAccessFile, "a folder"},
        {aceText(pw2003, "wrong"), ErrorCode::WrongPassword, "wrong password"},
        {aceText(pw2003), ErrorCode::WrongPassword, "missing password"},
        {aceText(fixture("mdb-reader/password/data/V2010_with-password.accdb"), "password"),
         ErrorCode::EncryptedFile, "encrypted .accdb"},
        {"Provider=SQLOLEDB;Data Source=" + pw2003, ErrorCode::UnknownProvider, "other provider"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;", ErrorCode::BadConnectionText, "no data source"},
    };
    for (const auto& c : cases) {
        Connection conn;
        try {
            conn.open(c.text);
            ADD_FAILURE() << "opened: " << c.why;
        } catch (const AdoError& e) {
            EXPECT_EQ(static_cast<int>(e.code()), static_cast<int>(c.code)) << c.why << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).find("wrong\""), std::string::npos) << "no password in the text";
        }
        EXPECT_EQ(conn.state(), ObjectState::Closed) << c.why;
    }
    Connection ok;
    ok.open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + pw2003 +
            ";Jet OLEDB:Database Password=password;");
    EXPECT_EQ(ok.state(), ObjectState::Open);
    EXPECT_EQ(ok.user(), "admin") << "an empty user opens as admin";
    EXPECT_THROW(ok.open(aceText(pw2003, "password")), AdoError);
    ok.close();
    EXPECT_EQ(ok.state(), ObjectState::Closed);
    try {
        ok.execute("SELECT * FROM [x]");
        ADD_FAILURE();
    } catch (const AdoError& e) {
        EXPECT_EQ(e.code(), ErrorCode::ObjectClosed);
    }
}

// ---- catalog ------------------------------------------------------------------------

// The type codes the driver expects, written out independently of the facade.
int expectedTypeCode(ColumnType t) {
    static const std::map<ColumnType, int> codes = {
        {ColumnType::Boolean, 11},  {ColumnType::Byte, 17},
        {ColumnType::Integer, 2},   {ColumnType::Long, 3},
        {ColumnType::BigInt, 20},   {ColumnType::Single, 4},
        {ColumnType::Double, 5},    {ColumnType::Currency, 6},
        {ColumnType::Decimal, 131}, {ColumnType::DateTime, 7},
        {ColumnType::GUID, 72},     {ColumnType::Text, 202},
        {ColumnType::Memo, 203},    {ColumnType::Binary, 204},
        {ColumnType::OLE, 205},     {ColumnType::DateTimeExtended, 202},
        {ColumnType::Complex, 203},
    };
    const auto it = codes.find(t);
    return it == codes.end() ? -1 : it->second;
}

class CatalogFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(CatalogFixture, CatalogMatchesTheEngine) {
    const std::string path = fixture(GetParam());
    REQUIRE_FIXTURE(path);
    Connection conn;
    conn.open(aceText(path));
    const Catalog catalog(conn);
    Database& db = conn.database();
    for (const TableInfo& info : db.tables()) {
        SCOPED_TRACE(info.name);
        const CatalogTable* t = catalog.table(info.name);
        ASSERT_NE(t, nullptr);
        const std::map<TableKind, std::string> types = {{TableKind::User, "TABLE"},
                                                        {TableKind::System, "SYSTEM TABLE"},
                                                        {TableKind::Linked, "LINK"},
                                                        {TableKind::LinkedOdbc, "PASS-THROUGH"}};
        EXPECT_EQ(t->type, types.at(info.kind));
        if (!t->error.empty()) continue;
        const TableDef& def = db.tableDef(info.name);
        ASSERT_EQ(t->columns.size(), def.columns.size());
        for (std::size_t i = 0; i < def.columns.size(); ++i) {
            const Column& c = def.columns[i];
            const CatalogColumn& cc = t->columns[i];
            EXPECT_EQ(cc.name, c.name);
            EXPECT_EQ(cc.type, expectedTypeCode(c.type())) << c.name;
            if (c.type() == ColumnType::Text) {
                EXPECT_EQ(cc.definedSize, c.charLength) << c.name;
            }
            const Variant def = cc.property("Default");
            if (c.defaultValue()) {
                EXPECT_EQ(def.type(), VarType::BStr);
                EXPECT_EQ(def.toString(), *c.defaultValue()) << "verbatim default of " << c.name;
            } else {
                EXPECT_TRUE(def.isNull()) << c.name;
            }
            EXPECT_EQ(cc.property("Nullable").asInt(), c.required() ? 0 : -1) << c.name;
            EXPECT_EQ(cc.property("Autoincrement").asInt(), c.autoNumber ? -1 : 0) << c.name;
            EXPECT_EQ(cc.property("Jet OLEDB:Allow Zero Length").asInt(), c.allowZeroLength() ? -1 : 0)
                << c.name;
            EXPECT_EQ(cc.property("Increment").asInt(), 1);
        }
        ASSERT_EQ(t->indexes.size(), def.indexes.size()) << "relationship indexes are listed too";
        for (std::size_t i = 0; i < def.indexes.size(); ++i) {
            EXPECT_EQ(t->indexes[i].name, def.indexes[i].name);
            EXPECT_EQ(t->indexes[i].primaryKey, def.indexes[i].primary);
            EXPECT_EQ(t->indexes[i].foreignKey, def.indexes[i].foreignKey);
            ASSERT_EQ(t->indexes[i].columns.size(), def.indexes[i].columns.size());
        }
        std::size_t foreign = 0;
        for (const Relationship& r : db.relationships())
            if (r.enforced && textEquals(fromUtf8(r.table), fromUtf8(info.name))) ++foreign;
        std::size_t keys2 = 0;
        for (const CatalogKey& k : t->keys)
            keys2 += k.type == 2;
        EXPECT_EQ(keys2, foreign);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CatalogFixture,
    ::testing::Values("jackcess/V2003/testV2003.mdb", "jackcess/V2003/indexTestV2003.mdb",
                      "jackcess/V2010/indexTestV2010.accdb", "jackcess/V2010/testV2010.accdb",
                      "jackcess/V2003/testIndexPropertiesV2003.mdb",
                      "jackcess/V2010/complexDataTestV2010.accdb", "jackcess/V2019/extDateTestV2019.accdb",
                      "jackcess/V2007/linkerTestV2007.accdb", "mdb-reader/data/V2016/bigint.accdb"));

TEST(AdoCatalog, KeysIndexesAndRulesOfIndexTest) {
    const std::string path = fixture("jackcess/V2003/indexTestV2003.mdb");
    REQUIRE_FIXTURE(path);
    Connection conn;
    conn.open(aceText(path));
    const Catalog catalog(conn);
    const CatalogTable* t1 = catalog.table("table1");
    ASSERT_NE(t1, nullptr);
    std::map<std::string, const CatalogKey*> keys;
    for (const auto& k : t1->keys)
        keys[k.name] = &k;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys.at("PrimaryKey")->type, 1);
    const CatalogKey* k2 = keys.at("Table2Table1");
    EXPECT_EQ(k2->type, 2);
    EXPECT_EQ(k2->relatedTable, "Table2");
    EXPECT_EQ(k2->deleteRule, 1);
    EXPECT_EQ(k2->updateRule, 0);
    ASSERT_EQ(k2->columns.size(), 1u);
    EXPECT_EQ(k2->columns[0].name, "otherfk1");
    EXPECT_EQ(k2->columns[0].relatedColumn, "id");
    EXPECT_EQ(keys.at("Table3Table1")->updateRule, 1);
    EXPECT_EQ(keys.at("Table3Table1")->deleteRule, 0);
    // The referenced tables carry no foreign key of their own.
    for (const auto& k : catalog.table("Table2")->keys)
        EXPECT_NE(k.type, 2);
    const CatalogIndex* pk = nullptr;
    for (const auto& ix : t1->indexes)
        if (ix.primaryKey) pk = &ix;
    ASSERT_NE(pk, nullptr);
    EXPECT_EQ(pk->indexNulls, 1);
    EXPECT_TRUE(pk->unique);
}

TEST(AdoCatalog, ViewsAndProceduresOfTheQueryFixture) {
    const std::string path = fixture("jackcess/V2003/queryTestV2003.mdb");
    REQUIRE_FIXTURE(path);
    Connection conn;
    conn.open(aceText(path));
    const Catalog catalog(conn);
    ASSERT_EQ(catalog.views().size(), 1u);
    EXPECT_EQ(catalog.views()[0].name, "SelectQuery");
    EXPECT_EQ(catalog.views()[0].command.parameterCount, 0);
    EXPECT_EQ(catalog.views()[0].command.commandText.rfind("SELECT DISTINCT Table1.*", 0), 0u);
    ASSERT_NE(catalog.table("SelectQuery"), nullptr);
    EXPECT_EQ(catalog.table("SelectQuery")->type, "VIEW");
    EXPECT_EQ(catalog.procedures().size(), 8u);
    for (const auto& p : catalog.procedures()) {
        EXPECT_TRUE(p.error.empty()) << p.name;
        EXPECT_EQ(p.command.parameterCount, p.name == "UpdateQuery" ? 1 : 0) << p.name;
    }
}

// ---- recordsets ---------------------------------------------------------------------

struct Opened {
    Connection conn;
    explicit Opened(const std::string& path) { conn.open(aceText(path)); }
};

constexpr std::int64_t kNullId = std::numeric_limits<std::int64_t>::min();

// Rows of a table filtered here by hand, as the first column's integers.
std::vector<std::int64_t> byHand(Database& db, const std::string& table,
                                 const std::function<bool(const TableCursor&)>& keep) {
    std::vector<std::int64_t> ids;
    auto cursor = db.openCursor(table);
    while (cursor->next())
        if (keep(*cursor))
            ids.push_back(cursor->value(0).isNull() ? kNullId
                                                    : std::get<std::int64_t>(cursor->value(0).data));
    return ids;
}

std::vector<std::int64_t> bySql(Connection& conn, const std::string& sql) {
    Recordset rs;
    rs.open(sql, conn);
    std::vector<std::int64_t> ids;
    while (!rs.eof()) {
        ids.push_back(rs.field(0).isNull() ? kNullId : rs.field(0).asInt());
        rs.moveNext();
    }
    EXPECT_EQ(rs.recordCount(), static_cast<long>(ids.size()));
    return ids;
}

TEST(AdoRecordset, FilteredSelectsGiveTheRowsFilteredByHand) {
    const std::string path = fixture("jackcess/V2003/compIndexTestV2003.mdb");
    REQUIRE_FIXTURE(path);
    Opened o(path);
    Database& db = o.conn.database();
    // NULL keys (two rows have one) make every comparison unknown.
    auto num = [](const TableCursor& c) {
        return c.value(0).isNull() ? std::optional<std::int64_t>() : std::get<std::int64_t>(c.value(0).data);
    };
    const struct {
        const char* where;
        std::function<bool(const TableCursor&)> keep;
    } cases[] = {
        {"[CD_AGENTE] >= 100 AND [CD_AGENTE] < 300",
         [&](const TableCursor& c) { return num(c) && *num(c) >= 100 && *num(c) < 300; }},
        {"NOT ([CD_AGENTE] <= 4000) OR [CD_AGENTE] = 19",
         [&](const TableCursor& c) { return num(c) && (*num(c) > 4000 || *num(c) == 19); }},
        {"[RS_AGENTE] = 'ABC' AND [CD_AGENTE] <> 27",
         [&](const TableCursor& c) {
             const auto* s = std::get_if<std::u16string>(&c.value(1).data);
             return s && textEquals(*s, u"abc") && num(c) && *num(c) != 27;
         }},
        {"[DC_AGENTE] IS NULL", [&](const TableCursor& c) { return c.value(2).isNull(); }},
    };
    for (const auto& c : cases) {
        const auto expected = byHand(db, "Table1", c.keep);
        EXPECT_EQ(bySql(o.conn, std::string("SELECT [CD_AGENTE] FROM [Table1] WHERE ") + c.where), expected)
            << c.where;
        Recordset count;
        count.open(std::string("select count(*) from [Table1] where ") + c.where, o.conn);
        ASSERT_EQ(count.recordCount(), 1);
        EXPECT_EQ(count.field(0).type(), VarType::I4);
        EXPECT_EQ(count.field(0).asInt(), static_cast<std::int64_t>(expected.size())) << c.where;
    }
    auto sorted = byHand(db, "Table1", [](const TableCursor&) { return true; });
    std::sort(sorted.rbegin(), sorted.rend());
    EXPECT_EQ(bySql(o.conn, "SELECT [CD_AGENTE], [RS_AGENTE] FROM [Table1] ORDER BY [CD_AGENTE] DESC"),
              sorted);
}

std::vector<std::string> firstColumnText(Connection& conn, const std::string& sql) {
    Recordset rs;
    rs.open(sql, conn);
    std::vector<std::string> out;
    for (; !rs.eof(); rs.moveNext())
        out.push_back(rs.field(0).toString());
    return out;
}

TEST(AdoRecordset, OrderByTextFollowsTheGeneralOrder) {
    const std::string unicode = fixture("jackcess/V2003/testUnicodeCompV2003.mdb");
    const std::string props = fixture("jackcess/V2003/testIndexPropertiesV2003.mdb");
    REQUIRE_FIXTURE(unicode);
    Opened u(unicode);
    // Blanks, then digits, then Latin letters (accents folded, case ignored),
    // then Greek, Cyrillic and CJK by their letters.
    EXPECT_EQ(firstColumnText(u.conn, "SELECT [ID], [Unicode] FROM [Table] ORDER BY [Unicode]"),
              (std::vector<std::string>{"8", "6", "2", "1", "7", "4", "3", "5"}));
    Opened p(props);
    EXPECT_EQ(firstColumnText(p.conn, "SELECT [row] FROM [TableIgnoreNulls2] ORDER BY [data1], [row]"),
              (std::vector<std::string>{"row1", "row10", "row3", "row5", "row8", "row7", "row6", "row2",
                                        "row4", "row9", "row0"}));
    EXPECT_EQ(
        firstColumnText(
            p.conn, "SELECT [row] FROM [TableIgnoreNulls2] WHERE [data1] >= 'MORE' ORDER BY [data1] DESC"),
        (std::vector<std::string>{"row0", "row9", "row4", "row2"}));
}

TEST(AdoRecordset, CursorMovesAndFieldsLikeAKeysetCursor) {
    const std::string path = fixture("jackcess/V2003/testV2003.mdb");
    REQUIRE_FIXTURE(path);
    Opened o(path);
    Recordset rs;
    rs.open("SELECT * FROM [Table1] ORDER BY [A] DESC", o.conn, CursorType::Keyset, LockType::Optimistic,
            kCommandText);
    ASSERT_EQ(rs.recordCount(), 2);
    ASSERT_EQ(rs.fieldCount(), 9);
    EXPECT_FALSE(rs.bof());
    EXPECT_EQ(rs.field("a").toString(), "abcdefg");
    const std::pair<const char*, VarType> types[] = {
        {"A", VarType::BStr}, {"C", VarType::UI1},  {"D", VarType::I2},       {"E", VarType::I4},
        {"F", VarType::R8},   {"G", VarType::Date}, {"H", VarType::Currency}, {"I", VarType::Bool}};
    for (const auto& [name, type] : types)
        EXPECT_EQ(rs.field(name).type(), type) << name;
    EXPECT_EQ(rs.field("E").asInt(), 333333333);
    EXPECT_EQ(rs.field("H").toString(), "3.5");
    EXPECT_EQ(rs.field("I").asInt(), -1) << "Yes reads as -1";
    EXPECT_EQ(rs.field("G").toString(), "1974-09-21 00:00:00");
    EXPECT_EQ(rs.fieldType(0), 202);
    EXPECT_EQ(rs.editMode(), EditMode::None);

    rs.moveNext();
    EXPECT_EQ(rs.field(0).toString(), "a");
    rs.moveNext();
    EXPECT_TRUE(rs.eof());
    EXPECT_THROW(rs.field(0), AdoError) << "no current record at EOF";
    EXPECT_THROW(rs.moveNext(), AdoError) << "MoveNext at EOF";
    rs.movePrevious();
    EXPECT_EQ(rs.field(0).toString(), "a");
    rs.move(-5);
    EXPECT_TRUE(rs.bof());
    EXPECT_THROW(rs.movePrevious(), AdoError) << "MovePrevious at BOF";
    rs.moveFirst();
    EXPECT_EQ(rs.field(0).toString(), "abcdefg");
    EXPECT_THROW(rs.field(9), AdoError);
    EXPECT_THROW(rs.field("nope"), AdoError);

    for (auto op : std::initializer_list<std::function<void()>>{[&] { rs.addNew(); }, [&] { rs.update(); },
                                                                [&] { rs.cancelUpdate(); },
                                                                [&] { rs.deleteCurrent(); }}) {
        try {
            op();
            ADD_FAILURE() << "a write succeeded";
        } catch (const AdoError& e) {
            EXPECT_EQ(e.code(), ErrorCode::NotSupportedYet);
        }
    }
    EXPECT_THROW(Catalog::create(aceText("/tmp/new.accdb")), AdoError);

    Recordset empty;
    empty.open("SELECT [A] FROM [Table1] WHERE [A] = 'none'", o.conn);
    EXPECT_TRUE(empty.eof());
    EXPECT_TRUE(empty.bof());
    EXPECT_EQ(empty.recordCount(), 0);
}

TEST(AdoRecordset, StatementsOutsideTheGrammarAreNamedErrors) {
    const std::string path = fixture("jackcess/V2003/queryTestV2003.mdb");
    REQUIRE_FIXTURE(path);
    Opened o(path);
    const struct {
        const char* sql;
        ErrorCode code;
        const char* text;
    } cases[] = {
        {"SELECT * FROM [Nope]", ErrorCode::UnknownTable, "There is no table named 'Nope'."},
        {"SELECT * FROM [SelectQuery]", ErrorCode::UnsupportedSql,
         "The SQL statement is not supported: reading rows"},
        {"SELECT * FROM [Table1] WHERE [col1] LIKE 'a*'", ErrorCode::UnsupportedSql,
         "The SQL statement is not supported: Unsupported SQL: operator \"LIKE\" is not supported"},
        {"SELECT [zz] FROM [Table1]", ErrorCode::UnsupportedSql,
         "The SQL statement is not supported: Unknown column [zz] in table [Table1]"},
        {"DELETE FROM [Table1]", ErrorCode::NotSupportedYet,
         "Running DELETE statements is not supported yet."},
    };
    for (const auto& c : cases) {
        try {
            o.conn.execute(c.sql);
            ADD_FAILURE() << c.sql;
        } catch (const AdoError& e) {
            EXPECT_EQ(static_cast<int>(e.code()), static_cast<int>(c.code)) << c.sql;
            EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.text)), c.text) << c.sql;
        }
    }
}

} // namespace
