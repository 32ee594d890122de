// Test helper: checks every index of a table against its rows and against
// the page structure the format has. For each physical index tree: every
// leaf at one depth; each level's pages chained through prev/next in order;
// each inner entry a copy of its child's last entry; entries in order; every
// tree page in the index's usage map and none marked free in the file's
// free-page map; and the leaf entries exactly the (key, row) pairs the rows
// give (our key of each live row once, none for rows an ignore-nulls index
// leaves out).
// Relies on: PageFile, TableReader, ScanCursor, IndexReader (readIndexPage),
// TableIndexes (indexEntryKey), UsageMap. Guarantees: reads only.
#pragma once

#include "storage/FileLayout.h"
#include "storage/RowPointer.h"
#include "storage/UsageMap.h"
#include "table/IndexReader.h"
#include "table/ScanCursor.h"
#include "table/TableIndexes.h"
#include "table/TableReader.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace jet::testing {

struct TreeShape {
    std::size_t depth = 0;  // levels below the root
    std::size_t pages = 0;  // pages of the tree
    std::size_t leaves = 0; // leaf pages
};

namespace audit {

inline bool sameEntry(const IndexEntry& a, const IndexEntry& b) {
    return a.key == b.key && a.row == b.row;
}

inline bool entryBefore(const IndexEntry& a, const IndexEntry& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.row < b.row;
}

// Walks the subtree at `number`; returns its last entry (key and row).
inline IndexEntry walk(PageFile& file, std::uint32_t tdef, std::uint32_t number, std::size_t depth,
                       std::map<std::size_t, std::vector<IndexPage>>& levels, std::set<std::uint32_t>& seen,
                       std::ostringstream& problems) {
    IndexEntry last;
    if (!seen.insert(number).second || seen.size() > file.pageCount()) {
        problems << "page " << number << " reached twice\n";
        return last;
    }
    IndexPage page = readIndexPage(file, number, tdef);
    for (std::size_t i = 1; i < page.entries.size(); ++i)
        if (!entryBefore(page.entries[i - 1], page.entries[i]))
            problems << "page " << number << ": entries " << i - 1 << " and " << i << " out of order\n";
    if (page.leaf) {
        if (page.tail != 0) problems << "leaf " << number << " has a tail\n";
        if (!page.entries.empty()) last = page.entries.back();
    } else {
        if (page.entries.empty() && page.tail == 0)
            problems << "inner page " << number << " has no children\n";
        for (const IndexEntry& e : page.entries) {
            const IndexEntry childLast = walk(file, tdef, e.child, depth + 1, levels, seen, problems);
            if (!sameEntry(childLast, e))
                problems << "inner page " << number << ": the entry for child " << e.child
                         << " is not the child's last entry\n";
        }
        if (page.tail != 0)
            last = walk(file, tdef, page.tail, depth + 1, levels, seen, problems);
        else if (!page.entries.empty())
            last = page.entries.back();
    }
    last.child = 0;
    levels[depth].push_back(std::move(page));
    return last;
}

} // namespace audit

// "" when every index of the table is consistent, else what is wrong.
// `shapes` gets each tree's shape, by logical index name.
inline std::string auditIndexes(PageFile& file, TableReader& reader,
                                std::map<std::string, TreeShape>* shapes = nullptr) {
    const TableDef& def = reader.def();
    std::ostringstream problems;
    std::map<RowLocation, std::vector<Value>> rows;
    {
        ScanCursor cursor(file, reader, def);
        while (cursor.next())
            rows.emplace(cursor.location(), cursor.values());
    }
    const UsageMap freePages =
        UsageMap::read(file, RowPointer(RowLocation{layout::kGlobalMapPage, layout::kGlobalMapRow}));
    std::set<std::uint32_t> treesDone;
    for (const Index& ix : def.indexes) {
        std::ostringstream where;
        where << "table '" << def.name << "', index '" << ix.name << "': ";
        std::map<std::size_t, std::vector<IndexPage>> levels;
        std::set<std::uint32_t> seen;
        std::ostringstream p;
        try {
            audit::walk(file, def.tdefPage, ix.rootPage, 0, levels, seen, p);
        } catch (const std::exception& e) {
            problems << where.str() << e.what() << "\n";
            continue;
        }
        TreeShape shape;
        shape.depth = levels.size() - 1;
        shape.pages = seen.size();
        for (auto& [depth, pages] : levels) {
            // The walk, left to right, lists each level's pages in key order.
            for (const IndexPage& page : pages)
                if (page.leaf && depth != shape.depth)
                    p << "leaf " << page.number << " above the lowest level\n";
            if (depth == shape.depth) shape.leaves = pages.size();
            for (std::size_t i = 0; i < pages.size(); ++i) {
                const std::uint32_t prev = i == 0 ? 0 : pages[i - 1].number;
                const std::uint32_t next = i + 1 == pages.size() ? 0 : pages[i + 1].number;
                if (pages[i].prev != prev || pages[i].next != next)
                    p << "page " << pages[i].number << " links to " << pages[i].prev << "/" << pages[i].next
                      << ", not " << prev << "/" << next << "\n";
            }
        }
        const UsageMap owned = UsageMap::read(file, RowPointer(ix.usageMap));
        for (std::uint32_t page : seen) {
            if (!owned.contains(page)) p << "page " << page << " is not in the index's usage map\n";
            if (freePages.contains(page)) p << "page " << page << " is marked free\n";
        }
        if (shapes) (*shapes)[ix.name] = shape;
        if (treesDone.insert(ix.rootPage).second) {
            // The leaf entries against the rows.
            std::vector<IndexEntry> stored;
            for (const IndexPage& leaf : levels[shape.depth])
                stored.insert(stored.end(), leaf.entries.begin(), leaf.entries.end());
            std::vector<IndexEntry> expected;
            for (const auto& [at, values] : rows) {
                bool allNull = true;
                for (const IndexColumn& ic : ix.columns)
                    for (const Column& c : def.columns)
                        if (c.columnNumber == ic.columnNumber &&
                            !values[static_cast<std::size_t>(c.position)].isNull())
                            allNull = false;
                if (allNull && ix.ignoreNulls) continue;
                IndexEntry e;
                e.row = at;
                std::string why;
                if (!indexEntryKey(def, ix, values, e.key, why)) {
                    p << "row " << at.page << ":" << at.row << " has no key: " << why << "\n";
                    continue;
                }
                expected.push_back(std::move(e));
            }
            std::sort(expected.begin(), expected.end(), audit::entryBefore);
            if (stored.size() != expected.size())
                p << stored.size() << " entries for " << expected.size() << " indexed rows\n";
            for (std::size_t i = 0; i < std::min(stored.size(), expected.size()); ++i)
                if (!audit::sameEntry(stored[i], expected[i])) {
                    p << "entry " << i << " (row " << stored[i].row.page << ":" << stored[i].row.row
                      << ") differs from what row " << expected[i].row.page << ":" << expected[i].row.row
                      << " gives\n";
                    break;
                }
        }
        if (!p.str().empty()) problems << where.str() << p.str();
    }
    return problems.str();
}

} // namespace jet::testing
