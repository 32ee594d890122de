// Cases no sample file holds, made at run time in memory from a sample file
// (skipped when the fixtures folder is absent): rows patched to hold negative
// Integer values and Access 97 accented text, and an index tree rebuilt by
// hand from Access's own entries into shapes whose root names two or more
// children, with the largest and smallest Long keys in it.
//
// Relies on: jet/Database.h, jet/DatabaseImpl.h (the open file), DataPage (row
// places), IndexReader (page reading), the shared fixtures helper, GoogleTest.
// Guarantees: the sample files are only read; every change is made to a copy
// in memory, and no sample bytes are kept in the project.
#include "Database.h"
#include "DatabaseImpl.h"
#include "Fixtures.h"
#include "storage/DataPage.h"
#include "table/IndexReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace jet;
using jet::testing::fixture;
using jet::testing::readFile;

// Where in the file the stored row at `at` starts and how long it is; the row
// must sit on its own page (not moved elsewhere).
std::pair<std::size_t, std::size_t> rowPlace(Database& db, const std::string& table, RowLocation at) {
    PageFile& file = DatabaseImpl::of(db).file;
    const RowRef row = findLiveRow(file, db.tableDef(table).tdefPage, at);
    const PageRef page = file.page(at.page);
    EXPECT_EQ(row.page.get(), page.get()) << "the row moved to another page";
    return {static_cast<std::size_t>(at.page) * file.pageSize() +
                static_cast<std::size_t>(row.bytes.data() - page->data()),
            row.bytes.size()};
}

// ---- negative Integer values ------------------------------------------------

// Integer (16-bit) columns are signed: the fixed bytes of a row patched to
// each value read back as that value, in Jet 3 and Jet 4 rows.
TEST(JetHandMade, IntegerValuesAreSigned) {
    REQUIRE_FIXTURES();
    const struct {
        const char* file;
        std::size_t fixedStart; // the fixed part follows the row's column count
    } files[] = {{"mdb-reader/data/V1997/test.mdb", 1}, {"jackcess/V2003/testV2003.mdb", 2}};
    const struct {
        std::uint8_t low, high;
        std::int64_t value;
    } values[] = {
        {0xFE, 0xFF, -2}, {0xFF, 0xFF, -1}, {0x00, 0x80, -32768}, {0xFF, 0x7F, 32767}, {0x01, 0x00, 1}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const std::vector<std::uint8_t> original = readFile(fixture(f.file));
        std::size_t field = 0;
        RowLocation at;
        std::size_t position = 0;
        {
            auto db = Database::open(fixture(f.file));
            ASSERT_FALSE(db->pagesEncoded());
            const Column* d = db->tableDef("Table1").column("D");
            ASSERT_TRUE(d && d->type() == ColumnType::Integer);
            position = static_cast<std::size_t>(d->position);
            auto cursor = db->openCursor("Table1");
            ASSERT_TRUE(cursor->next());
            at = cursor->location();
            field =
                rowPlace(*db, "Table1", at).first + f.fixedStart + static_cast<std::size_t>(d->fixedOffset);
        }
        for (const auto& v : values) {
            std::vector<std::uint8_t> bytes = original;
            bytes[field] = v.low;
            bytes[field + 1] = v.high;
            auto db = Database::openMemory(bytes);
            const Value got = db->readRow("Table1", at).at(position);
            ASSERT_TRUE(std::holds_alternative<std::int64_t>(got.data)) << got.toText();
            EXPECT_EQ(std::get<std::int64_t>(got.data), v.value);
            EXPECT_EQ(got.toText(), std::to_string(v.value));
        }
    }
}

// ---- Access 97 accented text ------------------------------------------------

// Access 97 stores the accents of indexed text in a form this engine does not
// write, so a lookup of accented text must not go through the index with a
// guessed key: it finds the row (case and accents as Access compares them) by
// a scan. Plain text keeps using the index. Only the row is patched: its
// index entry still holds the old text's key, which a lookup through a
// guessed key would trust (should the Access 97 accent codes ever be written,
// patch the entry as well).
TEST(JetHandMade, Access97AccentedTextIsFoundInAnIndexedColumn) {
    REQUIRE_FIXTURES();
    const std::string file = fixture("mdb-reader/data/V1997/test.mdb");
    std::vector<std::uint8_t> bytes = readFile(file);
    RowLocation at;
    {
        auto db = Database::open(file);
        ASSERT_EQ(db->format(), Format::Jet3);
        ASSERT_FALSE(db->pagesEncoded());
        const KeyLookup plain = db->findRows("Table1", {{"B", [] {
                                                             Value v;
                                                             v.data = std::u16string(u"hijklmnop");
                                                             return v;
                                                         }()}});
        ASSERT_EQ(plain.rows.size(), 1u);
        ASSERT_TRUE(plain.usedIndex()) << plain.scanReason;
        at = plain.rows[0];
        // hijklmnop -> h\xe9jklmnop (code page 1252: e acute)
        const auto [start, length] = rowPlace(*db, "Table1", at);
        const std::string text = "hijklmnop";
        auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                              bytes.begin() + static_cast<std::ptrdiff_t>(start + length), text.begin(),
                              text.end());
        ASSERT_NE(it, bytes.begin() + static_cast<std::ptrdiff_t>(start + length));
        it[1] = 0xE9;
    }
    auto db = Database::openMemory(bytes);
    const struct {
        const char16_t* key;
        bool found;
        const char* why;
    } cases[] = {
        {u"h\u00e9jklmnop", true, "as stored"},        {u"H\u00c9JKLMNOP", true, "case does not matter"},
        {u"hejklmnop", false, "the accent matters"},   {u"h\u00e8jklmnop", false, "so does which accent"},
        {u"hijklmnop", false, "the old text is gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Value key;
        key.data = std::u16string(c.key);
        const KeyLookup found = db->findRows("Table1", {{"B", key}});
        EXPECT_EQ(found.rows, c.found ? std::vector<RowLocation>{at} : std::vector<RowLocation>{})
            << (found.usedIndex() ? "via " + found.index : found.scanReason);
        EXPECT_EQ(db->readRow("Table1", at).at(1).toText(), "h\xC3\xA9jklmnop");
    }
}

// ---- index trees of hand-made shapes ----------------------------------------

// Jet 4 index page layout (see FORMAT.md, Indexes).
constexpr std::size_t kPage = 4096;
constexpr std::size_t kOwner = 4, kNext = 16, kPrev = 12, kTail = 20, kPrefixLength = 24;
constexpr std::size_t kMask = 27, kEntries = 480;

struct Entry {
    Bytes key;
    RowLocation row;
};

void put32le(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One index page: entries stored whole (no shared prefix), each followed by
// its big-endian row pointer and, on inner pages, its child page.
std::vector<std::uint8_t> handMadeIndexPage(bool leaf, std::uint32_t tdef, std::uint32_t prev, std::uint32_t next,
                                    std::uint32_t tail,
                                    const std::vector<std::pair<Entry, std::uint32_t>>& entries) {
    std::vector<std::uint8_t> p(kPage, 0);
    p[0] = leaf ? 0x04 : 0x03;
    p[1] = 0x01;
    put32le(&p[kOwner], tdef);
    put32le(&p[kPrev], prev);
    put32le(&p[kNext], next);
    put32le(&p[kTail], tail);
    p[kPrefixLength] = p[kPrefixLength + 1] = 0;
    std::size_t at = 0;
    for (const auto& [e, child] : entries) {
        Bytes b = e.key;
        b.push_back(static_cast<std::uint8_t>(e.row.page >> 16));
        b.push_back(static_cast<std::uint8_t>(e.row.page >> 8));
        b.push_back(static_cast<std::uint8_t>(e.row.page));
        b.push_back(static_cast<std::uint8_t>(e.row.row));
        if (!leaf)
            for (int s = 24; s >= 0; s -= 8)
                b.push_back(static_cast<std::uint8_t>(child >> s));
        if (kEntries + at + b.size() > kPage) {
            ADD_FAILURE() << "entries do not fit the page";
            break;
        }
        std::copy(b.begin(), b.end(), p.begin() + static_cast<std::ptrdiff_t>(kEntries + at));
        at += b.size();
        p[kMask + at / 8] |= static_cast<std::uint8_t>(1u << (at % 8));
    }
    const std::size_t free = kPage - kEntries - at;
    p[2] = static_cast<std::uint8_t>(free);
    p[3] = static_cast<std::uint8_t>(free >> 8);
    return p;
}

// Rebuilds the tree of an index over `entries` (in index order): `perLeaf`
// entries a leaf, `fanout` children an inner page (the last one as its tail,
// the others named by a copy of the last entry below them). The root takes
// the old root's page; the other pages are appended to the file. Returns the
// number of levels.
std::size_t rebuildTree(std::vector<std::uint8_t>& file, std::uint32_t root, std::uint32_t tdef,
                        const std::vector<Entry>& entries, std::size_t perLeaf, std::size_t fanout) {
    struct Node {
        std::uint32_t page;
        Entry last;
    };
    auto newPage = [&] {
        const auto n = static_cast<std::uint32_t>(file.size() / kPage);
        file.resize(file.size() + kPage);
        return n;
    };
    auto place = [&](std::uint32_t n, const std::vector<std::uint8_t>& p) {
        std::copy(p.begin(), p.end(), file.begin() + static_cast<std::ptrdiff_t>(n * kPage));
    };
    std::vector<std::vector<Entry>> chunks;
    for (std::size_t i = 0; i < entries.size(); i += perLeaf)
        chunks.emplace_back(entries.begin() + static_cast<std::ptrdiff_t>(i),
                            entries.begin() +
                                static_cast<std::ptrdiff_t>(std::min(entries.size(), i + perLeaf)));
    const bool single = chunks.size() == 1;
    std::vector<Node> level;
    for (std::size_t i = 0; i < chunks.size(); ++i)
        level.push_back({single ? root : newPage(), chunks[i].back()});
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        std::vector<std::pair<Entry, std::uint32_t>> es;
        for (const Entry& e : chunks[i])
            es.push_back({e, 0});
        place(level[i].page, handMadeIndexPage(true, tdef, i ? level[i - 1].page : 0,
                                       i + 1 < level.size() ? level[i + 1].page : 0, 0, es));
    }
    std::size_t levels = 1;
    while (level.size() > 1) {
        ++levels;
        std::vector<Node> up;
        const bool top = level.size() <= fanout;
        for (std::size_t i = 0; i < level.size(); i += fanout) {
            const std::size_t end = std::min(level.size(), i + fanout);
            std::vector<std::pair<Entry, std::uint32_t>> es;
            for (std::size_t k = i; k + 1 < end; ++k)
                es.push_back({level[k].last, level[k].page});
            const std::uint32_t n = top ? root : newPage();
            place(n, handMadeIndexPage(false, tdef, 0, 0, level[end - 1].page, es));
            up.push_back({n, level[end - 1].last});
        }
        level = std::move(up);
    }
    return levels;
}

// The descending Long index CD_AGENTE of a 512-row sample table, its entries
// Access's own, rebuilt into trees whose root names two or more children
// (the sample's own root names one, plus its tail). With the rows holding the
// largest and smallest Long patched in, together with their entries (worked
// out by hand), walks return every entry in order and lookups find exactly
// the rows a plain comparison of the values picks.
TEST(JetHandMade, IndexTreesOfEveryShapeAndTheExtremeKeys) {
    REQUIRE_FIXTURES();
    const std::string path = fixture("jackcess/V2003/compIndexTestV2003.mdb");
    const std::vector<std::uint8_t> original = readFile(path);
    std::uint32_t root = 0, tdef = 0;
    std::size_t position = 0;
    std::vector<Entry> entries;
    std::map<RowLocation, std::pair<std::size_t, std::optional<std::int64_t>>>
        rows; // field in the file, value
    {
        auto db = Database::open(path);
        const TableDef& def = db->tableDef("Table1");
        const Index& ix = def.indexes.at(0);
        ASSERT_EQ(ix.name, "CD_AGENTE");
        ASSERT_EQ(ix.columns.size(), 1u);
        ASSERT_FALSE(ix.columns[0].ascending);
        const Column* c = def.column("CD_AGENTE");
        ASSERT_TRUE(c && c->type() == ColumnType::Long);
        root = ix.rootPage;
        tdef = def.tdefPage;
        position = static_cast<std::size_t>(c->position);
        for (auto walk = db->openIndex("Table1", "CD_AGENTE"); walk->next();)
            entries.push_back({walk->key(), walk->location()});
        for (auto cur = db->openCursor("Table1"); cur->next();) {
            const Value& v = cur->value(static_cast<std::size_t>(c->position));
            std::optional<std::int64_t> value;
            if (!v.isNull()) value = std::get<std::int64_t>(v.data);
            rows[cur->location()] = {rowPlace(*db, "Table1", cur->location()).first + 2 +
                                         static_cast<std::size_t>(c->fixedOffset),
                                     value};
        }
        ASSERT_EQ(entries.size(), 512u);
        ASSERT_EQ(rows.size(), 512u);
    }

    // The largest and smallest Long, in two rows and their entries: descending,
    // 2147483647 is 80 00 00 00 00 and -2147483648 is 80 FF FF FF FF.
    std::vector<std::uint8_t> base = original;
    const struct {
        std::size_t entry;
        std::int64_t value;
        Bytes key;
    } extremes[] = {{100, 2147483647, {0x80, 0x00, 0x00, 0x00, 0x00}},
                    {300, -2147483648LL, {0x80, 0xFF, 0xFF, 0xFF, 0xFF}}};
    for (const auto& x : extremes) {
        Entry& e = entries.at(x.entry);
        auto& [field, value] = rows.at(e.row);
        put32le(&base[field], static_cast<std::uint32_t>(x.value));
        value = x.value;
        e.key = x.key;
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return std::tie(a.key, a.row) < std::tie(b.key, b.row); });

    const struct {
        std::size_t perLeaf, fanout;
        std::size_t rootEntries;
        const char* shape;
    } shapes[] = {
        {300, 2, 1, "a root naming one leaf, the other its tail (as the sample's)"},
        {100, 8, 5, "a root naming five leaves and its tail"},
        {7, 80, 73, "a root naming 73 leaves and its tail"},
        {40, 4, 3, "three levels: a root naming three inner pages and its tail"},
        {2, 4, 3, "five levels"},
    };
    std::set<std::optional<std::int64_t>> values; // nullopt: NULL
    for (const auto& [at, r] : rows)
        values.insert(r.second);
    for (std::optional<std::int64_t> v :
         {std::optional<std::int64_t>{}, std::optional<std::int64_t>{0}, std::optional<std::int64_t>{-1},
          std::optional<std::int64_t>{2147483646}, std::optional<std::int64_t>{-2147483647}})
        values.insert(v); // NULL, and values next to the extremes
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.shape);
        std::vector<std::uint8_t> bytes = base;
        const std::size_t levels = rebuildTree(bytes, root, tdef, entries, s.perLeaf, s.fanout);
        auto db = Database::openMemory(bytes);
        {
            const IndexPage top = readIndexPage(DatabaseImpl::of(*db).file, root, tdef);
            EXPECT_FALSE(top.leaf);
            EXPECT_EQ(top.entries.size(), s.rootEntries);
        }
        std::vector<Entry> walked;
        for (auto walk = db->openIndex("Table1", "CD_AGENTE"); walk->next();)
            walked.push_back({walk->key(), walk->location()});
        ASSERT_EQ(walked.size(), entries.size());
        for (std::size_t i = 0; i < walked.size(); ++i) {
            EXPECT_EQ(walked[i].key, entries[i].key) << "entry " << i;
            EXPECT_EQ(walked[i].row, entries[i].row) << "entry " << i;
        }
        EXPECT_EQ(db->readRow("Table1", walked.front().row).at(position).toText(), "2147483647")
            << "first, descending";
        for (const std::optional<std::int64_t>& v : values) {
            std::vector<RowLocation> expected;
            for (const auto& [at, r] : rows)
                if (r.second == v) expected.push_back(at);
            Value key;
            if (v) key.data = *v;
            const KeyLookup found = db->findRows("Table1", {{"CD_AGENTE", key}});
            ASSERT_TRUE(found.usedIndex()) << found.scanReason;
            std::vector<RowLocation> got = found.rows;
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expected) << "CD_AGENTE = " << (v ? std::to_string(*v) : "NULL");
        }
        // A lookup reads the pages on its way down, the further leaves its
        // entries run over, its rows' data pages, and a leaf more only when its
        // entries end at the end of a leaf: it goes straight to its first leaf,
        // not along the leaves from the first of all.
        for (const std::optional<std::int64_t>& v :
             {std::optional<std::int64_t>{2147483647}, std::optional<std::int64_t>{-2147483648LL},
              std::optional<std::int64_t>{}, rows.at(entries[entries.size() / 2].row).second}) {
            std::set<std::uint32_t> dataPages;
            std::size_t first = entries.size(), last = 0;
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (rows.at(entries[i].row).second == v) {
                    dataPages.insert(entries[i].row.page);
                    first = std::min(first, i);
                    last = i;
                }
            const std::size_t furtherLeaves = last / s.perLeaf - first / s.perLeaf;
            const bool endsLeaf = last % s.perLeaf == s.perLeaf - 1 && last + 1 < entries.size();
            auto fresh = Database::openMemory(bytes);
            fresh->tableDef("Table1");
            const std::size_t before = DatabaseImpl::of(*fresh).file.cache().cachedPages();
            Value key;
            if (v) key.data = *v;
            ASSERT_FALSE(fresh->findRows("Table1", {{"CD_AGENTE", key}}).rows.empty());
            EXPECT_LE(DatabaseImpl::of(*fresh).file.cache().cachedPages() - before,
                      levels + furtherLeaves + dataPages.size() + (endsLeaf ? 1 : 0))
                << "CD_AGENTE = " << (v ? std::to_string(*v) : "NULL");
        }
    }
}

} // namespace
