// The pages and usage-map rows a change to an existing table leaves without
// an owner (a dropped table's, index's or long-value column's), gathered
// while the change finds them and given back together at its end.
// Internal to the database floor.
// Relies on: UsageMap and PageAllocator (pages released into the global
// free-page map), DataPageEditor (map rows deleted from their page),
// FileLayout (the entries of a stored definition).
// Guarantees: a page is given back once however often it is named; only
// pages past the file's fixed first pages and inside the file are taken;
// a listed page is taken only when its kind and owner field say it is the
// map's. Everything is written inside the caller's structure change.
#pragma once

#include "common/Value.h"
#include "storage/PageFile.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>

namespace jet {

class PageReturn {
public:
    explicit PageReturn(PageFile& file) : file_(file) {}

    // A page that goes back.
    void page(std::uint32_t number);
    // A usage map that goes away: its row, its usage-map pages, and the pages
    // it lists that are of one of `kinds` with `owner` in their owner field
    // (a map may keep stale bits for pages that are another's now).
    void map(std::uint32_t stored, std::initializer_list<std::uint8_t> kinds, std::uint32_t owner);
    // Deletes the map rows and releases the pages.
    void apply();

private:
    PageFile& file_;
    std::set<std::uint32_t> pages_;
    std::map<std::uint32_t, std::set<int>> mapRows_;
};

// The pages of a physical index (its map's index pages of the table on
// `tdefPage`, the map's own pages and row, its root), from its stored entry.
void returnPhysicalIndex(PageReturn& back, const Bytes& physical, std::uint32_t tdefPage);
// The long-value pages of a Memo/OLE column and its two maps, from its
// stored long-value map entry.
void returnLongValueMaps(PageReturn& back, const Bytes& entry);

} // namespace jet
