// Tests of the connection/recordset/catalog facade: connection texts, the
// error cases of opening, the catalog of the real fixtures against the
// engine's own reading, filtered and ordered SELECTs against the same rows
// filtered here by hand, cursor moves, the conversion of assigned values,
// the edit buffer's states, and the write operations that are not there yet.
//
// Relies on: the Ado* facade, the engine (Database), real files under
// TESSEL_FIXTURES_DIR (skipped when absent).
#include "Fixtures.h"
#include "ado/AdoCatalog.h"
#include "ado/AdoConnection.h"
#include "ado/AdoFieldConversion.h"
#include "ado/AdoRecordset.h"
#include "common/TextCollation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>

using namespace jet;
using namespace jet::ado;

namespace {

using jet::testing::fixture;

// Every file these tests open is a shared sample: opened for reading only,
// whatever its permission bits say (the tests may run as root).
std::string aceText(const std::string& path, const std::string& password = {}) {
    // Mode=Read keeps every shared sample read-only. The password key is always written, with an
    // empty value when none is given, and the parse test shows an empty value still counts as
    // present.
    return "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + path +
           ";Jet OLEDB:Database Password=" + password + ";Mode=Read;";
}

TEST(AdoConnectionString, PairsQuotesAndCase) {
    // The text mixes key case, blanks around = and ;, a double-quoted value holding ; = and
    // doubled quotes, a single-quoted value with a doubled quote, and a last pair with no closing
    // ;.
    const auto cs = ConnectionString::parse("Provider=Microsoft.ACE.OLEDB.12.0; data source = /tmp/a b.mdb "
                                            ";Jet OLEDB:Database Password=\"p;w=\"\"x\"\"\";"
                                            "User ID='o''neil';Mode=Share Deny None");
    EXPECT_EQ(cs.get("provider"), "Microsoft.ACE.OLEDB.12.0");
    EXPECT_EQ(cs.get("Data Source"), "/tmp/a b.mdb") << "keys in any case, values trimmed";
    EXPECT_EQ(cs.get("JET OLEDB:DATABASE PASSWORD"), "p;w=\"x\"")
        << "quoted value holds ; = and doubled quotes";
    EXPECT_EQ(cs.get("User ID"), "o'neil");
    EXPECT_EQ(cs.get("Mode"), "Share Deny None") << "last pair without ;";
    // A key with an empty value is still present, so has() is true for it.
    EXPECT_TRUE(ConnectionString::parse("Jet OLEDB:Database Password=;").has("jet oledb:database password"));

    // Each malformed text is paired with the message its error must start with. Only that prefix
    // is compared, so details may follow it.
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
            // Cuts the message to the expected text's length, so only the prefix has to match.
            EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(b.error)), b.error) << b.text;
        }
    }
}

TEST(AdoConnection, OpeningFailuresAreNamedCases) {
    // The whole mdb-reader folder is required, because the cases use several files inside it.
    REQUIRE_FIXTURE(fixture("mdb-reader"));
    const std::string pw2003 = fixture("mdb-reader/password/data/V2003_with-password.mdb");
    // Each case is a text whose open must fail with its code. The failures range from the file
    // system (missing, not an Access file, a folder), through passwords, to the provider and the
    // text itself.
    const struct {
        std::string text;
        ErrorCode code;
        const char* why;
    } cases[] = {
        {aceText("/nonexistent/x.mdb"), ErrorCode::MissingFile, "missing file"},
        {aceText(fixture("README.md")), ErrorCode::NotAccessFile, "a text file"},
        {aceText(jet::testing::kFixturesDir), ErrorCode::NotAccessFile, "a folder"},
        {aceText(pw2003, "wrong"), ErrorCode::WrongPassword, "wrong password"},
        {aceText(pw2003), ErrorCode::WrongPassword, "missing password"},
        {aceText(fixture("mdb-reader/password/data/V2010_with-password.accdb"), "wrong"),
         ErrorCode::WrongPassword, "encrypted .accdb, wrong password"},
        {"Provider=SQLOLEDB;Data Source=" + pw2003, ErrorCode::UnknownProvider, "other provider"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;", ErrorCode::BadConnectionText, "no data source"},
    };
    for (const auto& c : cases) {
        Connection conn;
        try {
            conn.open(c.text);
            ADD_FAILURE() << "opened: " << c.why;
        } catch (const AdoError& e) {
            // The codes are compared as ints, so a mismatch prints as numbers.
            EXPECT_EQ(static_cast<int>(e.code()), static_cast<int>(c.code)) << c.why << ": " << e.what();
            // The message must not contain the given password followed by a quote, so a failed
            // open does not echo the password back.
            EXPECT_EQ(std::string(e.what()).find("wrong\""), std::string::npos) << "no password in the text";
        }
        // Whichever stage refused the open, the connection must be left Closed.
        EXPECT_EQ(conn.state(), ObjectState::Closed) << c.why;
    }
    Connection ok;
    // The Jet provider with the right password and no User ID; the user then reads as admin.
    ok.open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + pw2003 +
            ";Jet OLEDB:Database Password=password;Mode=Read;");
    EXPECT_EQ(ok.state(), ObjectState::Open);
    EXPECT_EQ(ok.user(), "admin") << "an empty user opens as admin";
    // Opening a connection that is already open throws, even with a valid text.
    EXPECT_THROW(ok.open(aceText(pw2003, "password")), AdoError);
    ok.close();
    EXPECT_EQ(ok.state(), ObjectState::Closed);
    try {
        // After close, execute must report ObjectClosed and not read anything.
        ok.execute("SELECT * FROM [x]");
        ADD_FAILURE();
    } catch (const AdoError& e) {
        EXPECT_EQ(e.code(), ErrorCode::ObjectClosed);
    }
}

// ---- catalog ------------------------------------------------------------------------

// The type codes the driver expects, written out independently of the facade.
int expectedTypeCode(ColumnType t) {
    // DateTimeExtended shares the Text code and Complex shares the Memo code, so the catalog
    // reports them as those types.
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
    // A column type missing from the table gives -1.
    return it == codes.end() ? -1 : it->second;
}

// Each instance opens one fixture path and checks the whole catalog against the engine.
class CatalogFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(CatalogFixture, CatalogMatchesTheEngine) {
    const std::string path = fixture(GetParam());
    REQUIRE_FIXTURE(path);
    Connection conn;
    conn.open(aceText(path));
    const Catalog catalog(conn);
    // The engine's own Database behind the connection is the reference reading.
    Database& db = conn.database();
    for (const TableInfo& info : db.tables()) {
        SCOPED_TRACE(info.name);
        const CatalogTable* t = catalog.table(info.name);
        ASSERT_NE(t, nullptr);
        // Maps engine table kinds to the catalog's type strings. at() throws for a kind missing
        // here, which fails the test.
        const std::map<TableKind, std::string> types = {{TableKind::User, "TABLE"},
                                                        {TableKind::System, "SYSTEM TABLE"},
                                                        {TableKind::Linked, "LINK"},
                                                        {TableKind::LinkedOdbc, "PASS-THROUGH"}};
        EXPECT_EQ(t->type, types.at(info.kind));
        // A table the catalog could not read carries an error. Only its type is checked.
        if (!t->error.empty()) continue;
        const TableDef& def = db.tableDef(info.name);
        ASSERT_EQ(t->columns.size(), def.columns.size());
        for (std::size_t i = 0; i < def.columns.size(); ++i) {
            const Column& c = def.columns[i];
            const CatalogColumn& cc = t->columns[i];
            EXPECT_EQ(cc.name, c.name);
            EXPECT_EQ(cc.type, expectedTypeCode(c.type())) << c.name;
            // The defined size is compared only for Text columns, where it is the character
            // length.
            if (c.type() == ColumnType::Text) {
                EXPECT_EQ(cc.definedSize, c.charLength) << c.name;
            }
            // The Default property is a BStr holding the stored text verbatim, or null when the
            // column has none.
            const Variant def = cc.property("Default");
            if (c.defaultValue()) {
                EXPECT_EQ(def.type(), VarType::BStr);
                EXPECT_EQ(def.toString(), *c.defaultValue()) << "verbatim default of " << c.name;
            } else {
                EXPECT_TRUE(def.isNull()) << c.name;
            }
            // These boolean properties use -1 for true and 0 for false, so Nullable is 0 exactly
            // when the engine marks the column required.
            EXPECT_EQ(cc.property("Nullable").asInt(), c.required() ? 0 : -1) << c.name;
            EXPECT_EQ(cc.property("Autoincrement").asInt(), c.autoNumber ? -1 : 0) << c.name;
            EXPECT_EQ(cc.property("Jet OLEDB:Allow Zero Length").asInt(), c.allowZeroLength() ? -1 : 0)
                << c.name;
            // Increment is 1 for every column, autonumber or not.
            EXPECT_EQ(cc.property("Increment").asInt(), 1);
        }
        // Indexes are compared position by position, so the catalog keeps the engine's index
        // order, relationship indexes included.
        ASSERT_EQ(t->indexes.size(), def.indexes.size()) << "relationship indexes are listed too";
        for (std::size_t i = 0; i < def.indexes.size(); ++i) {
            EXPECT_EQ(t->indexes[i].name, def.indexes[i].name);
            EXPECT_EQ(t->indexes[i].primaryKey, def.indexes[i].primary);
            EXPECT_EQ(t->indexes[i].foreignKey, def.indexes[i].foreignKey);
            ASSERT_EQ(t->indexes[i].columns.size(), def.indexes[i].columns.size());
        }
        // Counts the enforced relationships whose referencing table is this one. The names are
        // compared with textEquals rather than byte equality.
        std::size_t foreign = 0;
        for (const Relationship& r : db.relationships())
            if (r.enforced && textEquals(fromUtf8(r.table), fromUtf8(info.name))) ++foreign;
        std::size_t keys2 = 0;
        for (const CatalogKey& k : t->keys)
            keys2 += k.type == 2;
        EXPECT_EQ(keys2, foreign);
    }
}

// The fixtures span several file versions and include complex columns, extended dates, linked
// tables and BigInt columns.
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
    // The name is given in lower case, yet Table1 is found.
    const CatalogTable* t1 = catalog.table("table1");
    ASSERT_NE(t1, nullptr);
    std::map<std::string, const CatalogKey*> keys;
    for (const auto& k : t1->keys)
        keys[k.name] = &k;
    // Exactly three keys: the primary key and the two relationships.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys.at("PrimaryKey")->type, 1);
    const CatalogKey* k2 = keys.at("Table2Table1");
    EXPECT_EQ(k2->type, 2);
    EXPECT_EQ(k2->relatedTable, "Table2");
    // The two relationships carry opposite settings of the delete and update rules, so the rules
    // are not read the wrong way round.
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
    // The primary key index reports indexNulls 1 and unique.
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
    // rfind with position 0 only matches at the start, so this checks that the command text begins
    // with the prefix.
    EXPECT_EQ(catalog.views()[0].command.commandText.rfind("SELECT DISTINCT Table1.*", 0), 0u);
    // A view is listed among the tables too, with type "VIEW".
    ASSERT_NE(catalog.table("SelectQuery"), nullptr);
    EXPECT_EQ(catalog.table("SelectQuery")->type, "VIEW");
    EXPECT_EQ(catalog.procedures().size(), 8u);
    for (const auto& p : catalog.procedures()) {
        EXPECT_TRUE(p.error.empty()) << p.name;
        // Of the eight procedures, only UpdateQuery declares a parameter.
        EXPECT_EQ(p.command.parameterCount, p.name == "UpdateQuery" ? 1 : 0) << p.name;
    }
}

// ---- recordsets ---------------------------------------------------------------------

struct Opened {
    Connection conn;
    // Opens in the constructor, read-only through aceText, so each test body starts with an open
    // connection.
    explicit Opened(const std::string& path) { conn.open(aceText(path)); }
};

// Stands in for a NULL first column, so rows with NULL keep their place in the compared lists.
constexpr std::int64_t kNullId = std::numeric_limits<std::int64_t>::min();

// Rows of a table filtered here by hand, as the first column's integers.
std::vector<std::int64_t> byHand(Database& db, const std::string& table,
                                 const std::function<bool(const TableCursor&)>& keep) {
    // Walks the table with the engine's cursor in its own order. A non-null first column must hold
    // an int64, or std::get throws.
    std::vector<std::int64_t> ids;
    auto cursor = db.openCursor(table);
    while (cursor->next())
        if (keep(*cursor))
            ids.push_back(cursor->value(0).isNull() ? kNullId
                                                    : std::get<std::int64_t>(cursor->value(0).data));
    return ids;
}

// Reads the first column up to EOF, then checks that recordCount equals the number of rows
// actually read.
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
        // An empty optional for NULL, so every comparison in the hand filters below is false for
        // those rows, as SQL's unknown is.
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
             // Only a text value can match. textEquals against lower-case "abc" makes 'ABC' in the
             // SQL match regardless of case.
             return s && textEquals(*s, u"abc") && num(c) && *num(c) != 27;
         }},
        {"[DC_AGENTE] IS NULL", [&](const TableCursor& c) { return c.value(2).isNull(); }},
    };
    for (const auto& c : cases) {
        // The lists are compared in order, so a SELECT without ORDER BY must return rows in the
        // order the engine cursor walks them.
        const auto expected = byHand(db, "Table1", c.keep);
        EXPECT_EQ(bySql(o.conn, std::string("SELECT [CD_AGENTE] FROM [Table1] WHERE ") + c.where), expected)
            << c.where;
        Recordset count;
        // Lower-case keywords, so the parser's keyword case is exercised.
        count.open(std::string("select count(*) from [Table1] where ") + c.where, o.conn);
        ASSERT_EQ(count.recordCount(), 1);
        // COUNT(*) reads as an I4 whose value equals the number of rows the hand filter kept.
        EXPECT_EQ(count.field(0).type(), VarType::I4);
        EXPECT_EQ(count.field(0).asInt(), static_cast<std::int64_t>(expected.size())) << c.where;
    }
    auto sorted = byHand(db, "Table1", [](const TableCursor&) { return true; });
    // Reverse iterators sort in descending order. kNullId is the smallest int64, so NULL keys come
    // last, and the DESC query must place them last too.
    std::sort(sorted.rbegin(), sorted.rend());
    EXPECT_EQ(bySql(o.conn, "SELECT [CD_AGENTE], [RS_AGENTE] FROM [Table1] ORDER BY [CD_AGENTE] DESC"),
              sorted);
}

// Collects each row's first column as text up to EOF.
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
    // Ties in data1 are broken by row. The expected order reflects the text order of the general
    // collation.
    EXPECT_EQ(firstColumnText(p.conn, "SELECT [row] FROM [TableIgnoreNulls2] ORDER BY [data1], [row]"),
              (std::vector<std::string>{"row1", "row10", "row3", "row5", "row8", "row7", "row6", "row2",
                                        "row4", "row9", "row0"}));
    // The >= comparison uses the same text order as sorting, so it keeps the last four rows of the
    // previous order, reversed by DESC.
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
    // The explicit form of open, with cursor type, lock type and command kind.
    rs.open("SELECT * FROM [Table1] ORDER BY [A] DESC", o.conn, CursorType::Keyset, LockType::Optimistic,
            kCommandText);
    ASSERT_EQ(rs.recordCount(), 2);
    // Nine fields. B is not in the type list below.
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
    // Field A reports 202, the code the catalog map gives Text.
    EXPECT_EQ(rs.fieldType(0), 202);
    EXPECT_EQ(rs.editMode(), EditMode::None);

    rs.moveNext();
    EXPECT_EQ(rs.field(0).toString(), "a");
    rs.moveNext();
    EXPECT_TRUE(rs.eof());
    // At EOF there is no current record to read, and a further MoveNext is refused as well.
    EXPECT_THROW(rs.field(0), AdoError) << "no current record at EOF";
    EXPECT_THROW(rs.moveNext(), AdoError) << "MoveNext at EOF";
    rs.movePrevious();
    EXPECT_EQ(rs.field(0).toString(), "a");
    // Moving back past the start lands on BOF without an error.
    rs.move(-5);
    EXPECT_TRUE(rs.bof());
    EXPECT_THROW(rs.movePrevious(), AdoError) << "MovePrevious at BOF";
    rs.moveFirst();
    EXPECT_EQ(rs.field(0).toString(), "abcdefg");
    // Index 9 is one past the last of the nine fields.
    EXPECT_THROW(rs.field(9), AdoError);
    EXPECT_THROW(rs.field("nope"), AdoError);

    try {
        // The connection was opened with Mode=Read, so the delete is refused as NotUpdatable.
        rs.deleteCurrent();
        ADD_FAILURE() << "a delete succeeded on a read-only sample";
    } catch (const AdoError& e) {
        EXPECT_EQ(e.code(), ErrorCode::NotUpdatable);
    }

    Recordset empty;
    // An empty result is at EOF and BOF at once, with a count of 0.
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
        {"CREATE TABLE [T2] ([a] LONG)", ErrorCode::NotSupportedYet,
         "Running CREATE statements is not supported yet."},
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

TEST(AdoRecordset, MovesThatADORefusesAreErrors) {
    const std::string path = fixture("jackcess/V2003/testV2003.mdb");
    REQUIRE_FIXTURE(path);
    Opened o(path);
    Recordset rows;
    rows.open("SELECT [A] FROM [Table1]", o.conn);
    Recordset empty;
    empty.open("SELECT [A] FROM [Table1] WHERE [A] = 'none'", o.conn);
    const struct {
        Recordset* rs;
        std::function<void(Recordset&)> place; // where the cursor stands first
        std::function<void(Recordset&)> move;
        bool error;
        const char* why;
    } cases[] = {
        {&empty, [](Recordset&) {}, [](Recordset& r) { r.moveFirst(); }, true, "MoveFirst on an empty set"},
        {&empty, [](Recordset&) {}, [](Recordset& r) { r.moveLast(); }, true, "MoveLast on an empty set"},
        {&empty, [](Recordset&) {}, [](Recordset& r) { r.move(0); }, true, "Move 0 on an empty set"},
        {&empty, [](Recordset&) {}, [](Recordset& r) { r.moveNext(); }, true, "MoveNext on an empty set"},
        {&rows, [](Recordset& r) { r.move(-1); }, [](Recordset& r) { r.move(0); }, true, "Move 0 at BOF"},
        {&rows, [](Recordset& r) { r.move(5); }, [](Recordset& r) { r.move(0); }, true, "Move 0 at EOF"},
        {&rows, [](Recordset& r) { r.moveFirst(); }, [](Recordset& r) { r.move(0); }, false,
         "Move 0 on a row"},
        {&rows, [](Recordset& r) { r.move(-1); }, [](Recordset& r) { r.moveNext(); }, false,
         "MoveNext at BOF"},
        {&rows, [](Recordset& r) { r.move(5); }, [](Recordset& r) { r.movePrevious(); }, false,
         "MovePrevious at EOF"},
        {&rows, [](Recordset& r) { r.move(5); }, [](Recordset& r) { r.moveFirst(); }, false,
         "MoveFirst at EOF"},
    };
    // The two recordsets are shared across cases. Each case's place step sets the position first,
    // so no case depends on where the one before it left the cursor.
    for (const auto& c : cases) {
        c.place(*c.rs);
        try {
            c.move(*c.rs);
            EXPECT_FALSE(c.error) << c.why;
        } catch (const AdoError& e) {
            EXPECT_TRUE(c.error) << c.why << ": " << e.what();
            // Every refused move reports NoCurrentRecord.
            EXPECT_EQ(e.code(), ErrorCode::NoCurrentRecord) << c.why;
        }
    }
}

TEST(AdoRecordset, HugeMovesStopAtTheEnds) {
    const std::string path = fixture("jackcess/V2003/testV2003.mdb");
    REQUIRE_FIXTURE(path);
    Opened o(path);
    constexpr long kMax = std::numeric_limits<long>::max(), kMin = std::numeric_limits<long>::min();
    const struct {
        // Table1 has two rows, so from 0 or 1 any huge forward move passes EOF and any huge
        // backward move passes BOF.
        long from; // position moved to first (0 first row, 1 second)
        long n;
        bool eof, bof;
        const char* why;
    } cases[] = {
        {1, kMax, true, false, "position + n overflowed and landed at BOF"},
        {0, kMax, true, false, "from the first row"},
        {1, kMin, false, true, "huge move back"},
        {1, kMin + 1, false, true, "huge move back, not the minimum"},
    };
    for (const auto& c : cases) {
        Recordset rs;
        rs.open("SELECT [A] FROM [Table1]", o.conn);
        rs.move(c.from);
        rs.move(c.n);
        EXPECT_EQ(rs.eof(), c.eof) << c.why;
        EXPECT_EQ(rs.bof(), c.bof) << c.why;
    }
}

// Each case changes the connection after the recordset has read its first row.
TEST(AdoRecordset, ClosingTheConnectionEndsReadingItsRows) {
    const std::string path = fixture("jackcess/V2003/testV2003.mdb");
    const std::string other = fixture("jackcess/V2003/indexTestV2003.mdb");
    REQUIRE_FIXTURE(path);
    REQUIRE_FIXTURE(other);
    const struct {
        std::function<void(std::unique_ptr<Connection>&)> change;
        const char* why;
    } cases[] = {
        {[](std::unique_ptr<Connection>& c) { c->close(); }, "closed"},
        {[&](std::unique_ptr<Connection>& c) {
             c->close();
             c->open(aceText(other));
         },
         "reopened on another file (its row locations mean nothing there)"},
        {[](std::unique_ptr<Connection>& c) { c.reset(); }, "destroyed (was a dangling pointer)"},
    };
    for (const auto& c : cases) {
        auto conn = std::make_unique<Connection>();
        conn->open(aceText(path));
        Recordset rs;
        rs.open("SELECT [A] FROM [Table1] ORDER BY [A]", *conn);
        ASSERT_EQ(rs.field(0).toString(), "a");
        c.change(conn);
        // Step 0 reads the row already read. Step 1 first moves to a row never read; the move
        // itself must not throw, only the field read.
        for (int step = 0; step < 2; ++step) { // the row read before, then one never read
            try {
                rs.field(0);
                ADD_FAILURE() << c.why << ": a field was read";
            } catch (const AdoError& e) {
                EXPECT_EQ(e.code(), ErrorCode::ObjectClosed) << c.why << ": " << e.what();
            }
            if (step == 0) rs.moveNext();
        }
        // recordCount still answers, because the keyset stays with the recordset.
        EXPECT_EQ(rs.recordCount(), 2) << c.why << ": the keyset is still there";
    }
}

TEST(AdoVariant, AsIntTruncatesAndSaturates) {
    Decimal huge;
    huge.precision = 28;
    // Set in the high part, this value is far beyond int64, so asInt saturates.
    huge.high = 0x100000000ULL; // 2^96: beyond 64 bits
    const struct {
        Variant v;
        std::int64_t expected;
        const char* why;
    } cases[] = {
        {Variant::fromDouble(VarType::R8, -2.9), -2, "toward zero"},
        {Variant::fromDouble(VarType::R8, 1e300), std::numeric_limits<std::int64_t>::max(), "huge double"},
        {Variant::fromDouble(VarType::R8, -1e300), std::numeric_limits<std::int64_t>::min(), "huge negative"},
        {Variant::fromDouble(VarType::R8, std::nan("")), 0, "NaN"},
        {Variant::fromDecimal(huge), std::numeric_limits<std::int64_t>::max(), "28-digit decimal"},
        {Variant::fromCurrency(-35000), -3, "currency"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.v.asInt(), c.expected) << c.why;
}

// Builds a bare Column named "F", the name every refusal message must contain. charLength is set
// only for Text, where size means characters.
Column column(ColumnType type, int size = 0, int precision = 0, int scale = 0) {
    Column c;
    c.name = "F";
    c.typeCode = static_cast<std::uint8_t>(type);
    c.size = size;
    c.charLength = type == ColumnType::Text ? size : 0;
    c.precision = precision;
    c.scale = scale;
    return c;
}

Variant text(const char* s) {
    return Variant::fromText(fromUtf8(s));
}

TEST(AdoFieldConversion, AssignedValuesAreConvertedAsTheProviderDoes) {
    const Column byte = column(ColumnType::Byte), integer = column(ColumnType::Integer),
                 lng = column(ColumnType::Long), big = column(ColumnType::BigInt),
                 single = column(ColumnType::Single), dbl = column(ColumnType::Double),
                 cur = column(ColumnType::Currency), dec = column(ColumnType::Decimal, 0, 5, 2),
                 yesNo = column(ColumnType::Boolean), date = column(ColumnType::DateTime),
                 ext = column(ColumnType::DateTimeExtended), guid = column(ColumnType::GUID),
                 txt = column(ColumnType::Text, 5), memo = column(ColumnType::Memo),
                 bin = column(ColumnType::Binary, 2), ole = column(ColumnType::OLE);
    // An empty optional means the case expects a refusal with InvalidValue.
    const std::optional<VarType> refused;
    const struct {
        const Column& column;
        Variant input;
        std::optional<VarType> type; // empty: refused with InvalidValue
        const char* expected;        // toString of the result
        const char* why;
    } cases[] = {
        {byte, text(" 200 "), VarType::UI1, "200", "blanks around a number"},
        {byte, text("256"), refused, "", "above a Byte"},
        {byte, Variant::fromBool(true), refused, "", "True is -1, below a Byte"},
        {byte, text("2.5"), VarType::UI1, "2", "half to even, down"},
        {byte, text("3,5"), VarType::UI1, "4", "comma as decimal point, half to even, up"},
        {byte, text("1e2"), VarType::UI1, "100", "exponent"},
        {byte, text("12abc"), refused, "", "trailing letters"},
        {byte, text(""), refused, "", "empty text is no number"},
        {integer, text("-32768"), VarType::I2, "-32768", "Integer minimum"},
        {integer, text("32768"), refused, "", "above an Integer"},
        {lng, text("2147483647"), VarType::I4, "2147483647", "Long maximum"},
        {lng, text("-2147483649"), refused, "", "below a Long"},
        {lng, Variant::fromDouble(VarType::R8, -2.5), VarType::I4, "-2", "double rounded half to even"},
        {lng, Variant::fromCurrency(15000), VarType::I4, "2", "currency 1.5 rounds to 2"},
        {big, text("-9223372036854775808"), VarType::I8, "-9223372036854775808", "BigInt minimum"},
        {big, text("9223372036854775808"), refused, "", "above a BigInt"},
        {single, text("1,5"), VarType::R4, "1.5", "Single with a comma"},
        {single, text("1e39"), refused, "", "above a Single"},
        {dbl, text("-3.25e2"), VarType::R8, "-325", "sign, decimals and exponent"},
        {dbl, text("1,234.5"), refused, "", "two separators: no group separators"},
        {dbl, text("1e400"), refused, "", "above a Double"},
        {dbl, text("1e-400"), VarType::R8, "0", "underflow to zero"},
        {dbl, text("$5"), refused, "", "currency sign"},
        {cur, text("1,23456"), VarType::Currency, "1.2346", "currency keeps 4 decimals, rounded"},
        {cur, text("0.00005"), VarType::Currency, "0", "half to even at the 4th decimal"},
        {cur, Variant::fromDouble(VarType::R8, 12.5), VarType::Currency, "12.5", "from a double"},
        {cur, text("922337203685478"), refused, "", "above Currency"},
        {dec, text("123.456"), VarType::Decimal, "123.46", "rounded to the column's scale"},
        {dec, text("-1.005"), VarType::Decimal, "-1.00", "half to even at the scale"},
        {dec, text("1234.5"), refused, "", "more digits than the precision"},
        {yesNo, text("True"), VarType::Bool, "-1", "True"},
        {yesNo, text(" false "), VarType::Bool, "0", "False in any case"},
        {yesNo, text("1"), VarType::Bool, "-1", "1 is true"},
        {yesNo, text("-1"), VarType::Bool, "-1", "-1 is true"},
        {yesNo, text("0"), VarType::Bool, "0", "0 is false"},
        {yesNo, text("Maybe"), refused, "", "not a boolean"},
        {yesNo, Variant::null(), refused, "", "Yes/No holds no NULL"},
        {date, text("2024-03-01"), VarType::Date, "2024-03-01 00:00:00", "date alone"},
        {date, text("2024/03/01T14:05"), VarType::Date, "2024-03-01 14:05:00", "slashes, T, no seconds"},
        {date, text("14:30:00"), VarType::Date, "1899-12-30 14:30:00", "time alone is on day 0"},
        {date, text("1899-12-29 06:00:00"), VarType::Date, "1899-12-29 06:00:00", "before day 0"},
        {date, text("2024-02-30"), refused, "", "no such day"},
        {date, text("03/01/2024"), refused, "", "month-first dates are not guessed"},
        {date, text("2024-03-01 24:00:00"), refused, "", "no hour 24"},
        {date, text("0099-12-31"), refused, "", "before the year 100"},
        {date, Variant::fromDouble(VarType::R8, 45352.5), VarType::Date, "2024-03-01 12:00:00", "OLE days"},
        {ext, text("2024-03-01 14:05:09.1234567"), VarType::BStr, "2024-03-01 14:05:09.1234567", "7 digits"},
        {ext, text("0001-01-01"), VarType::BStr, "0001-01-01 00:00:00", "year 1"},
        {ext, Variant::fromDouble(VarType::Date, 45352.5), VarType::BStr, "2024-03-01 12:00:00",
         "from a date"},
        {guid, text("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"), VarType::BStr,
         "{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}", "braced GUID, held upper-case"},
        {guid, text("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), refused, "", "braces required"},
        {guid, text("{6ba7b810-9dad-11d1-80b4-00c04fd430cg}"), refused, "", "not hex"},
        {txt, text("hello"), VarType::BStr, "hello", "fits the size"},
        {txt, text("hello!"), refused, "", "longer than the size"},
        {txt, Variant::fromBool(true), VarType::BStr, "True", "Yes/No as text"},
        {txt, Variant::fromDouble(VarType::R8, 1.5), VarType::BStr, "1.5", "number as text"},
        {txt, Variant::fromBytes({1}), refused, "", "bytes are no text"},
        {memo, text("a longer text"), VarType::BStr, "a longer text", "memo has no size"},
        {txt, Variant::null(), VarType::Null, "", "NULL stays NULL"},
        {bin, text("0aFF"), VarType::ByteArray, "0AFF", "hex pairs"},
        {bin, text("0aF"), refused, "", "odd hex"},
        {bin, Variant::fromBytes({1, 2, 3}), refused, "", "longer than the binary size"},
        {ole, Variant::fromBytes({1, 2, 3}), VarType::ByteArray, "010203", "OLE object bytes"},
        {ole, Variant::fromInt(VarType::I4, 1), refused, "", "a number is no byte array"},
    };
    // Each case either converts to the expected type and text, or is refused with InvalidValue and
    // a message naming field 'F'.
    for (const auto& c : cases) {
        try {
            const Variant v = convertForColumn(c.input, c.column);
            // ASSERT stops the test at the first value converted where a refusal was expected.
            ASSERT_TRUE(c.type.has_value()) << c.why << ": converted to " << v.toString();
            EXPECT_EQ(v.type(), *c.type) << c.why;
            EXPECT_EQ(v.toString(), c.expected) << c.why;
        } catch (const AdoError& e) {
            EXPECT_FALSE(c.type.has_value()) << c.why << ": " << e.what();
            EXPECT_EQ(e.code(), ErrorCode::InvalidValue) << c.why;
            EXPECT_NE(std::string(e.what()).find("field 'F'"), std::string::npos) << e.what();
        }
    }
    // 06:00 on the day before day 0 is -1.25. The day part is -1, and the 0.25 of a day is added
    // away from zero, not toward it (which would give -0.75).
    EXPECT_DOUBLE_EQ(convertForColumn(text("1899-12-29 06:00:00"), date).asDouble(), -1.25)
        << "OLE days before day 0 carry the time away from zero";
    try {
        // A Complex column is not converted at all: NotSupportedYet rather than InvalidValue.
        convertForColumn(text("x"), column(ColumnType::Complex));
        ADD_FAILURE();
    } catch (const AdoError& e) {
        EXPECT_EQ(e.code(), ErrorCode::NotSupportedYet);
    }
}

// Plain decimal texts (an optional "-", digits, at most one ".") are
// converted without the exact decimal form when the answer is plainly the
// same; the same text with a blank before it takes the general way. Both
// must give the same value to the bit, or both refuse it.
TEST(AdoFieldConversion, PlainDecimalTextsConvertAsTheGeneralWayDoes) {
    // One column of each numeric kind and Yes/No; every text below goes into each.
    const Column columns[] = {column(ColumnType::Byte),     column(ColumnType::Integer),
                              column(ColumnType::Long),     column(ColumnType::BigInt),
                              column(ColumnType::Single),   column(ColumnType::Double),
                              column(ColumnType::Currency), column(ColumnType::Boolean)};
    // Texts near each type's limits, halves at the rounding points, long digit runs, and malformed
    // texts the plain path must also refuse.
    const char* const texts[] = {
        "0", "-0", "0.0", "-0.000", "000", "1", "-1", "007", ".5", "-.5", "5.", "0.5", "1.5", "2.5", "-2.5",
        "2.50000", "255", "256", "255.0000001", "32767", "32768", "-32768", "-32769", "2147483647", "2147483648",
        "-2147483648", "-2147483649", "999999999999999999", "-999999999999999999", "1000000000000000000",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "12.500000", "12.345600", "12.345650", "0.00005", "0.00015", "-0.00005", "1.00001", "0.0001",
        "922337203685477.5807", "922337203685477.5808", "-922337203685477.5808", "-922337203685477.5809",
        "92233720368547.75807", "0.1", "0.15", "0.30000000000000004", "16777217", "9007199254740993",
        "1.7976931348623157", "3.4028234663852886", "340282346638528859811704183484516925440",
        "340282356779733661637539395458142568448", "0.000000000000000000000000000000000001",
        "1234567890123456789012345678901234567890", "12345678901234567890123456789012345678901",
        "123456789012345678901234567890.123456789", "-0.0000000000000000000000000000000000001",
        "1..5", "-", ".", "-.", "1-", "--1", "+1", "1e5", "1,5", ""};
    // Sums a result up as type, text, asInt, currencyScaled and the double's bit pattern, so both
    // paths must agree in every reading. A refusal reduces to its code.
    auto outcome = [](const Variant& input, const Column& c) -> std::string {
        try {
            const Variant v = convertForColumn(input, c);
            const double d = v.asDouble();
            std::uint64_t bits = 0;
            // Comparing the bit pattern tells 0 from -0, which == on doubles would not.
            std::memcpy(&bits, &d, sizeof bits);
            return std::to_string(static_cast<int>(v.type())) + " " + v.toString() + " " +
                   std::to_string(v.asInt()) + " " + std::to_string(v.currencyScaled()) + " " +
                   std::to_string(bits);
        } catch (const AdoError& e) {
            return "refused " + std::to_string(static_cast<int>(e.code()));
        }
    };
    for (const Column& c : columns)
        for (const char* t : texts) {
            const std::string plain = outcome(text(t), c);
            // A leading blank takes the text off the plain path onto the general one; both must
            // give the same outcome.
            const std::string general = outcome(text((std::string(" ") + t).c_str()), c);
            EXPECT_EQ(plain, general) << "\"" << t << "\" into " << columnTypeName(c.typeCode);
        }
}

// GUID texts are read from their UTF-16 characters; the reading must be
// base::parseGuid's of the text's UTF-8, for every text.
TEST(AdoFieldConversion, GuidTextsReadAsTheirUtf8Does) {
    const std::u16string good = u"{6ba7b810-9DAD-11d1-80b4-00c04fd430c8}";
    std::vector<std::u16string> texts = {good,
                                         u"{00000000-0000-0000-0000-000000000000}",
                                         u"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}",
                                         good.substr(1),
                                         good.substr(0, 37),
                                         good + u"}",
                                         u"6ba7b810-9dad-11d1-80b4-00c04fd430c8",
                                         u"{6ba7b810-9dad-11d1-80b4_00c04fd430c8}",
                                         u"{6ba7b810-9dad-11d1-80b4-00c04fd430cg}",
                                         u"(6ba7b810-9dad-11d1-80b4-00c04fd430c8)",
                                         u"",
                                         u" " + good,
                                         good + u" "};
    // Each odd code unit replaces the sixth character and is also inserted there. A lone surrogate
    // and NUL are among them.
    for (const char16_t odd : {char16_t{0xE9}, char16_t{0xFF10}, char16_t{0xD800}, char16_t{0}, char16_t{0x130}}) {
        std::u16string t = good;
        t[5] = odd;
        texts.push_back(t);
        t = good;
        t.insert(t.begin() + 5, odd);
        texts.push_back(t);
    }
    for (const std::u16string& t : texts)
        EXPECT_EQ(parseBracedGuid(t), base::parseGuid(toUtf8(t), true)) << toUtf8(t);
}

TEST(AdoRecordset, EditBufferFollowsADOEditModes) {
    const std::string path = fixture("jackcess/V2003/testV2003.mdb");
    REQUIRE_FIXTURE(path);
    Opened o(path);
    Recordset rs;
    rs.open("SELECT * FROM [Table1] ORDER BY [A] DESC", o.conn);
    auto code = [](const std::function<void()>& op) -> std::optional<ErrorCode> {
        try {
            op();
            return std::nullopt;
        } catch (const AdoError& e) {
            return e.code();
        }
    };
    // The defined size of each of the nine fields, in field order.
    const std::pair<const char*, long> sizes[] = {{"A", 50}, {"B", 100}, {"C", 1}, {"D", 2}, {"E", 4},
                                                  {"F", 8},  {"G", 8},   {"H", 8}, {"I", 2}};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(rs.fieldDefinedSize(i), sizes[i].second) << sizes[i].first;

    // cancelUpdate with no edit is IllegalOperation. update with no edit does nothing and
    // succeeds.
    EXPECT_EQ(code([&] { rs.cancelUpdate(); }), ErrorCode::IllegalOperation) << "nothing to cancel";
    EXPECT_EQ(code([&] { rs.update(); }), std::nullopt) << "nothing to save";

    // Editing the current row.
    rs.setFieldText("E", "1,5");
    EXPECT_EQ(rs.editMode(), EditMode::InProgress);
    EXPECT_EQ(rs.field("E").type(), VarType::I4);
    EXPECT_EQ(rs.field("E").asInt(), 2) << "assigned value reads back, converted";
    EXPECT_EQ(rs.field("A").toString(), "abcdefg") << "other fields still read the row";
    EXPECT_EQ(code([&] { rs.setFieldText("E", "x"); }), ErrorCode::InvalidValue);
    EXPECT_EQ(rs.field("E").asInt(), 2) << "a refused value leaves the buffer";
    // A move while editing tries to save first, which the read-only connection refuses, so the
    // cursor stays on its row.
    EXPECT_EQ(code([&] { rs.moveNext(); }), ErrorCode::NotUpdatable)
        << "a move would save (the sample is read-only)";
    EXPECT_EQ(rs.field("A").toString(), "abcdefg") << "and did not move";
    EXPECT_EQ(code([&] { rs.update(); }), ErrorCode::NotUpdatable);
    EXPECT_EQ(rs.editMode(), EditMode::InProgress) << "a failed update keeps the changes";
    // A recordset with unsaved changes cannot be closed; cancelUpdate has to come first.
    EXPECT_EQ(code([&] { rs.close(); }), ErrorCode::IllegalOperation);
    rs.cancelUpdate();
    EXPECT_EQ(rs.editMode(), EditMode::None);
    EXPECT_EQ(rs.field("E").asInt(), 333333333) << "cancelled: the stored value again";

    // Adding a row, then cancelling: back to the row before.
    rs.moveNext();
    // Starts from the second row, so cancelling must return there.
    rs.addNew();
    EXPECT_EQ(rs.editMode(), EditMode::Add);
    EXPECT_FALSE(rs.eof());
    EXPECT_FALSE(rs.bof());
    // Every field of a new row starts as NULL.
    EXPECT_TRUE(rs.field("A").isNull()) << "a new row starts empty";
    rs.setFieldText("G", "2024-03-01 14:05:09");
    rs.setField("I", Variant::fromInt(VarType::I4, 1));
    EXPECT_EQ(rs.editMode(), EditMode::Add) << "assigning keeps Add";
    EXPECT_EQ(rs.field("G").toString(), "2024-03-01 14:05:09");
    EXPECT_EQ(rs.field("I").asInt(), -1);
    // A second AddNew would save the pending row first, which is refused.
    EXPECT_EQ(code([&] { rs.addNew(); }), ErrorCode::NotUpdatable) << "a second AddNew would save";
    rs.cancelUpdate();
    // Cancelling an add returns to the row current before AddNew, and the count is unchanged.
    EXPECT_EQ(rs.field(0).toString(), "a");
    EXPECT_EQ(rs.recordCount(), 2);

    // At EOF: AddNew works, field assignment without AddNew does not.
    rs.moveNext();
    ASSERT_TRUE(rs.eof());
    // At EOF there is no current record, so assigning a field or deleting is refused until AddNew.
    EXPECT_EQ(code([&] { rs.setFieldText("A", "x"); }), ErrorCode::NoCurrentRecord);
    EXPECT_EQ(code([&] { rs.deleteCurrent(); }), ErrorCode::NoCurrentRecord);
    rs.addNew();
    rs.setFieldText("A", "new");
    EXPECT_EQ(code([&] { rs.update(); }), ErrorCode::NotUpdatable);
    rs.cancelUpdate();
    // Cancelling an add begun at EOF returns to EOF.
    EXPECT_TRUE(rs.eof()) << "back at EOF";
    rs.close();

    Recordset count;
    count.open("SELECT COUNT(*) FROM [Table1]", o.conn);
    // COUNT(*) has defined size 4, the size of its I4 value.
    EXPECT_EQ(count.fieldDefinedSize(0), 4);
    // A computed result is not updatable, for field assignment and for AddNew alike.
    EXPECT_EQ(code([&] { count.setFieldText(0, "1"); }), ErrorCode::NotUpdatable);
    EXPECT_EQ(code([&] { count.addNew(); }), ErrorCode::NotUpdatable);
}

} // namespace
