// The consistency check and accesscheck: every sample file passes (apart
// from the stored row counts Access itself left wrong, which are reported
// exactly); text keys ending in blanks are verified; copies damaged in one
// place each - an index entry dropped, two entries swapped, a key byte
// changed, a text key that kept a trailing blank's code, a stored row count
// changed, a usage map claiming another table's page, a page both held and
// marked free, a child row without its parent - are reported with the line
// naming the place and exit status 1; truncated and garbage files exit with 2.
// Relies on: jet/Check.h, CheckClean.h, the engine's page and index readers
// (to find what to damage), accesscheck in TESSEL_BINARY_DIR/bin, the
// sample files under TESSEL_FIXTURES_DIR (skipped when absent).
// Guarantees: damage is done to copies in a temporary folder, removed after
// each test; the samples are only read.
#include "Check.h"
#include "CheckClean.h"
#include "DatabaseImpl.h"
#include "Fixtures.h"
#include "NewDatabase.h"
#include "ReaderProcess.h"
#include "TempFolder.h"
#include "storage/DataPage.h"
#include "storage/FileLayout.h"
#include "table/IndexReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace {

using namespace jet;
namespace fs = std::filesystem;
using jet::readers::runProcess;
using jet::testing::fixture;

const std::string kAccessCheck = std::string(TESSEL_BINARY_DIR) + "/bin/accesscheck";
const std::string kIndexSample = "jackcess/V2003/indexTestV2003.mdb";

// The findings that hold every part.
std::size_t findingsWith(const CheckReport& report, const std::vector<std::string>& parts) {
    std::size_t n = 0;
    for (const std::string& f : report.findings) {
        bool all = true;
        for (const std::string& p : parts)
            all = all && f.find(p) != std::string::npos;
        n += all;
    }
    return n;
}

bool hasFinding(const CheckReport& report, const std::vector<std::string>& parts) {
    return findingsWith(report, parts) > 0;
}

// Every sample file: clean, apart from the row counts Access left (each
// reported, and no other finding); the password files (Jet 4 and encrypted
// ACE alike) are read with their password.
TEST(JetCheck, EverySampleFileIsConsistent) {
    REQUIRE_FIXTURES();
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(jet::testing::kFixturesDir)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".mdb" || ext == ".accdb")) files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 30u);
    int checked = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        OpenOptions options;
        options.password = "password"; // the password files' own; the others have none to check
        std::unique_ptr<Database> db;
        ASSERT_NO_THROW(db = Database::open(path, options));
        const CheckReport report = checkDatabase(*db);
        ++checked;
        EXPECT_TRUE(jet::testing::unexpectedFindings(path, report).empty()) << report.text();
        EXPECT_GT(report.entries, 0u);
        const std::string name = fs::path(path).filename().string();
        for (const auto& k : jet::testing::accessLeftRowCounts()) {
            if (name != k.file) continue;
            EXPECT_TRUE(hasFinding(report, {"table '" + std::string(k.table) + "'", "stores a row count"}))
                << report.text();
        }
    }
    EXPECT_GE(checked, 30);
}

// The check of a file held in memory, every part of which can be read.
CheckReport checkReadable(const std::vector<std::uint8_t>& bytes) {
    auto db = Database::openMemory(bytes);
    CheckReport report = checkDatabase(*db);
    EXPECT_TRUE(report.readFailures.empty()) << report.text();
    return report;
}

// Keys the engine cannot encode exactly are counted, not reported, and the
// summary says so: a copy of Access's emoji file (whose 80 keys are all
// verified) in which one row's emoji became two ideographic iteration marks
// (U+3005, keyed by their neighbours, so without a known code) of the same
// length.
TEST(JetCheck, KeysWithUnknownCodesAreCountedAsNotVerifiable) {
    REQUIRE_FIXTURES();
    std::vector<std::uint8_t> bytes =
        jet::testing::readFile(fixture("jackcess/V2010/testEmoticonsV2010.accdb"));
    EXPECT_EQ(checkReadable(bytes).keysNotVerifiable, 0u);
    const std::vector<std::uint8_t> emoji = {0x61, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x61, 0x00}; // "a😀a"
    const std::vector<std::uint8_t> marks = {0x61, 0x00, 0x05, 0x30, 0x05, 0x30, 0x61, 0x00}; // "a々々a"
    auto at = std::search(bytes.begin(), bytes.end(), emoji.begin(), emoji.end());
    ASSERT_NE(at, bytes.end());
    ASSERT_EQ(std::search(at + 1, bytes.end(), emoji.begin(), emoji.end()), bytes.end());
    std::copy(marks.begin(), marks.end(), at);
    const CheckReport report = checkReadable(bytes);
    EXPECT_TRUE(report.clean()) << report.text();
    EXPECT_EQ(report.keysNotVerifiable, 1u);
    EXPECT_NE(report.text().find("1 index key(s) not verifiable"), std::string::npos) << report.text();
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Writes `entries` as the whole content of Jet 4 index page `page` of `bytes`
// (a leaf unless `inner`), without prefix compression (a form the format
// allows).
void writeIndexPage(std::vector<std::uint8_t>& bytes, std::uint32_t page,
                    const std::vector<IndexEntry>& entries, bool inner = false) {
    const layout::IndexPageLayout& L = layout::kIndexJet4;
    const std::size_t base = std::size_t{page} * layout::kPageSizeJet4;
    bytes[base + L.prefixLength] = 0;
    bytes[base + L.prefixLength + 1] = 0;
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(base + L.mask), L.maskSize, 0);
    const std::size_t dataStart = L.mask + L.maskSize;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(base + dataStart),
              bytes.begin() + static_cast<std::ptrdiff_t>(base + layout::kPageSizeJet4), 0);
    std::size_t end = 0;
    for (const IndexEntry& e : entries) {
        Bytes whole = e.key;
        whole.push_back(static_cast<std::uint8_t>(e.row.page >> 16));
        whole.push_back(static_cast<std::uint8_t>(e.row.page >> 8));
        whole.push_back(static_cast<std::uint8_t>(e.row.page));
        whole.push_back(static_cast<std::uint8_t>(e.row.row));
        if (inner)
            for (int shift = 24; shift >= 0; shift -= 8)
                whole.push_back(static_cast<std::uint8_t>(e.child >> shift));
        std::copy(whole.begin(), whole.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(base + dataStart + end));
        end += whole.size();
        bytes[base + L.mask + end / 8] |= static_cast<std::uint8_t>(1u << (end % 8));
    }
    const std::size_t free = layout::kPageSizeJet4 - dataStart - end;
    bytes[base + 2] = static_cast<std::uint8_t>(free);
    bytes[base + 3] = static_cast<std::uint8_t>(free >> 8);
}

// The file offset of the row a stored row pointer names.
std::size_t rowOffset(PageFile& file, std::uint32_t stored) {
    const RowRef r = findRow(file, RowPointer(stored));
    return std::size_t{RowPointer(stored).page()} * file.pageSize() +
           static_cast<std::size_t>(r.bytes.data() - r.page->data());
}

// Where things lie in the index sample, read through the engine.
struct IndexSample {
    std::vector<std::uint8_t> bytes;
    std::uint32_t table1Tdef = 0, idLeaf = 0, table2DataPage = 0, table1DataPage = 0;
    IndexPage leaf;             // Table1's index over id: its one leaf
    std::size_t usedMapRow = 0; // file offset of Table1's owned-pages map row
    std::size_t fk1Value = 0;   // file offset of otherfk1 in the row of the leaf's first entry
    RowLocation fk1Row;
    std::size_t globalMapRow = 0; // file offset of the free-page map row
};

IndexSample readIndexSample() {
    IndexSample s;
    s.bytes = jet::testing::readFile(fixture(kIndexSample));
    auto db = Database::open(fixture(kIndexSample));
    PageFile& file = DatabaseImpl::of(*db).file;
    const TableDef& t1 = db->tableDef("Table1");
    s.table1Tdef = t1.tdefPage;
    const Index* id = nullptr;
    for (const Index& ix : t1.indexes)
        if (ix.name == "id") id = &ix;
    EXPECT_TRUE(id);
    if (!id) return s;
    s.idLeaf = id->rootPage;
    s.leaf = readIndexPage(file, s.idLeaf, t1.tdefPage);
    EXPECT_TRUE(s.leaf.leaf);
    EXPECT_EQ(s.leaf.entries.size(), 4u);
    s.usedMapRow = rowOffset(file, t1.usedPagesMap);
    s.table1DataPage = s.leaf.entries.front().row.page;
    {
        auto c = db->openCursor("Table2");
        EXPECT_TRUE(c->next());
        s.table2DataPage = c->location().page;
    }
    s.fk1Row = s.leaf.entries.front().row;
    const RowRef row = findLiveRow(file, t1.tdefPage, s.fk1Row);
    s.fk1Value = std::size_t{s.fk1Row.page} * layout::kPageSizeJet4 +
                 static_cast<std::size_t>(row.bytes.data() - row.page->data()) + 2 +
                 static_cast<std::size_t>(t1.column("otherfk1")->fixedOffset);
    s.globalMapRow =
        rowOffset(file, RowPointer(RowLocation{layout::kGlobalMapPage, layout::kGlobalMapRow}).stored());
    return s;
}

// Sets (or clears) the bit of `page` in the inline usage map row at `row`.
void setMapBit(std::vector<std::uint8_t>& b, std::size_t row, std::uint32_t page, bool on = true) {
    ASSERT_EQ(b[row], layout::kUsageMapInline);
    const std::uint32_t first = get32(b, row + layout::kUsageMapInlineStart);
    ASSERT_GE(page, first);
    const std::uint32_t bit = page - first;
    const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    std::uint8_t& byte = b[row + layout::kUsageMapInlineBitmap + bit / 8];
    byte = on ? (byte | mask) : (byte & ~mask);
}

std::string loc(RowLocation l) {
    return std::to_string(l.page) + ":" + std::to_string(l.row);
}

// One damage at a time, each reported with the line naming its place, by the
// check and by accesscheck (exit 1).
TEST(JetCheck, DamagedCopiesAreReportedWhereTheyAreDamaged) {
    REQUIRE_FIXTURES();
    REQUIRE_FIXTURE(fixture(kIndexSample));
    ASSERT_TRUE(fs::exists(kAccessCheck)) << kAccessCheck << " is missing: build the accesscheck target";
    const IndexSample s = readIndexSample();
    ASSERT_FALSE(HasFailure());
    const std::vector<IndexEntry>& e = s.leaf.entries;
    const std::string leafAt = "page " + std::to_string(s.idLeaf);
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::vector<std::string> line; // the parts of the line expected
    };
    const Case cases[] = {
        {"an index entry dropped",
         [&](auto& b) {
             std::vector<IndexEntry> less = e;
             less.erase(less.begin() + 1);
             writeIndexPage(b, s.idLeaf, less);
         },
         {"table 'Table1', index 'id'", "row " + loc(e[1].row) + " has no entry"}},
        {"two entries swapped",
         [&](auto& b) {
             std::vector<IndexEntry> swapped = e;
             std::swap(swapped[1], swapped[2]);
             writeIndexPage(b, s.idLeaf, swapped);
         },
         {"table 'Table1', index 'id'", leafAt, "entry for row " + loc(e[1].row) + " is out of order"}},
        {"two entries' rows swapped (keys in order, each naming the other's row)",
         [&](auto& b) {
             std::vector<IndexEntry> crossed = e;
             std::swap(crossed[1].row, crossed[2].row);
             writeIndexPage(b, s.idLeaf, crossed);
         },
         {"table 'Table1', index 'id'", leafAt,
          "the key of row " + loc(e[2].row) + " differs from its values'"}},
        {"a key byte changed",
         [&](auto& b) {
             std::vector<IndexEntry> changed = e;
             changed[0].key.back() ^= 0x01; // still below the next key
             writeIndexPage(b, s.idLeaf, changed);
         },
         {"table 'Table1', index 'id'", leafAt,
          "the key of row " + loc(e[0].row) + " differs from its values'"}},
        {"a stored row count changed",
         [&](auto& b) {
             const std::size_t at =
                 std::size_t{s.table1Tdef} * layout::kPageSizeJet4 + layout::kTdefJet4.rowCount;
             put32(b, at, get32(b, at) + 1);
         },
         {"table 'Table1': its definition (page " + std::to_string(s.table1Tdef) +
          ") stores a row count of 5, but it holds 4 rows"}},
        {"a usage map claiming another table's page",
         [&](auto& b) { setMapBit(b, s.usedMapRow, s.table2DataPage); },
         {"table 'Table1': its owned-pages map names page " + std::to_string(s.table2DataPage) +
          ", which is not the table's"}},
        {"a page held by a table and marked free",
         [&](auto& b) { setMapBit(b, s.globalMapRow, s.table1DataPage); },
         {"page " + std::to_string(s.table1DataPage) + " is marked free", "held by table 'Table1'"}},
        {"a child row without its parent",
         [&](auto& b) { put32(b, s.fk1Value, 999); },
         {"relationship 'Table2Table1': row " + loc(s.fk1Row) +
          " of table 'Table1' (otherfk1 = 999) has no parent row in table 'Table2'"}},
        {"a child row whose missing parent would sort before the others",
         [&](auto& b) { put32(b, s.fk1Value, static_cast<std::uint32_t>(-5)); },
         {"relationship 'Table2Table1': row " + loc(s.fk1Row) +
          " of table 'Table1' (otherfk1 = -5) has no parent row in table 'Table2'"}},
    };
    tessel::testing::TempFolder tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = s.bytes;
        c.damage(bytes);
        if (HasFatalFailure()) return;
        const CheckReport report = checkReadable(bytes);
        EXPECT_TRUE(hasFinding(report, c.line)) << report.text();
        const std::string path = tmp.write("damaged.mdb", bytes);
        const auto r = runProcess({kAccessCheck, path});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(c.line.back()), std::string::npos) << r.out;
    }
    // The undamaged copy is clean, for the check and for the tool.
    jet::testing::expectClean(tmp.write("clean.mdb", s.bytes));
    const auto r = runProcess({kAccessCheck, (tmp.dir() / "clean.mdb").string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// A file that cannot be read exits with 2: nothing, garbage, a file cut short
// (its tables' pages gone), a missing file, bad usage.
TEST(JetCheck, UnreadableFilesExitWithTwo) {
    REQUIRE_FIXTURES();
    ASSERT_TRUE(fs::exists(kAccessCheck)) << kAccessCheck << " is missing: build the accesscheck target";
    const std::vector<std::uint8_t> sample = jet::testing::readFile(fixture("jackcess/V2003/testV2003.mdb"));
    std::mt19937 random(7);
    std::vector<std::uint8_t> garbage(64 * 1024);
    for (auto& b : garbage)
        b = static_cast<std::uint8_t>(random());
    tessel::testing::TempFolder tmp;
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"empty file", {tmp.write("empty.mdb", {})}},
        {"garbage", {tmp.write("garbage.mdb", garbage)}},
        {"cut to a third",
         {tmp.write("cut.mdb",
                    std::vector<std::uint8_t>(
                        sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(sample.size() / 3)))}},
        {"missing", {(tmp.dir() / "missing.mdb").string()}},
        {"no file named", {}},
        {"an unknown option", {"--frobnicate", tmp.write("ok.mdb", sample)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv{kAccessCheck};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = runProcess(argv);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    }
}

// A tree over several levels: an inner entry must lie between the subtrees
// on its two sides, and the leaf chain must link the leaves in tree order.
// Text keys ending in blanks are verified, not declined: a database of
// Cities whose unique index holds such keys is clean with every key checked
// (by the check and by accesscheck), and a stored key that kept a trailing
// blank's code is reported as differing from its row's values.
TEST(JetCheck, TextKeysEndingInBlanksAreVerified) {
    IndexColumn id, city;
    id.columnNumber = 0;
    city.columnNumber = 1;
    FileTableSpec t;
    t.name = "Cities";
    t.columns = {Column("Id", ColumnType::Long, 4), Column("City", ColumnType::Text, 2 * 40)};
    t.indexes = {FileIndexSpec{"PrimaryKey", {id}, true, true, false, true},
                 FileIndexSpec{"City", {city}, false, true}};
    t.rows = {{Value{std::int64_t{1}}, Value{std::u16string(u"Bonn")}},
              {Value{std::int64_t{2}}, Value{std::u16string(u"Frankfurt a.M. ")}},
              {Value{std::int64_t{3}}, Value{std::u16string(u"Trier   ")}}};
    for (Format format : {Format::Jet4, Format::Ace12}) {
        SCOPED_TRACE(format == Format::Jet4 ? "Jet 4" : "ACE 12");
        std::vector<std::uint8_t> bytes = newDatabaseImage(format, {}, 45000.0, {t});
        IndexPage leaf;
        {
            const CheckReport report = checkReadable(bytes);
            EXPECT_TRUE(report.clean()) << report.text();
            EXPECT_EQ(report.keysNotVerifiable, 0u) << report.text();
            auto db = Database::openMemory(bytes);
            const TableDef& def = db->tableDef("Cities");
            for (const Index& ix : def.indexes)
                if (ix.name == "City")
                    leaf = readIndexPage(DatabaseImpl::of(*db).file, ix.rootPage, def.tdefPage);
        }
        tessel::testing::TempFolder tmp;
        const auto r = runProcess({kAccessCheck, tmp.write("cities.mdb", bytes)});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("not verifiable"), std::string::npos) << r.out;

        // Frankfurt's entry (the second in key order) with the blank's code
        // (07) kept before the end of its text part.
        ASSERT_TRUE(leaf.leaf);
        ASSERT_EQ(leaf.entries.size(), 3u);
        std::vector<IndexEntry> entries = leaf.entries;
        Bytes& key = entries[1].key;
        ASSERT_GE(key.size(), 3u);
        ASSERT_EQ(key[key.size() - 2], 0x01);
        key.insert(key.end() - 2, 0x07);
        writeIndexPage(bytes, leaf.number, entries);
        const CheckReport report = checkReadable(bytes);
        EXPECT_TRUE(hasFinding(report, {"table 'Cities', index 'City'",
                                        "the key of row " + loc(entries[1].row), "differs from its values'"}))
            << report.text();
    }
}

TEST(JetCheck, DamagedIndexTreesAreReported) {
    REQUIRE_FIXTURES();
    const std::string sample = fixture("jackcess/V2003/compIndexTestV2003.mdb");
    REQUIRE_FIXTURE(sample);
    const std::vector<std::uint8_t> original = jet::testing::readFile(sample);
    IndexPage root;
    std::vector<std::uint32_t> leaves;  // the root's children, its tail last
    std::vector<IndexEntry> lastOfLeaf; // the last entry of each
    std::string index;
    std::size_t indexMap = 0;     // file offset of the index's usage map row
    std::uint32_t dataPage = 0;   // a data page of the table
    std::uint32_t otherIndex = 0; // an index page of another table
    {
        auto db = Database::open(sample);
        const TableDef& def = db->tableDef("Table1");
        const Index& ix = def.indexes.at(0);
        index = "table 'Table1', index '" + ix.name + "'";
        PageFile& file = DatabaseImpl::of(*db).file;
        root = readIndexPage(file, ix.rootPage, def.tdefPage);
        indexMap = rowOffset(file, ix.usageMap);
        auto cursor = db->openCursor("Table1");
        ASSERT_TRUE(cursor->next());
        dataPage = cursor->location().page;
        otherIndex = db->tableDef("MSysObjects").indexes.at(0).rootPage;
        ASSERT_FALSE(root.leaf);
        ASSERT_FALSE(root.entries.empty());
        for (const IndexEntry& e : root.entries)
            leaves.push_back(e.child);
        leaves.push_back(root.tail);
        for (std::uint32_t leaf : leaves) {
            const IndexPage page = readIndexPage(file, leaf, def.tdefPage);
            ASSERT_TRUE(page.leaf) << "a tree of two levels is expected";
            lastOfLeaf.push_back(page.entries.back());
        }
    }
    const std::string rootAt = index + ", page " + std::to_string(root.number);
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::vector<std::string> line;
    };
    const Case cases[] = {
        {"an inner entry below its child's last entry",
         [&](auto& b) {
             std::vector<IndexEntry> entries = root.entries;
             entries[0].key.resize(1);
             writeIndexPage(b, root.number, entries, true);
         },
         {rootAt, "entry 0", "sorts below the last entry of its child page " + std::to_string(leaves[0])}},
        {"an inner entry not below the next child",
         [&](auto& b) {
             std::vector<IndexEntry> entries = root.entries;
             entries[0].key = lastOfLeaf[1].key;
             entries[0].row = lastOfLeaf[1].row;
             writeIndexPage(b, root.number, entries, true);
         },
         {rootAt, "entry 0", "does not sort below the entries of the next child"}},
        {"a leaf linking past its neighbour",
         [&](auto& b) {
             put32(b, std::size_t{leaves[0]} * layout::kPageSizeJet4 + layout::kIndexJet4.next,
                   leaves.size() > 2 ? leaves[2] : 0);
         },
         {index + ", page " + std::to_string(leaves[0]) + ": leaf links"}},
        {"an inner entry leading to another table's index page",
         [&](auto& b) {
             std::vector<IndexEntry> entries = root.entries;
             entries[0].child = otherIndex;
             writeIndexPage(b, root.number, entries, true);
         },
         {index + ", page " + std::to_string(otherIndex), "belongs to table definition"}},
        {"a leaf missing from the index's usage map",
         [&](auto& b) { setMapBit(b, indexMap, leaves[0], false); },
         {index + ", page " + std::to_string(leaves[0]) + ": a page of its tree missing from its usage map"}},
        {"a data page in the index's usage map",
         [&](auto& b) { setMapBit(b, indexMap, dataPage); },
         {index + ": its usage map names page " + std::to_string(dataPage) +
          ", which is not a page of its tree"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = original;
        c.damage(bytes);
        if (HasFatalFailure()) return;
        const CheckReport report = checkReadable(bytes);
        EXPECT_EQ(findingsWith(report, c.line), 1u) << "said once\n" << report.text();
    }
}

} // namespace
