// The row a search by key found last, per key, so that the next search for
// the same key first looks there (internal header). The relationship check
// asks, for every child row written, whether its parent exists; a copy
// writes many children of each parent, so most of those questions were
// answered before.
//
// Nothing kept is trusted: a remembered place counts only when, read now,
// it holds a live row of the same table whose key columns equal the key
// (keyValueEquals, as lookupRows decides a match). That row is then a
// match whatever happened since - a row deleted, moved or changed, a
// savepoint rolled back, another connection's commit - so no change needs
// to reach this cache for its answers to stay exact; a place that no longer
// holds the key makes the caller search the index again. Only found rows
// are kept: "no such row" is never remembered.
// A freed page is written as zeros (PageAllocator::release), so a place on
// one holds no live row; the catalog's reload (a table dropped or
// redefined) empties the cache all the same.
//
// Relies on: findLiveRow (the place's row, its table checked), TableReader
// (the key columns decoded), keyValueEquals. Guarantees: at most kMaxSlots
// places are kept (a table of slot pairs, each key in one of its pair, a
// newer key taking an older one's slot); one thread at a time, like the connection holding it.
#pragma once

#include "storage/DataPage.h"
#include "table/TableDef.h"
#include "table/TableReader.h"

#include <cstdint>
#include <vector>

namespace jet {

class FoundRows {
public:
    static constexpr std::size_t kMinSlots = std::size_t{1} << 14;
    static constexpr std::size_t kMaxSlots = std::size_t{1} << 18;

    // The place remembered for `key` in columns `columns` (positions) of
    // the table `def`, when it holds, read now, a live row of that table
    // whose columns equal the key.
    bool confirms(PageFile& file, TableReader& reader, const TableDef& def,
                  const std::vector<std::size_t>& columns, const std::vector<Value>& key);
    // Remembers that the row at `at` matched `key` in `columns` of `def`.
    void remember(const TableDef& def, const std::vector<std::size_t>& columns, const std::vector<Value>& key,
                  RowLocation at);
    void clear();

    // Answers confirmed (for tests).
    std::uint64_t confirmed() const { return confirmed_; }

private:
    // Eight bytes a slot (2 MiB at kMaxSlots): the low half of the key's
    // hash, which picks its pair (bits 1 to 17) and tells keys apart (the
    // rest; a key taken for another only costs a read, since the place
    // must hold the key when read), and the place as a row pointer.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t at = 0; // RowPointer's stored form; 0 (page 0 holds no rows): empty
    };
    // The first of the two slots a hash may take.
    std::size_t bucketOf(std::uint32_t hash) const { return hash & (slots_.size() - 2); }
    void put(const Slot& s);
    static std::uint64_t hashOf(std::uint32_t tdefPage, const std::vector<std::size_t>& columns,
                                const std::vector<Value>& key);

    std::vector<Slot> slots_; // a power of two of them, grown while keys keep coming
    std::size_t remembered_ = 0;
    HeldDataPage held_;
    std::vector<Value> row_;
    std::uint64_t confirmed_ = 0;
};

} // namespace jet
