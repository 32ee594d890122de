// Long values (Memo, OLE) written by the table row writer into copies of real
// Access files: values of sizes around each limit (kept in the row, one row
// of a long-value page, a chain of rows) inserted, grown, shrunk and deleted,
// then read back exactly by this engine, mdbtools and mdb-reader; the space
// of deleted values reused (the file stops growing over delete/insert
// cycles); text compressed where the column asks for it; a value too long
// for the row refused when the table lists no pages for it; a crash at every
// write point of transactions with a chained value. The samples are copied
// into a temporary folder (or into an in-memory file system for the crash
// test); the originals are never opened for writing.
// Relies on: jet/Database.h and DatabaseImpl.h, TableWriter, RowImage,
// UsageMap, the read-back helpers, GoogleTest.
#include "CheckClean.h"
#include "CrashPoints.h"
#include "Database.h"
#include "DatabaseImpl.h"
#include "FaultyFileSystem.h"
#include "ReadBack.h"
#include "WriteScratch.h"
#include "storage/DataPage.h"
#include "storage/FileLayout.h"
#include "storage/Pager.h"
#include "storage/UsageMap.h"
#include "table/RowImage.h"
#include "table/TableWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

using namespace jet::testing;

// An unindexed table with long-value columns: `memo` and `ole` are column
// positions (-1: the table has none of that kind).
struct Sample {
    const char* file;
    const char* table;
    int memo;
    int ole;
};
// ACE 12: the attachment template table (FileURL Memo, FileData OLE).
constexpr Sample kAce{"jackcess/V2007/testV2007.accdb", "MSysComplexType_Attachment", 0, 3};
// Jet 4: the name map (NameMap OLE).
constexpr Sample kJet4{"jackcess/V2003/testUnicodeCompV2003.mdb", "MSysNameMap", -1, 3};

// Stored sizes around each limit: in the row up to 64 bytes, one row up to
// 4076, else a chain of rows of 4072 data bytes each.
constexpr std::size_t kSizes[] = {1, 64, 65, 4076, 4077, 8144, 8145, 30000};

std::uint8_t expectedKind(std::size_t size) {
    if (size <= jet::layout::kLongValueInlineMax) return jet::layout::kLongValueInline;
    if (size <= jet::layout::kLongValueRowMax) return jet::layout::kLongValueSingleRow;
    return jet::layout::kLongValueChain;
}

// Memo text stored in `bytes` bytes (even): characters above U+00FF, which
// no compression shortens; `seed` varies it.
std::u16string memoText(std::size_t bytes, int seed) {
    std::u16string s;
    for (std::size_t i = 0; i < bytes / 2; ++i)
        s.push_back(static_cast<char16_t>(0x100 + (i * 7 + static_cast<std::size_t>(seed)) % 0x80));
    return s;
}

jet::Bytes oleData(std::size_t bytes, int seed) {
    jet::Bytes b(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        b[i] = static_cast<std::uint8_t>((i * 31 + static_cast<std::size_t>(seed) * 17) >> 1);
    return b;
}

// A row of the sample's table: NULL but for the long values and the Long
// columns (numbered by `seed`, the autonumber given as a value).
std::vector<jet::Value> rowOf(const jet::TableDef& def, const Sample& s, std::size_t memoBytes,
                              std::size_t oleBytes, int seed) {
    std::vector<jet::Value> row(def.columns.size());
    if (s.memo >= 0) row[static_cast<std::size_t>(s.memo)] = jet::Value{memoText(memoBytes, seed)};
    if (s.ole >= 0) row[static_cast<std::size_t>(s.ole)] = jet::Value{oleData(oleBytes, seed)};
    for (std::size_t i = 0; i < def.columns.size(); ++i)
        if (def.columns[i].type() == jet::ColumnType::Long) row[i] = jet::Value{std::int64_t{seed}};
    return row;
}

// The kind of the long value column `position` of the row at `at` stored.
std::uint8_t storedKind(jet::PageFile& file, const jet::TableDef& def, jet::RowLocation at, int position) {
    jet::RowPointer target(at);
    bool deleted = false, overflow = false;
    jet::RowRef row = jet::findRow(file, target, &deleted, &overflow);
    if (overflow) row = jet::followOverflow(file, row, target);
    const auto refs = jet::longValueReferences(def, row.bytes);
    return refs.at(static_cast<std::size_t>(position)).u8(3) & jet::layout::kLongValueKindMask;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Every expected row found by mdb-export (values printed as hex, compared
// case-blind): "" when all are, else the first missing.
std::string missingFromMdbExport(const std::string& path, const Sample& s,
                                 const std::vector<std::vector<std::string>>& expected) {
    const auto lines = mdbExport(path, s.table, {"-b", "hex"});
    if (lines.size() != expected.size())
        return std::to_string(lines.size()) + " rows exported, " + std::to_string(expected.size()) +
               " expected";
    std::vector<std::string> printed;
    for (const auto& l : lines)
        printed.push_back(lower(l));
    for (const auto& row : expected) {
        const auto found = std::find_if(printed.begin(), printed.end(), [&](const std::string& line) {
            for (int position : {s.memo, s.ole})
                if (position >= 0 &&
                    line.find(lower(row[static_cast<std::size_t>(position)])) == std::string::npos)
                    return false;
            return true;
        });
        if (found == printed.end()) return "a row of " + std::to_string(row.size()) + " values is missing";
    }
    return "";
}

// "" when the two sets of rows are equal, else where they first differ
// (values are long: they are not printed whole).
std::string firstDifference(const std::vector<std::vector<std::string>>& got,
                            const std::vector<std::vector<std::string>>& want) {
    if (got.size() != want.size())
        return std::to_string(got.size()) + " rows read, " + std::to_string(want.size()) + " expected";
    for (std::size_t r = 0; r < got.size(); ++r)
        for (std::size_t c = 0; c < std::max(got[r].size(), want[r].size()); ++c) {
            const std::string a = c < got[r].size() ? got[r][c] : "<none>";
            const std::string b = c < want[r].size() ? want[r][c] : "<none>";
            if (a != b)
                return "row " + std::to_string(r) + " column " + std::to_string(c) + ": read " +
                       std::to_string(a.size()) + " characters (" + a.substr(0, 40) + "...), expected " +
                       std::to_string(b.size()) + " (" + b.substr(0, 40) + "...)";
        }
    return "";
}

// Every reader sees exactly `expected` in the table, and the file is
// consistent.
void expectEverywhere(const std::string& path, const Sample& s,
                      std::vector<std::vector<std::string>> expected) {
    std::sort(expected.begin(), expected.end());
    {
        auto db = jet::Database::open(path);
        EXPECT_EQ(firstDifference(rowsOf(*db, s.table), expected), "");
        EXPECT_EQ(db->tableDef(s.table).storedRowCount, expected.size());
    }
    if (haveMdbTools()) {
        EXPECT_EQ(missingFromMdbExport(path, s, expected), "");
    }
    EXPECT_EQ(differenceFromMdbReader(path, s.table), "");
    expectClean(path);
}

// Values of every size around the limits go in, are stored the way their
// size asks, then are grown, shrunk and deleted across the limits; after each
// step every reader reads exactly the rows expected.
TEST(LongValueWrites, SizesAroundEachLimitInsertedGrownShrunkDeleted) {
    REQUIRE_FIXTURES();
    for (const Sample& s : {kAce, kJet4}) {
        SCOPED_TRACE(s.file);
        Scratch scratch("jet-longval");
        const std::string path = scratch.copy(s.file);
        std::vector<std::vector<std::string>> kept;
        {
            auto db = jet::Database::open(path);
            kept = rowsOf(*db, s.table);
        }
        constexpr std::size_t n = std::size(kSizes);
        std::vector<jet::RowLocation> at(n);
        std::vector<std::vector<jet::Value>> rows(n);
        // Step 0 inserts; step 1 grows the memo and shrinks the OLE value
        // (a size next to it in the table); step 2 the other way round.
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            {
                auto db = openForWriting(path);
                jet::PageFile& file = jet::DatabaseImpl::of(*db).file;
                const jet::TableDef& def = db->tableDef(s.table);
                jet::WriteTransaction tx(file);
                jet::TableWriter writer(file, def);
                for (std::size_t k = 0; k < n; ++k) {
                    // Memo text has two bytes a character: odd sizes round up.
                    const std::size_t memo =
                        (kSizes[(k + static_cast<std::size_t>(step)) % n] + 1) & ~std::size_t{1};
                    const std::size_t ole = kSizes[(k + n - static_cast<std::size_t>(step)) % n];
                    rows[k] = rowOf(def, s, memo, ole, static_cast<int>(k) + 10 * step);
                    if (step == 0)
                        at[k] = writer.insert(rows[k]);
                    else
                        writer.update(at[k], rows[k]);
                    if (s.memo >= 0) {
                        EXPECT_EQ(storedKind(file, def, at[k], s.memo), expectedKind(memo)) << memo;
                    }
                    EXPECT_EQ(storedKind(file, def, at[k], s.ole), expectedKind(ole)) << ole;
                }
                tx.commit();
            }
            auto expected = kept;
            for (const auto& r : rows)
                expected.push_back(textOf(r));
            expectEverywhere(path, s, expected);
        }
        {
            // Every other row deleted, its long values with it.
            auto db = openForWriting(path);
            jet::PageFile& file = jet::DatabaseImpl::of(*db).file;
            jet::WriteTransaction tx(file);
            jet::TableWriter writer(file, db->tableDef(s.table));
            for (std::size_t k = 0; k < n; k += 2)
                writer.remove(at[k]);
            tx.commit();
        }
        auto expected = kept;
        for (std::size_t k = 1; k < n; k += 2)
            expected.push_back(textOf(rows[k]));
        expectEverywhere(path, s, expected);
    }
}

// Pages of a column's owned-pages map.
std::vector<std::uint32_t> ownedLongValuePages(jet::PageFile& file, const jet::TableDef& def, int position) {
    const jet::LongValueMaps* maps =
        def.longValueMapsOf(def.columns[static_cast<std::size_t>(position)].columnNumber);
    if (!maps) return {};
    return jet::UsageMap::read(file, jet::RowPointer(maps->ownedPages)).pages();
}

// "" when the table's free-space maps are right - the data pages and each
// long-value column's pages with room are exactly those its free-space map
// names, and no long-value page the column owns is without a live row -
// else the first page that is not.
std::string mapsAreRight(jet::PageFile& file, const jet::TableDef& def) {
    const std::size_t shortest = jet::encodeRow(def, std::vector<jet::Value>(def.columns.size())).size();
    const auto check = [&](std::uint32_t owned, std::uint32_t withRoom, std::size_t smallest,
                           bool longValues) -> std::string {
        const auto free = jet::UsageMap::read(file, jet::RowPointer(withRoom));
        for (std::uint32_t page : jet::UsageMap::read(file, jet::RowPointer(owned)).pages()) {
            const jet::DataPage data = jet::DataPage::read(file, page);
            const bool room = data.rowCount() < 255 && data.freeSpace() >= smallest + 2;
            if (free.contains(page) != room) return "page " + std::to_string(page) + ": free-space map wrong";
            bool live = false;
            for (int r = 0; r < data.rowCount(); ++r)
                live = live || !data.deleted(r);
            if (longValues && !live) return "long-value page " + std::to_string(page) + " has no live row";
        }
        return "";
    };
    jet::PageRef tdef = file.page(def.tdefPage);
    const jet::ByteView t(tdef->data(), tdef->size());
    std::string wrong = check(t.u32(jet::layout::kTdefJet4.usedPages),
                              t.u32(jet::layout::kTdefJet4.usedPages + 4), shortest, false);
    for (const jet::LongValueMaps& m : def.longValueMaps)
        if (wrong.empty())
            wrong = check(m.ownedPages, m.freePages, jet::layout::kLongValueInlineMax + 1, true);
    return wrong;
}

// Rows with long values of every kind come and go: after the first cycle the
// file stops growing, the pages of deleted values having been given back and
// taken again; the columns' maps then name only the pages they had before,
// and the free-space maps stay right throughout.
TEST(LongValueWrites, SpaceOfDeletedValuesIsReused) {
    REQUIRE_FIXTURES();
    const Sample& s = kAce;
    Scratch scratch("jet-longval");
    const std::string path = scratch.copy(s.file);
    auto db = openForWriting(path);
    jet::PageFile& file = jet::DatabaseImpl::of(*db).file;
    const jet::TableDef& def = db->tableDef(s.table);
    const auto memoBefore = ownedLongValuePages(file, def, s.memo);
    const auto oleBefore = ownedLongValuePages(file, def, s.ole);
    std::vector<std::uint32_t> pageCounts;
    for (int cycle = 0; cycle < 6; ++cycle) {
        std::vector<jet::RowLocation> at;
        {
            jet::WriteTransaction tx(file);
            jet::TableWriter writer(file, def);
            // Memos in the row and on shared pages; OLE values on shared
            // pages and in chains.
            for (std::size_t i = 0; i < 30; ++i)
                at.push_back(writer.insert(
                    rowOf(def, s, 40 + 10 * i, i % 2 ? 200 + 50 * i : 9000 + 300 * i, static_cast<int>(i))));
            tx.commit();
        }
        EXPECT_EQ(mapsAreRight(file, def), "") << "cycle " << cycle;
        {
            jet::WriteTransaction tx(file);
            jet::TableWriter writer(file, def);
            for (const auto& where : at)
                writer.remove(where);
            tx.commit();
        }
        EXPECT_EQ(mapsAreRight(file, def), "") << "cycle " << cycle;
        pageCounts.push_back(file.pageCount());
    }
    for (std::size_t c = 1; c < pageCounts.size(); ++c)
        EXPECT_EQ(pageCounts[c], pageCounts[0]) << "cycle " << c;
    EXPECT_EQ(ownedLongValuePages(file, def, s.memo), memoBefore);
    EXPECT_EQ(ownedLongValuePages(file, def, s.ole), oleBefore);
    db.reset();
    expectEverywhere(path, s, {});
}

// Text in a column with Unicode compression on is stored compressed when
// every character has one byte and that is shorter; other text, and text in
// columns without compression, as UCS-2. Every reader reads both back.
TEST(LongValueWrites, TextCompressedWhereTheColumnAsks) {
    REQUIRE_FIXTURES();
    // ParentTableName Memo and ParentColName Text, both compressed.
    const Sample s{"jackcess/V2019/extDateTestV2019.accdb", "MSysWSDPRelationshipMapping", 0, -1};
    Scratch scratch("jet-longval");
    const std::string path = scratch.copy(s.file);
    struct Case {
        std::u16string text;
        bool compressed;
    } cases[] = {
        {u"Compressible text \u00e9\u00ff", true},
        {std::u16string(3000, u'x'), false}, // longer than compression is used for
        {u"ab", false},                      // no shorter compressed
        {u"not \u0100 one byte", false},
    };
    std::vector<std::vector<std::string>> expected;
    {
        auto db = openForWriting(path);
        jet::PageFile& file = jet::DatabaseImpl::of(*db).file;
        const jet::TableDef& def = db->tableDef(s.table);
        ASSERT_TRUE(def.columns[0].compressedUnicode && def.columns[1].compressedUnicode);
        jet::WriteTransaction tx(file);
        jet::TableWriter writer(file, def);
        for (const Case& c : cases) {
            std::vector<jet::Value> row(def.columns.size());
            row[0] = jet::Value{c.text};
            if (c.text.size() <= static_cast<std::size_t>(def.columns[1].charLength))
                row[1] = jet::Value{c.text};
            writer.insert(row);
            expected.push_back(textOf(row));
            const jet::Bytes stored = jet::encodeText(def.columns[0], c.text);
            EXPECT_EQ(stored.size() >= 2 && stored[0] == 0xFF && stored[1] == 0xFE, c.compressed);
            jet::Column plain = def.columns[0];
            plain.compressedUnicode = false;
            EXPECT_EQ(jet::encodeText(plain, c.text).size(), 2 * c.text.size());
        }
        tx.commit();
    }
    expectEverywhere(path, s, expected);
}

// A value too long for the row in a column the definition lists no pages
// for is refused before anything is written; a short one is still taken.
TEST(LongValueWrites, ColumnWithoutPageMapsRefusesLongValues) {
    REQUIRE_FIXTURES();
    const Sample& s = kAce;
    Scratch scratch("jet-longval");
    const std::string path = scratch.copy(s.file);
    const auto before = readFile(path);
    auto db = openForWriting(path);
    jet::PageFile& file = jet::DatabaseImpl::of(*db).file;
    jet::TableDef def = db->tableDef(s.table);
    def.longValueMaps.clear();
    {
        jet::WriteTransaction tx(file);
        jet::TableWriter writer(file, def);
        try {
            writer.insert(rowOf(def, s, 2, 65, 1));
            ADD_FAILURE() << "accepted";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.kind(), jet::ErrorKind::Unsupported);
            EXPECT_NE(std::string(e.what()).find("'FileData'"), std::string::npos) << e.what();
        }
        EXPECT_EQ(writer.storedRowCount(), def.storedRowCount);
        tx.commit();
    }
    db.reset();
    EXPECT_EQ(readFile(path), before);
    db = openForWriting(path);
    jet::PageFile& again = jet::DatabaseImpl::of(*db).file;
    jet::WriteTransaction tx(again);
    jet::TableWriter writer(again, def);
    const jet::RowLocation at = writer.insert(rowOf(def, s, 2, 64, 1));
    EXPECT_EQ(storedKind(again, def, at, s.ole), jet::layout::kLongValueInline);
}

// Crash test: a chained value inserted, grown and shrunk across the limits
// and deleted in three transactions on an in-memory copy, failed once per
// write point of the file and its journal. Reopening gives the file as
// before or as after the interrupted transaction, and its long values read.
TEST(LongValueWrites, CrashWithAChainedValueLeavesBeforeOrAfter) {
    REQUIRE_FIXTURES();
    const Sample& s = kAce;
    CrashScenario scenario;
    scenario.path = "/db/sample.accdb";
    scenario.original = readFile(fixture(s.file));
    scenario.minPoints = 20;
    scenario.run = [&](jet::Database& database, const std::function<void()>& committed) {
        jet::DatabaseImpl& db = jet::DatabaseImpl::of(database);
        const jet::TableDef def = db.reader(db.table(s.table).tdefPage, s.table).def();
        std::vector<jet::RowLocation> rows;
        for (int t = 0; t < 3; ++t) {
            jet::WriteTransaction tx(db.file);
            jet::TableWriter writer(db.file, def);
            if (t == 0) {
                rows.push_back(writer.insert(rowOf(def, s, 9000, 5000, 1)));
                rows.push_back(writer.insert(rowOf(def, s, 100, 12000, 2)));
            }
            if (t == 1) {
                writer.update(rows[0], rowOf(def, s, 20, 13000, 3)); // the memo into the row
                writer.update(rows[1], rowOf(def, s, 9000, 30, 4));  // the chain into the row
            }
            if (t == 2) writer.remove(rows[0]);
            tx.commit();
            committed();
        }
    };
    // Every row reads, its long values followed to their last byte.
    scenario.check = [&](jet::Database& database, std::size_t) {
        jet::DatabaseImpl& db = jet::DatabaseImpl::of(database);
        jet::TableReader& reader = db.reader(db.table(s.table).tdefPage, s.table);
        const auto readAll = [&] {
            std::vector<jet::Value> values;
            for (std::uint32_t page : reader.dataPages()) {
                auto data = jet::DataPage::read(db.file, page);
                for (int r = 0; r < data.rowCount(); ++r) {
                    bool deleted = false, overflow = false;
                    const jet::ByteView bytes = data.rowBytes(r, &deleted, &overflow);
                    if (!deleted && !overflow) reader.decodeRow(bytes, values);
                }
            }
        };
        EXPECT_NO_THROW(readAll());
    };
    expectCrashSafe(scenario, 3);
}

} // namespace
