// Index pages kept decoded between key lookups of one connection
// (internal header); lookupRows (IndexReader.h) walks them when given one.
//
// A synchronisation looks up every row of a table by its key, one lookup
// after another; each lookup descends the same inner pages and mostly lands
// on the leaf the one before it used. The memo keeps each page it decoded
// together with the page's bytes as the file gave them. Pages are never
// changed in place (a write gives the page a new buffer, PageCache.h), so a
// kept page is used only while the file still hands out that very buffer,
// or one with the same bytes (the page left the cache and was read again):
// a row written by this connection, a commit of another one or a rebuilt
// index all make the memo decode the page again.
// Results are those of lookupRows, page for page.
//
// Keys mostly arrive in index order (both sides of a synchronisation are
// read in key order): a lookup whose key lies strictly between the first
// and the last entry of the leaf the one before it ended on is answered
// from that leaf, without descending from the root. That shortcut is taken
// only while the connection's view of the file is the one in which the leaf
// was reached (PageFile::viewEpoch): no write of its own, no end of any
// connection's transaction since, so the leaf is still in the tree and
// still holds every entry between its first and last.
// It also keeps, per table definition read and list of key columns, what a
// lookup resolves before it reads a page (the columns, the index, which key
// feeds which index column, how a found row's columns are read: LookupPlan),
// and the memory a lookup works in.
//
// Relies on: IndexReader.h (page decoding, key encoding and comparison),
// DataPage.h (rows). Guarantees: at most kMaxPages pages and kMaxPlans
// plans are kept (all are dropped when it would hold more); walks are
// bounded as in IndexReader.h. One thread at a time, like the connection
// holding it.
#pragma once

#include "storage/DataPage.h"
#include "storage/PageMemory.h"
#include "table/IndexReader.h"

#include <optional>

namespace jet {

// What a lookup with given key columns on one table definition resolves
// before it reads a page.
struct LookupPlan {
    std::uint64_t serial = 0;         // TableDef::serial of the definition it was made for
    const TableDef* def = nullptr;    // and its address
    std::vector<std::string> names;   // the key columns as the caller named them, in order
    std::vector<std::size_t> columns; // their positions in the definition
    std::size_t index = 0;            // the chosen index's place in def->indexes (when `indexed`)
    bool indexed = false;             // false: no index starts with a key column
    std::vector<std::size_t> feeds;   // per leading index column keyed: the key feeding it
    // How a found row's columns are read, decided once per definition (see
    // decodeFoundRow in IndexKey.cpp); empty when a column needs the
    // table reader's general decoder.
    struct FoundColumn {
        enum Kind : std::uint8_t { Fixed, Boolean, Text } kind = Fixed;
        ColumnType type = ColumnType::Long; // Fixed: the column's type
        std::uint32_t bit = 0;              // the column's bit in the null mask (columnNumber)
        std::uint32_t at = 0;               // Fixed: offset in the row; Text: slot in the offset table
        std::uint32_t size = 0;             // Fixed: the stored length (Column::size)
        std::uint32_t width = 0;            // Fixed: the bytes the type is read at (at most `size`)
    };
    std::vector<FoundColumn> found;
};

class IndexPageMemo {
public:
    static constexpr std::size_t kMaxPages = 64;
    static constexpr std::size_t kMaxPlans = 16;

    // Entries of the tree at `rootPage` whose key starts with `prefix`, in
    // index order (as findIndexEntries).
    std::vector<RowLocation> find(PageFile& db, std::uint32_t rootPage, std::uint32_t tdefPage,
                                  const Bytes& prefix);
    // The same, into `out` (cleared first), reusing its memory.
    void find(PageFile& db, std::uint32_t rootPage, std::uint32_t tdefPage, const Bytes& prefix,
              std::vector<RowLocation>& out);
    // The plan for `keys` on `def`, made by `make` when none is kept.
    template <class Make>
    const LookupPlan& plan(const TableDef& def, const std::vector<KeyValue>& keys, Make&& make) {
        for (const LookupPlan& p : plans_)
            if (p.def == &def && p.serial == def.serial && sameColumns(p, keys)) return p;
        LookupPlan made = make();
        if (plans_.size() >= kMaxPlans) plans_.clear();
        plans_.push_back(std::move(made));
        return plans_.back();
    }
    void clear() {
        slots_.clear();
        used_ = 0;
        plans_.clear();
        lastLeaf_.reset();
        dataPage = HeldDataPage();
    }
    std::size_t size() const { return used_; }
    // Lookups answered from the leaf the one before ended on (for tests).
    std::uint64_t leafHits() const { return leafHits_; }

    // Working memory of lookupRows, kept between lookups.
    std::vector<Bytes> prefixes;
    std::vector<RowLocation> entries;
    std::vector<RowLocation> visited;
    std::vector<Value> row;
    // The data page the last row found lies on (findLiveRow's held page).
    HeldDataPage dataPage;

private:
    static bool sameColumns(const LookupPlan& p, const std::vector<KeyValue>& keys) {
        if (p.names.size() != keys.size()) return false;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (p.names[i] != keys[i].column) return false;
        return true;
    }
    struct LastLeaf {
        std::uint32_t rootPage = 0, tdefPage = 0, page = 0;
        std::size_t slot = 0; // where in kept_ the leaf is
        std::uint64_t epoch = 0;
        std::size_t stop = 0; // the entry where the last lookup in it stopped
    };

    struct Kept {
        PageRef bytes; // held, so that no other page can take its address
        PackedIndexPage page;
    };
    const PackedIndexPage& pageOf(PageFile& db, std::uint32_t pageNo, std::uint32_t tdefPage);
    // The kept pages: slots_ maps a page number to its place in kept_. When
    // full, all are let go of at once and their places filled again from
    // the first, so their memory serves the pages that follow.
    std::vector<Kept> kept_;
    std::size_t used_ = 0; // places of kept_ in use
    PageTable<std::size_t> slots_;
    PackedIndexPage scratch_; // the page read last, before it is kept (or when it may not be)
    std::vector<LookupPlan> plans_;
    std::optional<LastLeaf> lastLeaf_;
    std::uint64_t leafHits_ = 0;
};

} // namespace jet
