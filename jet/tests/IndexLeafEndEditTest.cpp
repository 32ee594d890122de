// Index entries put in or taken out where a leaf lies, at and next to the
// leaf's end: a new last entry of the rightmost leaf, a new entry just
// before the last one of a leaf whose parent names it by that last entry
// (its upper key), the entry before the last taken out (the last one moves
// down), one from the middle (every entry after it moves down), and a
// second change to a leaf an earlier one edited (the leaf's entry ends as
// the first change left them). After each case every index page of the
// table is byte for byte the page written whole from its entries, the index
// holds exactly the rows' keys, and the file checks clean. Each case is one
// small change on a new file, so no later rewrite of the page can hide a
// wrong byte. The file is made here: one Long column, one index over it,
// keys 10, 20, 30, ... (every fourth taken out again) over two levels.
// Relies on: jet/Database.h and DatabaseImpl.h, IndexReader, IndexWriter,
// StructureCreate, NewDatabase, IndexAudit.h, CheckClean.h, WriteScratch.h,
// GoogleTest.
#include "CheckClean.h"
#include "Database.h"
#include "DatabaseImpl.h"
#include "IndexAudit.h"
#include "NewDatabase.h"
#include "StructureCreate.h"
#include "WriteScratch.h"
#include "table/IndexPage.h"
#include "table/IndexReader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace jet::testing;
using jet::Value;

constexpr int kRows = 1500;

// The leaves of the index, first to last, each as the keys of its entries.
struct Leaves {
    std::vector<std::vector<std::int64_t>> keys;
    std::vector<std::uint32_t> numbers;
};

std::int64_t keyOf(jet::Database& db, jet::RowLocation at) {
    const std::vector<Value> row = db.readRow("T", at);
    const auto* n = std::get_if<std::int64_t>(&row.at(0).data);
    return n ? *n : -1;
}

Leaves leavesOf(jet::Database& db) {
    jet::PageFile& file = jet::DatabaseImpl::of(db).file;
    const jet::TableDef def = db.tableDef("T");
    std::uint32_t number = def.indexes.at(0).rootPage;
    // Down the first children to the first leaf, then along the leaves.
    for (jet::IndexPage page = jet::readIndexPage(file, number, def.tdefPage); !page.leaf;
         page = jet::readIndexPage(file, number, def.tdefPage))
        number = page.entries.empty() ? page.tail : page.entries.front().child;
    Leaves out;
    for (std::size_t guard = 0; number != 0 && guard <= file.pageCount(); ++guard) {
        const jet::IndexPage leaf = jet::readIndexPage(file, number, def.tdefPage);
        out.numbers.push_back(number);
        out.keys.emplace_back();
        for (const jet::IndexEntry& e : leaf.entries)
            out.keys.back().push_back(keyOf(db, e.row));
        number = leaf.next;
    }
    return out;
}

// Index pages whose bytes differ from the page encodeIndexPage makes of their entries.
std::string pagesNotAsEncoded(jet::Database& db) {
    jet::PageFile& file = jet::DatabaseImpl::of(db).file;
    const jet::TableDef def = db.tableDef("T");
    std::string out;
    std::vector<std::uint32_t> todo{def.indexes.at(0).rootPage};
    for (std::size_t k = 0; k < todo.size() && k <= file.pageCount(); ++k) {
        const jet::IndexPage page = jet::readIndexPage(file, todo[k], def.tdefPage);
        if (*file.page(page.number) != jet::encodeIndexPage(file, def.tdefPage, page))
            out += "page " + std::to_string(page.number) + (page.leaf ? " (leaf)" : "") + "\n";
        if (page.leaf) continue;
        for (const jet::IndexEntry& e : page.entries)
            todo.push_back(e.child);
        if (page.tail != 0) todo.push_back(page.tail);
    }
    return out;
}

// One change: a key put in, or the row of a key taken out.
struct Edit {
    bool insert;
    std::int64_t key;
};

struct LeafEndCase {
    const char* why;
    // The changes, chosen from the leaves as the file has them.
    std::vector<Edit> (*edits)(const Leaves&);
};

const std::vector<std::int64_t>& firstLeaf(const Leaves& l) {
    return l.keys.front();
}
const std::vector<std::int64_t>& lastLeaf(const Leaves& l) {
    return l.keys.back();
}
std::int64_t fromEnd(const std::vector<std::int64_t>& keys, std::size_t k) {
    return keys[keys.size() - 1 - k];
}

const LeafEndCase kCases[] = {
    {"a new last entry of the rightmost leaf",
     [](const Leaves& l) {
         return std::vector<Edit>{{true, fromEnd(lastLeaf(l), 0) + 5}};
     }},
    {"two new last entries of the rightmost leaf, the second after the first",
     [](const Leaves& l) {
         const std::int64_t last = fromEnd(lastLeaf(l), 0);
         return std::vector<Edit>{{true, last + 5}, {true, last + 7}};
     }},
    {"a new entry just before the upper key of a leaf its parent names",
     [](const Leaves& l) {
         return std::vector<Edit>{{true, fromEnd(firstLeaf(l), 0) - 5}};
     }},
    {"two new entries just before the upper key, the second after the first",
     [](const Leaves& l) {
         const std::int64_t upper = fromEnd(firstLeaf(l), 0);
         return std::vector<Edit>{{true, upper - 5}, {true, upper - 3}};
     }},
    {"a new entry before the last of the rightmost leaf, then a new last entry",
     [](const Leaves& l) {
         const std::int64_t last = fromEnd(lastLeaf(l), 0);
         return std::vector<Edit>{{true, last - 5}, {true, last + 5}};
     }},
    {"the entry before the upper key taken out: the upper key moves down",
     [](const Leaves& l) {
         return std::vector<Edit>{{false, fromEnd(firstLeaf(l), 1)}};
     }},
    {"the entry before the last of the rightmost leaf taken out, then a new last entry",
     [](const Leaves& l) {
         return std::vector<Edit>{{false, fromEnd(lastLeaf(l), 1)}, {true, fromEnd(lastLeaf(l), 0) + 5}};
     }},
    {"an entry from the middle taken out: every entry after it moves down",
     [](const Leaves& l) {
         const auto& keys = firstLeaf(l);
         return std::vector<Edit>{{false, keys[keys.size() / 2]}};
     }},
    {"one from the middle, then the one before the upper key, taken out",
     [](const Leaves& l) {
         const auto& keys = firstLeaf(l);
         return std::vector<Edit>{{false, keys[keys.size() / 2]}, {false, fromEnd(keys, 1)}};
     }},
    {"one from the middle taken out, then one put in just before the upper key",
     [](const Leaves& l) {
         const auto& keys = firstLeaf(l);
         return std::vector<Edit>{{false, keys[keys.size() / 3]}, {true, fromEnd(keys, 0) - 5}};
     }},
};

TEST(IndexLeafEndEdit, EditsAtTheEndOfALeafGiveThePageAWholeWriteGives) {
    for (const char* name : {"ends.mdb", "ends.accdb"})
        for (const LeafEndCase& c : kCases) {
            SCOPED_TRACE(std::string(name) + ": " + c.why);
            Scratch scratch("jet-leaf-end");
            const std::string path = scratch.path(name);
            jet::createDatabase(path);
            auto db = openForWriting(path);
            jet::TableSpec spec;
            spec.name = "T";
            jet::ColumnSpec n;
            n.column.name = "N";
            n.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Long);
            spec.columns = {n};
            spec.indexes = {jet::IndexSpec{"ByN", {{"N", true}}, false, false, false, false}};
            jet::createTable(*db, spec);
            std::map<std::int64_t, jet::RowLocation> rows;
            db->beginTransaction();
            for (std::int64_t k = 10; k <= 10 * kRows; k += 10)
                rows[k] = db->insertRow("T", {Value{k}});
            db->commit();
            // Keys in order fill each leaf but the last: every fourth goes,
            // so that each leaf has room for a new entry.
            db->beginTransaction();
            for (std::int64_t k = 40; k <= 10 * kRows; k += 40) {
                db->deleteRow("T", rows[k]);
                rows.erase(k);
            }
            db->commit();

            const Leaves before = leavesOf(*db);
            ASSERT_GE(before.keys.size(), 2u) << "the index must have two levels";
            ASSERT_EQ(pagesNotAsEncoded(*db), "");
            // Each leaf touched below holds enough entries to stay a quarter full.
            ASSERT_GE(firstLeaf(before).size(), 8u);
            ASSERT_GE(lastLeaf(before).size(), 8u);

            const std::vector<Edit> edits = c.edits(before);
            db->beginTransaction();
            for (const Edit& e : edits) {
                if (e.insert) {
                    ASSERT_EQ(rows.count(e.key), 0u);
                    rows[e.key] = db->insertRow("T", {Value{e.key}});
                } else {
                    ASSERT_EQ(rows.count(e.key), 1u);
                    db->deleteRow("T", rows[e.key]);
                    rows.erase(e.key);
                }
            }
            db->commit();

            EXPECT_EQ(pagesNotAsEncoded(*db), "");
            // The changes stayed in the leaves they were meant for: no page
            // split or merged, so each was a change where the leaf lies.
            const Leaves after = leavesOf(*db);
            EXPECT_EQ(after.numbers, before.numbers);
            std::vector<std::int64_t> keys;
            for (const auto& leaf : after.keys)
                keys.insert(keys.end(), leaf.begin(), leaf.end());
            std::vector<std::int64_t> expected;
            for (const auto& [k, at] : rows)
                expected.push_back(k);
            EXPECT_EQ(keys, expected);
            db.reset();
            auto reopened = jet::Database::open(path);
            jet::DatabaseImpl& impl = jet::DatabaseImpl::of(*reopened);
            EXPECT_EQ(auditIndexes(impl.file, impl.reader(reopened->tableDef("T").tdefPage, "T")), "");
            reopened.reset();
            expectClean(path);
        }
}

} // namespace
