// Index page layout tests for every format generation: a one-page index of a
// sample file is rebuilt at run time as a two-level tree (an inner root page
// over three leaves, all prefix-compressed, the inner page marked as inner
// pages are), and the engine must read the rebuilt tree exactly as it read the
// original: the same entries in the same order, lookups through the index
// finding the same rows, and the whole file still sound. The entry mask's
// reading (BitWords, eight bytes at a time, which usage maps share) agrees
// with a bit-by-bit reading of the same bytes, for masks whose length is not
// a whole number of words and bits at every word edge.
// Relies on: jet/Database.h, DatabaseImpl (the open file), IndexReader, GoogleTest, the sample
// files under TESSEL_FIXTURES_DIR (skipped when absent).
// Guarantees: the pages are built here from the entries the engine read; no
// sample bytes are kept in the project.
#include "Database.h"
#include "DatabaseImpl.h"
#include "Fixtures.h"
#include "NewDatabase.h"
#include "ParseBytes.h"
#include "TempFolder.h"
#include "common/BitWords.h"
#include "table/IndexReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>

namespace {

using namespace jet;

// Offsets of an index page, written down again here (not taken from the
// engine) so that a wrong offset in the engine shows.
struct PageLayout {
    std::size_t pageSize, prev, next, tail, prefixLength, prefixLengthSize, innerMark, mask, maskSize;
};
constexpr PageLayout kJet3Layout{2048, 8, 12, 16, 20, 1, 21, 22, 226};
constexpr PageLayout kJet4Layout{4096, 12, 16, 20, 24, 2, 26, 27, 453};

void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The stored bytes of an entry: key, row pointer big-endian, child page.
Bytes entryBytes(const IndexEntry& e, std::optional<std::uint32_t> child) {
    Bytes b = e.key;
    b.push_back(static_cast<std::uint8_t>(e.row.page >> 16));
    b.push_back(static_cast<std::uint8_t>(e.row.page >> 8));
    b.push_back(static_cast<std::uint8_t>(e.row.page));
    b.push_back(static_cast<std::uint8_t>(e.row.row));
    if (child)
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<std::uint8_t>(*child >> shift));
    return b;
}

struct PageLinks {
    std::uint32_t prev = 0, next = 0, tail = 0;
};

// An index page holding `entries`, compressed by the prefix all of them share
// (capped by what the length field holds).
Bytes indexPage(const PageLayout& L, bool leaf, std::uint32_t tdefPage, PageLinks links,
                const std::vector<Bytes>& entries, std::size_t* prefixOut) {
    Bytes page(L.pageSize, 0);
    page[0] = leaf ? 0x04 : 0x03;
    page[1] = 0x01;
    put32(page, 4, tdefPage);
    put32(page, L.prev, links.prev);
    put32(page, L.next, links.next);
    put32(page, L.tail, links.tail);
    std::size_t prefix = entries.front().size();
    for (const Bytes& e : entries)
        prefix = std::min<std::size_t>(
            prefix,
            static_cast<std::size_t>(
                std::mismatch(e.begin(), e.end(), entries.front().begin(), entries.front().end()).first -
                e.begin()));
    if (entries.size() < 2) prefix = 0;
    prefix = std::min<std::size_t>(prefix, L.prefixLengthSize == 1 ? 0xFF : 0xFFFF);
    page[L.prefixLength] = static_cast<std::uint8_t>(prefix);
    if (L.prefixLengthSize == 2) page[L.prefixLength + 1] = static_cast<std::uint8_t>(prefix >> 8);
    page[L.innerMark] = leaf ? 0 : 1;
    std::size_t end = 0;
    const std::size_t dataStart = L.mask + L.maskSize;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t skip = i == 0 ? 0 : prefix;
        std::copy(entries[i].begin() + static_cast<std::ptrdiff_t>(skip), entries[i].end(),
                  page.begin() + static_cast<std::ptrdiff_t>(dataStart + end));
        end += entries[i].size() - skip;
        page[L.mask + end / 8] |= static_cast<std::uint8_t>(1u << (end % 8));
    }
    put16(page, 2, static_cast<std::uint32_t>(L.pageSize - dataStart - end));
    if (prefixOut) *prefixOut = prefix;
    return page;
}

struct FormatCase {
    const char* file;
    const char* table;
    PageLayout layout;
    const char* why;
};

TEST(JetIndexPages, TwoLevelTreesWithPrefixesReadInEveryFormat) {
    REQUIRE_FIXTURES();
    const FormatCase cases[] = {
        {"mdb-reader/data/V1997/test.mdb", "MSysObjects", kJet3Layout,
         "Jet 3: one-byte prefix length, the inner-page mark right after it"},
        {"jackcess/V2003/indexTestV2003.mdb", "Table1", kJet4Layout, "Jet 4: two-byte prefix length"},
        {"jackcess/V2010/indexTestV2010.accdb", "Table1", kJet4Layout, "ACE 14: as Jet 4"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.why);
        Bytes bytes = jet::testing::readFile(jet::testing::fixture(c.file));
        ASSERT_EQ(bytes.size() % c.layout.pageSize, 0u);

        // The first index of the table whose tree is a single leaf of at least
        // three entries, as the engine reads it from the untouched file.
        std::uint32_t root = 0, tdefPage = 0;
        std::string indexName;
        std::vector<IndexEntry> original;
        std::vector<std::vector<KeyValue>> lookups;
        {
            auto db = Database::openMemory(bytes);
            const TableDef& def = db->tableDef(c.table);
            tdefPage = def.tdefPage;
            for (const Index& ix : def.indexes) {
                IndexPage page = readIndexPage(DatabaseImpl::of(*db).file, ix.rootPage, tdefPage);
                if (!page.leaf || page.entries.size() < 3) continue;
                root = ix.rootPage;
                indexName = ix.name;
                original = page.entries;
                for (const IndexEntry& e : original) {
                    const std::vector<Value> row = db->readRow(c.table, e.row);
                    std::vector<KeyValue> keys;
                    for (const IndexColumn& ic : ix.columns)
                        keys.push_back(
                            {ic.name, row.at(static_cast<std::size_t>(def.column(ic.name)->position))});
                    lookups.push_back(keys);
                }
                break;
            }
        }
        ASSERT_NE(root, 0u) << "no one-page index of three entries or more in " << c.table;

        // Three leaves appended to the file, linked in order; the root becomes an
        // inner page naming the first two and keeping the third as its tail.
        const auto first = static_cast<std::uint32_t>(bytes.size() / c.layout.pageSize);
        const std::uint32_t leafPages[3] = {first, first + 1, first + 2};
        const std::size_t n = original.size();
        const std::size_t cut[4] = {0, n / 3, 2 * n / 3, n};
        std::vector<Bytes> innerEntries;
        std::size_t leafPrefix = 0;
        for (int k = 0; k < 3; ++k) {
            std::vector<Bytes> entries;
            for (std::size_t i = cut[k]; i < cut[k + 1]; ++i)
                entries.push_back(entryBytes(original[i], std::nullopt));
            PageLinks links{k > 0 ? leafPages[k - 1] : 0, k < 2 ? leafPages[k + 1] : 0, 0};
            std::size_t prefix = 0;
            const Bytes leaf = indexPage(c.layout, true, tdefPage, links, entries, &prefix);
            leafPrefix = std::max(leafPrefix, prefix);
            bytes.insert(bytes.end(), leaf.begin(), leaf.end());
            if (k < 2) innerEntries.push_back(entryBytes(original[cut[k + 1] - 1], leafPages[k]));
        }
        std::size_t innerPrefix = 0;
        const Bytes inner =
            indexPage(c.layout, false, tdefPage, PageLinks{0, 0, leafPages[2]}, innerEntries, &innerPrefix);
        std::copy(inner.begin(), inner.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(root * c.layout.pageSize));
        ASSERT_GT(innerPrefix, 0u) << "the inner page should share a prefix";
        ASSERT_GT(leafPrefix, 0u) << "some leaf should share a prefix";

        auto db = Database::openMemory(bytes);
        const IndexPage top = readIndexPage(DatabaseImpl::of(*db).file, root, tdefPage);
        EXPECT_FALSE(top.leaf);
        ASSERT_EQ(top.entries.size(), 2u);
        EXPECT_EQ(top.entries[0].child, leafPages[0]);
        EXPECT_EQ(top.entries[1].child, leafPages[1]);
        EXPECT_EQ(top.tail, leafPages[2]);
        EXPECT_EQ(top.entries[1].key, original[cut[2] - 1].key);

        std::vector<std::pair<RowLocation, Bytes>> walked;
        auto walk = db->openIndex(c.table, indexName);
        while (walk->next())
            walked.emplace_back(walk->location(), walk->key());
        ASSERT_EQ(walked.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(walked[i].first, original[i].row) << "entry " << i;
            EXPECT_EQ(walked[i].second, original[i].key) << "entry " << i;
        }
        std::size_t throughIndex = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const KeyLookup found = db->findRows(c.table, lookups[i]);
            EXPECT_NE(std::find(found.rows.begin(), found.rows.end(), original[i].row), found.rows.end())
                << "entry " << i << (found.usedIndex() ? " via " + found.index : " " + found.scanReason);
            if (found.usedIndex()) ++throughIndex;
        }
        EXPECT_GT(throughIndex, 0u) << "no lookup went through the rebuilt index";
        EXPECT_NO_THROW(parseBytes(bytes.data(), bytes.size()));
    }
}

std::vector<std::size_t> setBitsOneByOne(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        for (unsigned k = 0; k < 8; ++k)
            if ((bytes[i] >> k) & 1) out.push_back(i * 8 + k);
    return out;
}

TEST(BitWords, CountsAndWalksAsBitByBit) {
    struct Case {
        std::size_t length;
        int fill; // percent of bits set
        const char* why;
    };
    const Case cases[] = {
        {0, 50, "nothing to read"},
        {1, 100, "one byte, all set"},
        {7, 50, "shorter than a word"},
        {8, 100, "one whole word, all set"},
        {9, 50, "a word and one byte"},
        {226, 3, "an old index page's mask, mostly clear"},
        {453, 3, "an index page's mask, mostly clear"},
        {453, 100, "an index page's mask, all set"},
        {4096 - 4, 50, "a usage map page's bitmap"},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::uint8_t> bytes(c.length);
        for (std::size_t bit = 0; bit < c.length * 8; ++bit)
            if (static_cast<int>(random() % 100) < c.fill)
                bytes[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
        // The bits at the edges of the last word and the last byte.
        if (c.length > 0) bytes.back() |= 0x80;
        if (c.length > 8) bytes[c.length - c.length % 8 - 1] |= 0x80;
        const std::vector<std::size_t> expected = setBitsOneByOne(bytes);

        EXPECT_EQ(jet::bits::count(bytes.data(), bytes.size()), expected.size());
        std::vector<std::size_t> walked;
        EXPECT_TRUE(jet::bits::forEach(bytes.data(), bytes.size(), [&](std::size_t bit) {
            walked.push_back(bit);
            return true;
        }));
        EXPECT_EQ(walked, expected);

        // Stopped after the third bit: no more are visited.
        if (expected.size() > 3) {
            walked.clear();
            EXPECT_FALSE(jet::bits::forEach(bytes.data(), bytes.size(), [&](std::size_t bit) {
                walked.push_back(bit);
                return walked.size() < 3;
            }));
            EXPECT_EQ(walked, std::vector<std::size_t>(expected.begin(), expected.begin() + 3));
        }
    }
}

TEST(BitWords, CountsEveryWord) {
    const std::uint64_t words[] = {
        0, 1, 0x8000000000000000ull, ~0ull, 0x5555555555555555ull, 0x0123456789ABCDEFull};
    for (const std::uint64_t w : words) {
        unsigned expected = 0;
        for (int k = 0; k < 64; ++k)
            expected += (w >> k) & 1;
        EXPECT_EQ(jet::bits::count(w), expected) << std::hex << w;
    }
}

// An entry read where it lies compares with a key as the decoded entry
// does: key bytes as unsigned, a key that starts another first, then the
// row; the page's shared prefix and each entry's own bytes read as one key.
// Keys of every length around the prefix, some the start of others, on a
// page written whole, against every key (and keys the page lacks) with
// rows below, at and above.
TEST(JetIndexPages, EntriesCompareWhereTheyLieAsDecoded) {
    tessel::testing::TempFolder dir;
    const std::string path = (dir.dir() / "blank.mdb").string();
    const Bytes image = newDatabaseImage(Format::Jet4, {}, 45000.0, {});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    auto db = Database::open(path);
    PageFile& file = DatabaseImpl::of(*db).file;

    const std::vector<Bytes> keys = {{7, 7},          {7, 7, 1}, {7, 7, 1, 2},       {7, 7, 1, 2, 0},
                                     {7, 7, 1, 0xF0}, {7, 7, 2}, {7, 7, 0x80, 0, 0}, {7, 7, 0xFF}};
    IndexPage page;
    page.number = 5;
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (std::uint32_t r : {1u, 3u})
            page.entries.push_back(
                IndexEntry{keys[i], RowLocation{100 + static_cast<std::uint32_t>(i), r}, 0});
    IndexPageImage read;
    ASSERT_TRUE(
        read.tryRead(file, page.number, std::make_shared<const Bytes>(encodeIndexPage(file, 2, page)), 2));
    ASSERT_EQ(read.size(), page.entries.size());
    ASSERT_EQ(read.prefix(), 2u);

    std::vector<Bytes> probes = keys;
    for (const Bytes& k : std::vector<Bytes>{{}, {7}, {6, 0xFF}, {7, 7, 0}, {7, 7, 1, 2, 0, 0}, {7, 8}, {8}})
        probes.push_back(k);
    const auto sign = [](int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); };
    for (const Bytes& key : probes)
        for (std::uint32_t r : {0u, 1u, 2u, 3u, 4u}) {
            const IndexEntry probe{key,
                                   RowLocation{100 + static_cast<std::uint32_t>(&key - probes.data()), r}, 0};
            std::size_t below = 0;
            for (std::size_t i = 0; i < page.entries.size(); ++i) {
                const IndexEntry& e = page.entries[i];
                const auto byKey = std::lexicographical_compare_three_way(e.key.begin(), e.key.end(),
                                                                          key.begin(), key.end());
                const int expected = byKey < 0   ? -1
                                     : byKey > 0 ? 1
                                                 : (e.row < probe.row ? -1 : probe.row < e.row);
                SCOPED_TRACE("entry " + std::to_string(i) + ", probe of " + std::to_string(key.size()) +
                             " bytes, row " + std::to_string(r));
                EXPECT_EQ(sign(read.compare(i, key, probe.row)), expected);
                EXPECT_EQ(read.keyIs(i, key), e.key == key);
                below += expected < 0 ? 1 : 0;
            }
            EXPECT_EQ(read.lowerBound(key, probe.row), below);
        }
}

} // namespace
