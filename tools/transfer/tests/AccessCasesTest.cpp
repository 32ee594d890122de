// Access files holding the cases that are easy to lose on the way, copied
// end to end by both tools, into .mdb and .accdb: text keys ending in
// blanks in a unique index that an enforced relationship with child rows
// refers to, a calculated column whose values are mostly empty texts (ACE
// only), tables with a description and a validation rule, and U+0000 inside
// a text. accesscopy (the program) must exit 0 with every row, value and
// table property the source's; the transfer tool must complete with every
// row exact, the calculated values arriving as plain values; synchronised
// again into its own copy after the referencing table went, it must make the
// relationship again without an error. Every file written passes the
// engine's consistency check.
//
// Relies on: the engine's structure calls (and PropertiesSample's helpers
// for the calculated column), the accesscopy program in
// TESSEL_BINARY_DIR/bin run through ReaderProcess, RunTransfer. Files are
// made in a temporary folder of the test's own.
#include "Check.h"
#include "Database.h"
#include "NewDatabase.h"
#include "PropertiesSample.h"
#include "PropertyBlobWriter.h"
#include "ReaderProcess.h"
#include "StructureAlter.h"
#include "StructureCreate.h"
#include "TransferRun.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kAccessCopy = std::string(TESSEL_BINARY_DIR) + "/bin/accesscopy";

constexpr const char* kCities = "Cities";
constexpr const char* kVisits = "Visits";
constexpr int kVisitRows = 30;

// A value shown exactly: its kind, and a text quoted with every code unit
// outside printable ASCII as \uXXXX, so a lost blank, U+0000 or an empty
// text turned NULL shows.
std::string CaseShown(const jet::Value& value) {
    if (value.isNull()) return "NULL";
    if (const auto* text = std::get_if<std::u16string>(&value.data)) {
        std::string out = "\"";
        for (char16_t ch : *text) {
            if (ch >= 0x20 && ch < 0x7f) {
                out += static_cast<char>(ch);
            } else {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(ch));
                out += code;
            }
        }
        return out + "\"";
    }
    return "#" + std::to_string(value.data.index()) + " " + value.toText();
}

// A table's rows by their key (the first column), each as column name and
// value shown, the columns in table order.
using Rows = std::map<std::string, std::vector<std::string>>;

Rows CaseRows(jet::Database& db, const char* table) {
    auto cursor = db.openCursor(table);
    const jet::TableDef& def = cursor->definition();
    Rows rows;
    while (cursor->next()) {
        std::vector<std::string> cells;
        for (std::size_t i = 0; i < cursor->columnCount(); ++i)
            cells.push_back(def.columns.at(i).name + "=" + CaseShown(cursor->value(i)));
        const std::string key = cells.front();
        EXPECT_TRUE(rows.emplace(key, std::move(cells)).second) << key << " twice in " << table;
    }
    return rows;
}

std::string PropertiesText(const std::vector<jet::Property>& properties) {
    std::string out;
    for (const jet::Property& p : properties)
        out += p.name + "=" + CaseShown(p.value) + "\n";
    return out;
}

std::string CaseCheckFindings(jet::Database& db) {
    const jet::CheckReport report = jet::checkDatabase(db);
    return report.findings.empty() ? std::string() : report.text();
}

jet::Value TextValue(const std::u16string& text) {
    return jet::Value{text};
}

jet::Value CaseNumber(std::int64_t n) {
    return jet::Value{n};
}

jet::ColumnSpec CaseColumn(const std::string& name, jet::ColumnType type, int size) {
    jet::ColumnSpec c;
    c.column.name = name;
    c.column.typeCode = static_cast<std::uint8_t>(type);
    c.column.size = size;
    return c;
}

jet::IndexSpec PrimaryKey() {
    jet::IndexSpec key;
    key.name = "PrimaryKey";
    key.primary = true;
    key.columns.push_back({"ID", true});
    return key;
}

jet::Property TextProperty(const std::string& name, const std::string& value) {
    return jet::makeProperty(name, static_cast<std::uint8_t>(jet::ColumnType::Text),
                             jet::Value{jet::fromUtf8(value)});
}

// The cities whose names end in blanks ("x " among them) or not; each is
// visited, some by a name with fewer or more trailing blanks, which the key
// takes as the same.
const std::u16string kCityNames[] = {u"x ", u"Bonn", u"Trier  ", u"Köln"};
const std::u16string kVisitCities[] = {u"x ", u"x", u"Bonn  ", u"Trier", u"Trier  ", u"Köln"};

// Visit i's remark: U+0000 inside a text, an empty text, NULL, plain text.
jet::Value Remark(int i) {
    switch (i % 4) {
    case 0:
        return TextValue(std::u16string(u"vor\0nach", 8));
    case 1:
        return TextValue(u"");
    case 2:
        return jet::Value{};
    default:
        return TextValue(u"Besuch " + jet::fromUtf8(std::to_string(i)) + u" ");
    }
}

// Visit i's calculated label: mostly empty, a text every fifth row.
std::u16string Label(int i) {
    return i % 5 == 0 ? u"Nr. " + jet::fromUtf8(std::to_string(i)) : std::u16string();
}

// Writes the two tables into a new file; `calculated` adds the calculated
// column to the visits (ACE files only have them).
void WriteCases(const std::string& path, bool calculated) {
    jet::createDatabase(path);
    jet::OpenOptions open;
    open.readOnly = false;
    auto db = jet::Database::open(path, open);

    jet::TableSpec cities;
    cities.name = kCities;
    cities.properties = {TextProperty("Description", "Städte – mit Leerzeichen am Ende"),
                         TextProperty("ValidationRule", "[ID]>0"),
                         TextProperty("ValidationText", "ID must be positive")};
    cities.columns.push_back(CaseColumn("ID", jet::ColumnType::Long, 4));
    cities.columns.push_back(CaseColumn("Name", jet::ColumnType::Text, 2 * 40));
    cities.indexes.push_back(PrimaryKey());
    jet::IndexSpec name;
    name.name = "Name";
    name.unique = true;
    name.columns.push_back({"Name", true});
    cities.indexes.push_back(name);
    jet::createTable(*db, cities);

    jet::TableSpec visits;
    visits.name = kVisits;
    visits.properties = {TextProperty("Description", "Besuche"),
                         TextProperty("ValidationRule", "[Amount]>=0"),
                         TextProperty("ValidationText", "Amount must not be negative")};
    visits.columns.push_back(CaseColumn("ID", jet::ColumnType::Long, 4));
    visits.columns.push_back(CaseColumn("City", jet::ColumnType::Text, 2 * 40));
    visits.columns.push_back(CaseColumn("Amount", jet::ColumnType::Long, 4));
    // Unindexed: a key cannot hold U+0000 in Jet 4 and ACE files (it is the
    // key's end mark there), so the engine refuses it in an indexed column.
    jet::ColumnSpec remark = CaseColumn("Remark", jet::ColumnType::Text, 2 * 100);
    remark.allowZeroLength = true;
    visits.columns.push_back(remark);
    if (calculated)
        visits.columns.push_back(
            jet::testing::calculatedTextColumn("Label", u"IIf([Amount] Mod 5=0,\"Nr. \" & [ID],\"\")"));
    visits.indexes.push_back(PrimaryKey());
    jet::RelationshipSpec visited;
    visited.name = "CityVisits";
    visited.table = kVisits;
    visited.referencedTable = kCities;
    visited.columns.push_back({"City", "Name"});
    visits.keys.push_back(visited);
    jet::createTable(*db, visits);

    db->beginTransaction();
    std::int64_t id = 0;
    for (const std::u16string& city : kCityNames)
        db->insertRow(kCities, {CaseNumber(++id), TextValue(city)});
    for (int i = 1; i <= kVisitRows; ++i) {
        std::vector<jet::Value> row{CaseNumber(i), TextValue(kVisitCities[i % std::size(kVisitCities)]),
                                    CaseNumber(i), Remark(i)};
        if (calculated) row.push_back(jet::Value{jet::testing::calculatedTextValue(Label(i))});
        db->insertRow(kVisits, row);
    }
    db->commit();
    if (calculated) jet::testing::makeCalculatedText(*db, kVisits, "Label");
}

struct Case {
    const char* extension;
    bool calculated;
};

class AccessCases : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const std::string ext = GetParam().extension;
        Dir = fs::temp_directory_path() / ("tessel-access-cases-" + std::to_string(getpid()) + "-" + ext);
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        Source = (Dir / ("source." + ext)).string();
        WriteCases(Source, GetParam().calculated);
    }
    void TearDown() override {
        if (!Dir.empty()) fs::remove_all(Dir);
    }

    // The transfer tool's options from the source into the file `name` of
    // the folder (with the source's extension), copied.
    transfer::Options ToAccess(const std::string& name) const {
        transfer::Options options;
        options.source.kind = transfer::EngineKind::Access;
        options.source.database = Source;
        options.destination.kind = transfer::EngineKind::Access;
        options.destination.database = (Dir / (name + "." + GetParam().extension)).string();
        return options;
    }

    fs::path Dir;
    std::string Source;
};

} // namespace

// The fixture as meant: the keys verified by the check (so "x" finds "x "),
// the calculated column read as such, the properties there to compare.
TEST_P(AccessCases, TheSourceHoldsTheCases) {
    auto db = jet::Database::open(Source);
    const jet::CheckReport report = jet::checkDatabase(*db);
    EXPECT_TRUE(report.clean()) << report.text();
    EXPECT_EQ(report.keysNotVerifiable, 0u) << report.text();
    EXPECT_EQ(report.relationships, 1u) << report.text();
    EXPECT_NE(PropertiesText(db->tableDef(kCities).properties).find("Description="), std::string::npos);
    if (GetParam().calculated) {
        const jet::Column* label = db->tableDef(kVisits).column("Label");
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->calculated);
    }
    const Rows visits = CaseRows(*db, kVisits);
    ASSERT_EQ(visits.size(), static_cast<std::size_t>(kVisitRows));
    EXPECT_EQ(visits.at("ID=#2 4").at(3), "Remark=\"vor\\u0000nach\"");
    EXPECT_EQ(visits.at("ID=#2 6").at(1), "City=\"x \"");
    if (GetParam().calculated) {
        EXPECT_EQ(visits.at("ID=#2 6").at(4), "Label=\"\"");
    }
}

// accesscopy, the program: exit 0, the tables' properties and every row
// the source's, the calculated column (which the engine cannot write) named
// as left out and nothing else.
TEST_P(AccessCases, AccessCopyCopiesEveryRowAndPropertyExactly) {
    const std::string copy = (Dir / ("copy." + std::string(GetParam().extension))).string();
    const jet::readers::ProcessResult run = jet::readers::runProcess({kAccessCopy, Source, copy});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("calculated") != std::string::npos, GetParam().calculated) << run.out;

    auto from = jet::Database::open(Source);
    auto to = jet::Database::open(copy);
    for (const char* table : {kCities, kVisits}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(PropertiesText(to->tableDef(table).properties),
                  PropertiesText(from->tableDef(table).properties));
        Rows expected = CaseRows(*from, table);
        if (GetParam().calculated && std::string(table) == kVisits)
            for (auto& [key, cells] : expected)
                cells.pop_back(); // the calculated column, last
        EXPECT_EQ(CaseRows(*to, table), expected);
    }
    EXPECT_EQ(to->relationships().size(), 1u);
    EXPECT_EQ(CaseCheckFindings(*to), "");
}

// The transfer tool into a new file of the same kind: completed, the counts
// at both ends equal, every row exact; the calculated values arrive as the
// values of a plain text column.
TEST_P(AccessCases, TransferCopiesEveryRowExactly) {
    const transfer::Options options = ToAccess("transfer");
    const std::string destination = options.destination.database;
    transfer::RunReport report;
    std::ostringstream out;
    ASSERT_EQ(transfer::RunTransfer(options, out, &report), 0) << transfertest::Log(report);
    EXPECT_EQ(report.result, 0) << transfertest::Log(report);
    ASSERT_EQ(report.tables.size(), 2u) << transfertest::Log(report);
    for (const transfer::TableSummary& table : report.tables) {
        EXPECT_GT(table.sourceRows, 0) << table.table;
        EXPECT_EQ(table.destinationRows, table.sourceRows) << table.table;
    }

    auto from = jet::Database::open(Source);
    auto to = jet::Database::open(destination);
    for (const char* table : {kCities, kVisits}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(CaseRows(*to, table), CaseRows(*from, table));
    }
    if (GetParam().calculated) {
        const jet::Column* label = to->tableDef(kVisits).column("Label");
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(label->calculated);
        EXPECT_TRUE(label->allowZeroLength());
    }
    EXPECT_EQ(CaseCheckFindings(*to), "");
}

// A synchronisation into the file an earlier run made, after the referencing
// table has gone from it (and with it the relationship and the hidden index
// it kept on the cities): the cities are there, so their indexes are made
// where missing, and the relationship's index is not one of them; the
// visits are made anew with their key, which brings the index back.
TEST_P(AccessCases, ARunAgainMakesARelationshipWhoseReferencingTableWentWithItsKey) {
    transfer::Options options = ToAccess("again");
    const std::string destination = options.destination.database;
    transfer::RunReport first = transfertest::RunTool(options);
    ASSERT_EQ(first.result, 0) << transfertest::Log(first);
    {
        jet::OpenOptions open;
        open.readOnly = false;
        auto db = jet::Database::open(destination, open);
        ASSERT_EQ(db->relationships().size(), 1u);
        jet::dropTable(*db, kVisits);
        ASSERT_TRUE(db->relationships().empty());
    }

    // Synchronised: the tables there are kept, not made anew.
    options.mode = transfer::Mode::Synchronise;
    transfer::RunReport again = transfertest::RunTool(options);
    EXPECT_EQ(again.result, 0) << transfertest::Log(again);
    for (const std::string& line : again.lines)
        EXPECT_NE(line.rfind("-- ", 0), 0u) << line;
    auto from = jet::Database::open(Source);
    auto to = jet::Database::open(destination);
    ASSERT_EQ(to->relationships().size(), 1u);
    EXPECT_EQ(to->relationships()[0].name, from->relationships().at(0).name);
    EXPECT_EQ(CaseRows(*to, kVisits), CaseRows(*from, kVisits));
    EXPECT_EQ(CaseCheckFindings(*to), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, AccessCases, ::testing::Values(Case{"mdb", false}, Case{"accdb", true}),
                         [](const auto& info) { return std::string(info.param.extension); });
