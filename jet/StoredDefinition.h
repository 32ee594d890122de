// A Jet 4 / ACE table definition cut apart into its stored entries and
// written back (FORMAT.md, "Changing table definitions"), for the changes
// to existing tables: entries are removed, added or renumbered as bytes, and
// everything else - including the fields whose meaning is not known - is
// written back as it was, so a change never loses what Access put there.
// Internal to the database floor.
// Relies on: PageFile, FileLayout, TableDefWriter (splitting a definition
// into pages), PageAllocator (pages taken and given back).
// Guarantees: reading checks every count and length against the joined
// definition (CorruptData); writing runs inside the caller's structure
// change and keeps the definition's first page, which names the table.
#pragma once

#include "storage/ByteView.h"
#include "storage/FileLayout.h"
#include "storage/PageFile.h"
#include "table/TableDef.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jet {

// The entries of a definition as stored. The fields of each entry are read
// through ByteView and set with put16/put32 at FileLayout's offsets.
struct RawDefinition {
    static constexpr const char* kWhat = "table definition";

    std::vector<std::uint32_t> pages; // its pages, first to last
    Bytes head;                       // up to the physical index counters
    std::vector<Bytes> counters;      // per physical index
    std::vector<Bytes> columns;       // descriptors in stored order
    std::vector<Bytes> columnNames;   // length and text, as stored
    std::vector<Bytes> physical;
    std::vector<Bytes> logical;
    std::vector<Bytes> logicalNames;
    std::vector<Bytes> longValueMaps; // column number, owned-pages map, free-space map
    Bytes tail;                       // the end of the list above and what follows it

    // The physical index logical index `logicalIndex` uses.
    std::int32_t physicalOf(std::size_t logicalIndex) const;
    // True when some logical index uses physical index `p`.
    bool physicalUsed(std::size_t p) const;
    void removeLogical(std::size_t i);
    // Removes physical index `p`; the logical indexes after it move down.
    void removePhysical(std::size_t p);
};

// The definition that starts on `tdefPage`, its pages joined and cut apart.
RawDefinition readRawDefinition(PageFile& file, std::uint32_t tdefPage);

// Writes the definition back over its pages (counts and length set again,
// with Access's padding), taking further pages from the free ones or giving
// back those it no longer needs; `r.pages` then names the chain.
void writeRawDefinition(PageFile& file, RawDefinition& r);

// Gives the columns of `raw`, in their stored order, the numbers, variable
// slots, fixed offsets and positions of a fresh layout (as a new table's),
// renumbering the index columns and the long-value map entries with them.
void relayoutColumns(RawDefinition& raw);

// The stored descriptor of a new column laid out by layoutNewColumns.
Bytes columnDescriptor(const Column& c);

} // namespace jet
